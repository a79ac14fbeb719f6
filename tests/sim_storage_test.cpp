// Where the simulated programmer keeps its state: the flash file and the store
// directory, and the checks of its options.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "sim/device_model.h"
#include "sim/option_values.h"
#include "protocol/frame.h"
#include "support/scratch_directory.h"
#include "support/scripted_programmer.h"
#include "support/sim_fixture.h"

namespace vardex::test {
namespace {

namespace fs = std::filesystem;
namespace protocol = vardex::protocol;
using Bytes = std::vector<std::uint8_t>;

Bytes Frame(std::uint16_t command, const Bytes &payload) { return protocol::MakeFrame(command, 0, payload); }

// Hands one frame straight to the model, with no socket between. The session carries the current
// file from one frame to the next, so a create and its chunks must share it.
std::uint16_t Status(sim::DeviceModel &model, sim::Session &session, const Bytes &frame) {
    return ReplyStatus(model.Handle(frame.data(), frame.size(), session).frame);
}

// A file that cannot be opened gives an empty result, the same as an empty file.
Bytes FileBytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

sim::Options SmallFlash(const std::string &flash_file, const std::string &store_dir = {}) {
    sim::Options options;
    options.flash_size = 64 * 1024;
    options.flash_file = flash_file;
    options.store_dir = store_dir;
    return options;
}

TEST(SimFlashFile, IsCreatedErasedAndKeepsProgrammedData) {
    TempDirectory dir;
    const std::string path = dir / "flash.bin";
    {
        sim::DeviceModel model(SmallFlash(path));
        std::string error;
        ASSERT_TRUE(model.Open(&error)) << error;
        EXPECT_EQ(FileBytes(path), Bytes(64 * 1024, 0xFF));
        sim::Session session;
        // Three bytes for address 0x1000. The create and the chunk only store the file; command 2
        // in the next frame programs it into flash, as the bytes on disk show further down.
        ASSERT_EQ(Status(model, session, CreateFrame(0x1000, 3, "a.bin")), 0);
        ASSERT_EQ(Status(model, session, ChunkFrame(0, Bytes{0x12, 0x34, 0x56})), 0);
        ASSERT_EQ(Status(model, session, FromHex("FF FF 00 0C 00 02 00 00 00 00 5A A5")), 0);
        // erase 0x0000 + 0x1000 from a programmed sector
        ASSERT_TRUE(model.flash().Program(0x10, Bytes{0x00}.data(), 1, &error));
        // The range 0x0000 to 0x0FFF ends right before the programmed file. The byte at 0x10 must
        // go back to 0xFF while the data at 0x1000 stays.
        ASSERT_EQ(Status(model, session, FromHex("FF FF 00 14 00 01 00 00 00 00 00 00 00 00 10 00 00 00 5A A5")), 0);
    }
    // Read only after the block has ended and the model is gone, so this is what remains on disk.
    const Bytes on_disk = FileBytes(path);
    ASSERT_EQ(on_disk.size(), 64u * 1024);
    // The fourth byte lies past the three-byte file and must still be erased.
    EXPECT_EQ(Bytes(on_disk.begin() + 0x1000, on_disk.begin() + 0x1004), (Bytes{0x12, 0x34, 0x56, 0xFF}));
    EXPECT_EQ(on_disk[0x10], 0xFF);

    sim::DeviceModel again(SmallFlash(path));
    std::string error;
    ASSERT_TRUE(again.Open(&error)) << error;
    // The second byte of the file, 0x34, has come back from disk into a new model.
    EXPECT_EQ(again.flash().data()[0x1001], 0x34);
}

TEST(SimFlashFile, OfAnotherSizeIsRefused) {
    TempDirectory dir;
    const std::string path = dir / "flash.bin";
    // The temporary stream is closed at the end of this statement, so all 4096 bytes are in the
    // file before Open looks at it.
    std::ofstream(path, std::ios::binary) << std::string(4096, '\xFF');
    sim::DeviceModel model(SmallFlash(path));
    std::string error;
    EXPECT_FALSE(model.Open(&error));
    // The message has to name the size that was found, and the file must be neither extended to 64
    // KiB nor cut.
    EXPECT_NE(error.find("4096"), std::string::npos) << error;
    EXPECT_EQ(fs::file_size(path), 4096u) << "the file was changed";
}

TEST(SimStore, KeepsFilesInTheDirectoryWithTheirStartAndLength) {
    TempDirectory dir;
    {
        sim::DeviceModel model(SmallFlash({}, dir.path()));
        std::string error;
        ASSERT_TRUE(model.Open(&error)) << error;
        sim::Session session;
        // 1500 bytes take two chunks, numbered from 0: 1024 and then the remaining 476.
        ASSERT_EQ(Status(model, session, CreateFrame(0x2000, 1500, "image.bin")), 0);
        ASSERT_EQ(Status(model, session, ChunkFrame(0, Bytes(1024, 0xA1))), 0);
        ASSERT_EQ(Status(model, session, ChunkFrame(1, Bytes(476, 0xB2))), 0);
        // READ "rb.bin" 0x0000 + 0x10 into the store as well
        ASSERT_EQ(Status(model, session, FromHex("FF FF 00 1C 00 03 00 00 72 62 2E 62 69 6E 00 00 00 00 00 00 10 "
                                                 "00 00 00 00 00 5A A5")),
                  0);
    }
    Bytes expected(1024, 0xA1);
    expected.insert(expected.end(), 476, 0xB2);
    EXPECT_EQ(FileBytes(dir / "image.bin"), expected);
    // Nothing was programmed at 0x0000, so reading 0x10 bytes there gives 16 erased ones.
    EXPECT_EQ(FileBytes(dir / "rb.bin"), Bytes(16, 0xFF));

    sim::DeviceModel again(SmallFlash({}, dir.path()));
    std::string error;
    ASSERT_TRUE(again.Open(&error)) << error;
    const sim::StoredFile *image = again.files().Find("image.bin");
    ASSERT_NE(image, nullptr);
    // The start address cannot be told from the contents of image.bin, so it has to be kept in the
    // store beside them.
    EXPECT_EQ(image->start, 0x2000u);
    EXPECT_EQ(image->length, 1500u);
    EXPECT_EQ(image->data, expected);
    // A file put there by hand is there too, from address 0.
    std::ofstream(dir / "manual.bin", std::ios::binary) << "xyz";
    // The stream that wrote manual.bin is already closed here. A new model is needed to see the
    // file, since it was added after the last Open.
    sim::DeviceModel third(SmallFlash({}, dir.path()));
    ASSERT_TRUE(third.Open(&error)) << error;
    ASSERT_NE(third.files().Find("manual.bin"), nullptr);
    EXPECT_EQ(third.files().Find("manual.bin")->start, 0u);
}

TEST(SimStore, RefusedNamesNeverReachTheDisk) {
    TempDirectory dir;
    // The store lies one level below the scratch directory, so a name that climbs out with "../"
    // would leave its file where the listing below still finds it.
    const std::string store = dir / "store";
    sim::DeviceModel model(SmallFlash({}, store));
    std::string error;
    ASSERT_TRUE(model.Open(&error)) << error;
    sim::Session session;
    const std::string names[] = {"../escape.bin", "..\\escape.bin", "sub/x.bin", "..", std::string(256, 'n')};
    for (const std::string &name : names) {
        const std::uint16_t status = Status(model, session, CreateFrame(0, 4, name));
        EXPECT_EQ(status, 2) << name;
        // The name alone is the whole payload here. READ also creates files in the store, so it
        // has to refuse the same names as the create does.
        Bytes read_all(name.begin(), name.end());
        EXPECT_NE(Status(model, session, Frame(CMD_READ, read_all)), 0) << name;
    }
    // Only the store itself, and in it no more than the index of the store.
    std::vector<std::string> entries;
    for (const auto &entry : fs::recursive_directory_iterator(dir.path())) entries.push_back(entry.path().string());
    const fs::path store_path = fs::path(store).make_preferred();
    // Used as text and not as the parent directory: the prefix matches entries of the store whose
    // names begin with two dots, as that of the index does. make_preferred gives both sides the
    // same separators, without which the comparison could fail.
    const std::string index_prefix = (store_path / "..").string();
    for (const std::string &e : entries) {
        const fs::path entry = fs::path(e).make_preferred();
        EXPECT_TRUE(entry == store_path || entry.string().rfind(index_prefix, 0) == 0) << e;
    }
}

TEST(SimOptionValues, SizesAndStatusTriggers) {
    // K and M are binary multiples: 64K is 64 * 1024 = 65536. A G suffix, a sign, an empty text
    // and a trailing space are refused.
    struct SizeCase {
        const char *text;
        bool ok;
        std::uint64_t size;
    } sizes[] = {
        {"16777216", true, 16u << 20}, {"0x1000", true, 4096}, {"64K", true, 65536}, {"16M", true, 16u << 20},
        {"16G", false, 0},             {"-4096", false, 0},   {"", false, 0},       {"12 ", false, 0},
    };
    for (const SizeCase &c : sizes) {
        std::uint64_t size = 0;
        EXPECT_EQ(sim::ParseSize(c.text, &size), c.ok) << c.text;
        // The parsed value is compared only on success; what a failed parse leaves in it is not
        // part of the test.
        if (c.ok) {
            EXPECT_EQ(size, c.size) << c.text;
        }
    }
    // Frames count from 1, so "0=5" is refused, and the code must fit 16 bits: 65535 passes and
    // 65536 does not.
    struct StatusCase {
        const char *text;
        bool ok;
        long long frame;
        std::uint16_t code;
    } triggers[] = {
        {"3=5", true, 3, 5}, {"1=65535", true, 1, 65535}, {"0=5", false, 0, 0},
        {"3=65536", false, 0, 0}, {"3", false, 0, 0},     {"=5", false, 0, 0}, {"3=x", false, 0, 0},
    };
    for (const StatusCase &c : triggers) {
        long long frame = 0;
        std::uint16_t code = 0;
        EXPECT_EQ(sim::ParseStatusAt(c.text, &frame, &code), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(frame, c.frame) << c.text;
            EXPECT_EQ(code, c.code) << c.text;
        }
    }
}

TEST(SimOptionValues, ServerRefusesFlashSizesItCannotModel) {
    // 4095 is one byte short of 4096, and 6000 is larger but no multiple of it. The last size, 256
    // MiB + 4096, is a multiple and is refused for being too large.
    for (std::uint64_t size : {std::uint64_t{0}, std::uint64_t{4095}, std::uint64_t{6000},
                               (std::uint64_t{256} << 20) + 4096}) {
        sim::Options options;
        options.flash_size = size;
        EXPECT_FALSE(sim::CheckOptions(options).empty()) << size;
        // Start has to refuse the same options by itself, for callers that did not run
        // CheckOptions first.
        sim::Server server(options);
        std::string error;
        EXPECT_FALSE(server.Start(&error)) << size;
        EXPECT_FALSE(error.empty());
    }
    sim::Options options;
    // The flash size keeps its default here, so the refusal is due to the host name.
    options.listen = "localhost";
    EXPECT_FALSE(sim::CheckOptions(options).empty());
}

}  // namespace
}  // namespace vardex::test
