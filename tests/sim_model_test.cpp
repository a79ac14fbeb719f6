// The device model driven with raw request frames, no sockets.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <json/json.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "sim/device_model.h"
#include "protocol/frame.h"
#include "support/scripted_programmer.h"
#include "support/sim_fixture.h"
#include "support/transfer_helpers.h"

namespace vardex::test {
namespace {

namespace protocol = vardex::protocol;
using Bytes = std::vector<std::uint8_t>;
using ::testing::HasSubstr;

// 64 KiB, so valid addresses run from 0 to 0xFFFF and 0x10000 is the first one outside; the range
// tests below are built around that edge.
constexpr std::uint64_t kFlashSize = 64 * 1024;

Bytes Text(const std::string &s) { return Bytes(s.begin(), s.end()); }

// Both numbers are big-endian: the chunk index, then the chunk size of 1024 that the replies are
// cut to. The name follows without a terminating NUL.
Bytes ReadFile(std::uint16_t chunk, const std::string &name) {
    return protocol::MakeFrame(CMD_READ_FILE, 0, Concat({Be16(chunk), Be16(1024), Text(name)}));
}
// WRITE takes its range little-endian, while ERASE and VERIFY take theirs big-endian. 0x3000
// travels as 00 30 00 00; sent the other way round it would be read as 0x00300000, far outside the
// flash.
Bytes WriteRange(std::uint32_t start, std::uint32_t length) {
    return protocol::MakeFrame(CMD_WRITE, 0, Concat({Le32(start), Le32(length)}));
}
Bytes VerifyWindows(std::uint32_t start, std::uint32_t length, std::uint32_t count, const std::string &name) {
    return protocol::MakeFrame(CMD_VERIFY, 0, Concat({Be32(start), Be32(length), Be32(count), Text(name)}));
}

// Feeds frames straight into a device model that is built anew for each test. Flash, stored files
// and registers live in the model, while the current file and its chunk position live in the
// session, so a test can drop the latter and keep the former. Tests change state through Send and
// Upload, or through ProgramDirect when the flash has to change without a request, and then check
// the reply status and the flash.
class SimModel : public ::testing::Test {
protected:
    static sim::Options Small() {
        sim::Options options;
        options.flash_size = kFlashSize;
        return options;
    }

    // Keeps the reply frame and drops the busy time that Handle also returns; the timing test
    // calls Handle itself to see it.
    Bytes Send(const Bytes &frame) { return model_.Handle(frame.data(), frame.size(), session_).frame; }
    Bytes Send(const std::string &hex) { return Send(FromHex(hex)); }

    // Creates name and sends data in chunks of up to 1024 bytes; it becomes the current file.
    void Upload(const std::string &name, std::uint32_t start, const Bytes &data) {
        // A failed ASSERT leaves this helper but not the test that called it. The announced size
        // is the exact data size, so the file is complete after the last chunk.
        ASSERT_EQ(ReplyStatus(Send(CreateFrame(start, static_cast<std::uint32_t>(data.size()), name))), 0);
        // 1500 bytes go out as chunk 0 with 1024 bytes and chunk 1 with 476. Empty data sends no
        // chunk at all, which leaves an existing file of length zero; the empty-layout tests
        // depend on that.
        for (std::size_t at = 0, n = 0; at < data.size(); at += 1024, ++n) {
            const Bytes chunk(data.begin() + static_cast<long>(at),
                              data.begin() + static_cast<long>(std::min(at + 1024, data.size())));
            ASSERT_EQ(ReplyStatus(Send(ChunkFrame(static_cast<std::uint16_t>(n), chunk))), 0);
        }
    }
    // Looks at the model's memory directly, with no request and no bounds check here: at + n must
    // not exceed kFlashSize.
    Bytes Flash(std::uint32_t at, std::size_t n) const {
        return Bytes(model_.flash().data() + at, model_.flash().data() + at + n);
    }
    // Changes flash behind the protocol's back, so neither the current file nor a rom.layout plays
    // a part. The tests mostly pass 0x00, which comes out as 0x00 whatever the cell held before.
    void ProgramDirect(std::uint32_t at, const Bytes &data) {
        std::string error;
        ASSERT_TRUE(model_.flash().Program(at, data.data(), data.size(), &error)) << error;
    }

    sim::DeviceModel model_{Small()};
    // Assigning a new Session forgets the current file and chunk position; files already created
    // stay in model_.
    sim::Session session_;
};

struct StatusCase {
    const char *name;
    const char *request;
    std::uint16_t status;
};

// A frame is FF FF, a big-endian length, the command, two more bytes, the payload, then 00 00 5A
// A5. The length counts the whole frame, so 12 bytes (00 0C) is the smallest. Apart from the case
// about the length field, each length here matches its frame, so the named defect is what gets
// refused. In the chunk case the payload announces 4 data bytes and carries 3.
TEST_F(SimModel, RefusesMalformedFramesWithStatus1) {
    const StatusCase cases[] = {
        {"shorter than a header and tail", "FF FF 00 0B 00 09 00 00 00 5A A5", 1},
        {"bad sync word", "FF FE 00 0C 00 09 00 00 00 00 5A A5", 1},
        {"length field disagrees", "FF FF 00 0D 00 09 00 00 00 00 5A A5", 1},
        {"bad tail marker", "FF FF 00 0C 00 09 00 00 00 00 A5 5A", 1},
        {"unknown command", "FF FF 00 0C 00 63 00 00 00 00 5A A5", 1},
        {"command 0", "FF FF 00 0C 00 00 00 00 00 00 5A A5", 1},
        {"GPIO with two bytes", "FF FF 00 0E 00 05 00 00 05 01 00 00 5A A5", 1},
        {"READ_STATUS with three bytes", "FF FF 00 0F 00 0B 00 00 00 00 02 00 00 5A A5", 1},
        {"ERASE with four bytes", "FF FF 00 10 00 01 00 00 00 01 00 00 00 00 5A A5", 1},
        {"WRITE with four bytes", "FF FF 00 10 00 02 00 00 00 01 00 00 00 00 5A A5", 1},
        {"chunk length disagrees with data", "FF FF 00 13 00 07 00 00 00 00 00 04 11 22 33 00 00 5A A5", 1},
        {"READ range form without its zero byte", "FF FF 00 1B 00 03 00 00 61 2E 62 69 6E 00 01 00 00 01 00 "
                                                  "00 10 00 00 00 00 5A A5", 1},
    };
    for (const StatusCase &c : cases) {
        const Bytes reply = Send(c.request);
        EXPECT_EQ(ReplyStatus(reply), c.status) << c.name;
        // Some commands put their text at the start of the payload and others after four leading
        // bytes, so text at either place is enough.
        EXPECT_FALSE(ReplyText(reply, 0).empty() && ReplyText(reply, 4).empty()) << c.name << ": no reply text";
    }
}

TEST_F(SimModel, ReplyEchoesTheCommandAndEndsInTheTailMarker) {
    // Only counts 1 to 3 are accepted, so 7 is refused with status 2. The echo and the tail are
    // thus checked on an error reply.
    const Bytes reply = Send("FF FF 00 10 00 0B 00 00 00 00 00 07 00 00 5A A5");  // READ_STATUS count 7
    // Eight header bytes and four closing bytes make 12; with fewer, the fixed offsets below would
    // read outside the reply.
    ASSERT_GE(reply.size(), 12u);
    EXPECT_EQ(Hex(Bytes(reply.begin(), reply.begin() + 2)), "FF FF");
    EXPECT_EQ(protocol::GetBe16(reply.data() + 2), reply.size());
    EXPECT_EQ(protocol::GetBe16(reply.data() + 4), CMD_READ_STATUS);
    EXPECT_EQ(ReplyStatus(reply), 2);
    EXPECT_EQ(Hex(Bytes(reply.end() - 4, reply.end())), "00 00 5A A5");
}

TEST_F(SimModel, ChipEraseAndRangeEraseLeave0xFF) {
    // A fresh flash already reads 0xFF, so it is filled with 0x00 first; otherwise an erase that
    // did nothing would pass.
    ProgramDirect(0, Bytes(kFlashSize, 0x00));
    // erase 0x00010000 + 0x1000 is outside a 64 KiB flash; 0x1000 + 0x1000 is inside
    EXPECT_EQ(ReplyStatus(Send("FF FF 00 14 00 01 00 00 00 01 00 00 00 00 10 00 00 00 5A A5")), 2);
    EXPECT_EQ(ReplyStatus(Send("FF FF 00 14 00 01 00 00 00 00 10 00 00 00 10 00 00 00 5A A5")), 0);
    // The erase covers 0x1000 to 0x1FFF. The bytes at 0x0FFF and 0x2000 are its direct neighbours
    // and must keep their 0x00.
    EXPECT_EQ(Flash(0x0FFF, 1), Bytes{0x00});
    EXPECT_EQ(Flash(0x1000, 0x1000), Bytes(0x1000, 0xFF));
    EXPECT_EQ(Flash(0x2000, 1), Bytes{0x00});

    // ERASE without a payload means the whole chip.
    const Bytes reply = Send("FF FF 00 0C 00 01 00 00 00 00 5A A5");
    EXPECT_EQ(ReplyStatus(reply), 0);
    EXPECT_EQ(Flash(0, kFlashSize), Bytes(kFlashSize, 0xFF));
}

// Start and length must both be multiples of 0x1000, and the end must lie within the flash. The
// wrapping case needs a sum wider than 32 bits: 0xFFFFF000 + 0x2000 wraps to 0x1000, which would
// look like a valid end.
TEST_F(SimModel, RefusesEraseRangesThatAreUnalignedOrOutside) {
    struct Case {
        const char *name;
        std::uint32_t start, length;
    } cases[] = {
        {"unaligned start", 0x0800, 0x1000},
        {"unaligned length", 0x1000, 0x0800},
        {"past the end", 0xF000, 0x2000},
        {"start past the end", 0x10000, 0x1000},
        {"wraps around 32 bits", 0xFFFFF000, 0x2000},
    };
    // With the flash at 0x00, any sector that a refused request erased anyway would show as 0xFF
    // in the final comparison.
    ProgramDirect(0, Bytes(kFlashSize, 0x00));
    for (const Case &c : cases) {
        const Bytes reply = Send(protocol::MakeFrame(CMD_ERASE, 0, Concat({Be32(c.start), Be32(c.length)})));
        EXPECT_EQ(ReplyStatus(reply), 2) << c.name;
    }
    EXPECT_EQ(Flash(0, kFlashSize), Bytes(kFlashSize, 0x00)) << "a refused erase changed the flash";
}

TEST_F(SimModel, ProgramsTheCurrentFileAtItsStartAndReadsItBack) {
    Bytes image(1500);
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 7);
    Upload("a.bin", 0x2000, image);
    // Without a payload, WRITE takes the current file and the start address given when it was
    // created, here 0x2000.
    EXPECT_EQ(ReplyStatus(Send("FF FF 00 0C 00 02 00 00 00 00 5A A5")), 0);  // WRITE, no payload
    EXPECT_EQ(Flash(0x2000, image.size()), image);
    EXPECT_EQ(Flash(0x1FFF, 1), Bytes{0xFF});

    // READ "r.bin" 0x2000 + 1500, little-endian, then fetch its chunks.
    EXPECT_EQ(ReplyStatus(Send("FF FF 00 1B 00 03 00 00 72 2E 62 69 6E 00 00 00 20 00 00 DC 05 00 00 00 00 5A A5")),
              0);
    // Each chunk payload begins with a big-endian byte count. 1500 bytes split into 1024 (04 00)
    // and 476 (01 DC). Chunk 2 lies past the end and is answered with a count of zero and no data,
    // which is how a reader finds the end of the file.
    const Bytes first = ReplyPayload(Send(ReadFile(0, "r.bin")));
    const Bytes second = ReplyPayload(Send(ReadFile(1, "r.bin")));
    const Bytes past = ReplyPayload(Send(ReadFile(2, "r.bin")));
    ASSERT_EQ(first.size(), 2u + 1024);
    EXPECT_EQ(Hex(Bytes(first.begin(), first.begin() + 2)), "04 00");
    ASSERT_EQ(second.size(), 2u + 476);
    EXPECT_EQ(Hex(Bytes(second.begin(), second.begin() + 2)), "01 DC");
    EXPECT_EQ(Hex(past), "00 00");
    // The two count bytes are cut off each chunk before joining them; left in, they would shift
    // the data against the image.
    Bytes back(first.begin() + 2, first.end());
    back.insert(back.end(), second.begin() + 2, second.end());
    EXPECT_EQ(back, image);
}

TEST_F(SimModel, ReadAllTakesTheWholeFlash) {
    // A marker in the very last cell shows that the read runs to the end of the flash and does not
    // stop one byte short.
    ProgramDirect(kFlashSize - 1, Bytes{0x42});
    EXPECT_EQ(ReplyStatus(Send("FF FF 00 11 00 03 00 00 61 2E 62 69 6E 00 00 5A A5")), 0);  // READ "a.bin"
    // READ stores what it read as a file in the model. Looking there directly saves fetching 64
    // chunks.
    const sim::StoredFile *file = model_.files().Find("a.bin");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->data.size(), kFlashSize);
    EXPECT_EQ(file->data.back(), 0x42);
}

// Programming can clear bits but not set them, so the result is old AND new: 0xF0 & 0x0F = 0x00,
// 0x3C & 0xFF = 0x3C, 0xFF & 0x81 = 0x81.
TEST_F(SimModel, ProgrammingWithoutEraseGivesOldAndNew) {
    Upload("p.bin", 0x100, Bytes{0xF0, 0x3C, 0xFF});
    EXPECT_EQ(ReplyStatus(Send("FF FF 00 0C 00 02 00 00 00 00 5A A5")), 0);
    Upload("q.bin", 0x100, Bytes{0x0F, 0xFF, 0x81});
    EXPECT_EQ(ReplyStatus(Send("FF FF 00 0C 00 02 00 00 00 00 5A A5")), 0);
    EXPECT_EQ(Flash(0x100, 3), (Bytes{0x00, 0x3C, 0x81}));
    // After an erase the same data comes out whole.
    EXPECT_EQ(ReplyStatus(Send("FF FF 00 0C 00 01 00 00 00 00 5A A5")), 0);
    // q.bin is still the current file, since an erase does not touch the session, so it can be
    // written again without a new upload.
    EXPECT_EQ(ReplyStatus(Send("FF FF 00 0C 00 02 00 00 00 00 5A A5")), 0);
    EXPECT_EQ(Flash(0x100, 3), (Bytes{0x0F, 0xFF, 0x81}));
}

// A ranged write takes its address from the request and not from the file, which was created with
// start 0. The number of bytes programmed is the smaller of file size and requested length: 4 of
// 0x10 in the first case, 2 of 8 in the second.
TEST_F(SimModel, RangedWriteProgramsAtMostTheFileSize) {
    Upload("img.bin", 0, Bytes{1, 2, 3, 4});
    // Cmd_Write start 0x3000, length 0x10 (little-endian): only the file's 4 bytes exist.
    EXPECT_EQ(ReplyStatus(Send("FF FF 00 14 00 02 00 00 00 30 00 00 10 00 00 00 00 00 5A A5")), 0);
    EXPECT_EQ(Flash(0x3000, 5), (Bytes{1, 2, 3, 4, 0xFF}));
    Upload("img.bin", 0, Bytes{0, 0, 0, 0, 0, 0, 0, 0});
    // length 2 of an 8-byte file
    EXPECT_EQ(ReplyStatus(Send(WriteRange(0x4000, 2))), 0);
    EXPECT_EQ(Flash(0x4000, 3), (Bytes{0, 0, 0xFF}));
    // 0xFFFC + 8 ends at 0x10004, four bytes past the flash, and the whole request is refused
    // instead of being shortened.
    EXPECT_EQ(ReplyStatus(Send(WriteRange(kFlashSize - 4, 8))), 2) << "passes the end of the flash";
}

// Nothing was uploaded in this session, so both the plain and the ranged form have nothing to
// program and answer 6.
TEST_F(SimModel, WriteNeedsACurrentFile) {
    EXPECT_EQ(ReplyStatus(Send("FF FF 00 0C 00 02 00 00 00 00 5A A5")), 6);
    EXPECT_EQ(ReplyStatus(Send(WriteRange(0, 16))), 6);
}

TEST_F(SimModel, ChunksMustComeInOrderWithinTheAnnouncedLength) {
    struct Case {
        const char *name;
        std::vector<Bytes> frames;  // after a create of "c.bin" for 2048 bytes, unless the case says otherwise
        bool create;
        std::uint16_t last_status;
    } cases[] = {
        {"in order", {ChunkFrame(0, Bytes(1024, 1)), ChunkFrame(1, Bytes(1024, 2))}, true, 0},
        {"first chunk is 1", {ChunkFrame(1, Bytes(16, 1))}, true, 6},
        {"chunk repeated", {ChunkFrame(0, Bytes(16, 1)), ChunkFrame(0, Bytes(16, 1))}, true, 6},
        {"chunk skipped", {ChunkFrame(0, Bytes(16, 1)), ChunkFrame(2, Bytes(16, 1))}, true, 6},
        {"past the announced length",
         {ChunkFrame(0, Bytes(1024, 1)), ChunkFrame(1, Bytes(1024, 2)), ChunkFrame(2, Bytes(1, 3))}, true, 6},
        {"no current file", {ChunkFrame(0, Bytes(16, 1))}, false, 6},
        {"more than 1024 data bytes", {ChunkFrame(0, Bytes(1025, 1))}, true, 2},
    };
    // Status 6 stands for a chunk that does not fit the sequence, including one byte more than the
    // announced 2048. The 1025-byte chunk would still fit in 2048, so its status 2 comes from the
    // limit on a single chunk.
    for (const Case &c : cases) {
        // Without a fresh session the "no current file" case would inherit c.bin from the case
        // before it. The file itself may still exist in the model; what counts is that no create
        // came in this session.
        session_ = sim::Session{};
        if (c.create) {
            ASSERT_EQ(ReplyStatus(Send(CreateFrame(0, 2048, "c.bin"))), 0);
        }
        std::uint16_t status = 0;
        // Only the last status is kept, so each case has to put the frame it is about at the end.
        for (const Bytes &frame : c.frames) status = ReplyStatus(Send(frame));
        EXPECT_EQ(status, c.last_status) << c.name;
    }
}

// The first upload ends after chunk 1 and the second begins with chunk 0 again, which is accepted
// only if the create reset the chunk count. The data must be the single new byte, with nothing
// left of the old 2000, and the start address must be the new one.
TEST_F(SimModel, RecreatingAFileTruncatesItAndRestartsTheChunks) {
    Upload("t.bin", 0, Bytes(2000, 0x11));
    Upload("t.bin", 0x10, Bytes{0x22});
    const sim::StoredFile *file = model_.files().Find("t.bin");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->data, Bytes{0x22});
    EXPECT_EQ(file->start, 0x10u);
}

TEST_F(SimModel, UnknownFilesAnswer3) {
    // Asks for chunk 1 of a file that does not exist. The error reply to a file read has four zero
    // bytes first and the text naming the file after them.
    const Bytes read = Send("FF FF 00 15 00 08 00 00 00 01 04 00 61 2E 62 69 6E 00 00 5A A5");
    EXPECT_EQ(ReplyStatus(read), 3);
    EXPECT_EQ(Hex(Bytes(read.begin() + 8, read.begin() + 12)), "00 00 00 00");
    EXPECT_THAT(ReplyText(read, 4), HasSubstr("a.bin"));
    EXPECT_EQ(ReplyStatus(Send("FF FF 00 11 00 04 00 00 61 2E 62 69 6E 00 00 5A A5")), 3);  // VERIFY a.bin
    // The image exists and matches the fresh flash, so the absent verify.layout is what leads to
    // status 3.
    Upload("img.bin", 0, Bytes(16, 0xFF));
    EXPECT_EQ(ReplyStatus(Send(VerifyWindows(0, 16, 1, "img.bin"))), 3) << "no verify.layout";
}

TEST_F(SimModel, VerifyNamesTheFirstDifferingAddress) {
    Bytes image(0x3000, 0x5A);
    // The image fills the flash from 0xD000 to its end. VERIFY with just a name compares at the
    // start address stored with the file.
    Upload("v.bin", 0x10000 - 0x3000, image);
    EXPECT_EQ(ReplyStatus(Send("FF FF 00 0C 00 02 00 00 00 00 5A A5")), 0);
    EXPECT_EQ(ReplyStatus(Send("FF FF 00 11 00 04 00 00 76 2E 62 69 6E 00 00 5A A5")), 0);  // VERIFY v.bin
    // Two bytes now differ from 0x5A, and the reply has to name the lower address, 0xE345.
    ProgramDirect(0xE345, Bytes{0x00});
    ProgramDirect(0xF000, Bytes{0x00});
    const Bytes reply = Send("FF FF 00 11 00 04 00 00 76 2E 62 69 6E 00 00 5A A5");
    EXPECT_EQ(ReplyStatus(reply), 4);
    EXPECT_EQ(ReplyText(reply), "verify mismatch at 0x0000e345");
}

TEST_F(SimModel, VerifyComparesTheWindowsOfTheVerifyLayout) {
    // A 0x4000-byte image at 0x8000 programmed, then one byte changed in each of two places.
    Bytes image(0x4000);
    // Each flash byte equals the low byte of its address. The addresses changed below therefore
    // end in 01: putting 0x00 at an address ending in 00 would change nothing.
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i);
    Upload("img.bin", 0x8000, image);
    // This must come before the layout is uploaded. WRITE programs the current file, and after
    // that upload the current file would be the layout text.
    ASSERT_EQ(ReplyStatus(Send("FF FF 00 0C 00 02 00 00 00 00 5A A5")), 0);
    // The windows the library lists for 0x8000 + 0x4000, then a NUL.
    const std::string layout = "00008000:000087ff V0\n00009c00:0000a3ff V1\n0000b7ff:0000bfff V2\n";
    Bytes layout_bytes = Text(layout);
    // The layout is sent with its trailing NUL, so the model has to accept one after the last
    // line.
    layout_bytes.push_back(0);
    Upload("verify.layout", 0, layout_bytes);
    EXPECT_EQ(ReplyStatus(Send(VerifyWindows(0x8000, 0x4000, 3, "img.bin"))), 0);

    ProgramDirect(0x9001, Bytes{0x00});  // between the windows: not looked at
    EXPECT_EQ(ReplyStatus(Send(VerifyWindows(0x8000, 0x4000, 3, "img.bin"))), 0);
    // 0xB801 lies in V2 (0xB7FF to 0xBFFF) and held 0x01. With a count of 3 it is reported; with a
    // count of 2 the comparison ends after V1 and succeeds.
    ProgramDirect(0xB801, Bytes{0x00});  // in V2 only
    const Bytes reply = Send(VerifyWindows(0x8000, 0x4000, 3, "img.bin"));
    EXPECT_EQ(ReplyStatus(reply), 4);
    EXPECT_EQ(ReplyText(reply), "verify mismatch at 0x0000b801");
    EXPECT_EQ(ReplyStatus(Send(VerifyWindows(0x8000, 0x4000, 2, "img.bin"))), 0) << "count limits the windows";
    // The request frame for 0 + 0x10000, three windows, "a.bin", straight from the bytes.
    EXPECT_EQ(ReplyStatus(Send("FF FF 00 1D 00 04 00 00 00 00 00 00 00 01 00 00 00 00 00 03 61 2E 62 69 6E "
                               "00 00 5A A5")),
              3);
}

// V0 matches, because both image and fresh flash hold 0xFF. V1 starts at 0x100, where the image
// has already ended, so that address is reported as the mismatch and not skipped.
TEST_F(SimModel, VerifyWindowBeyondTheImageIsAMismatch) {
    Upload("short.bin", 0, Bytes(0x100, 0xFF));
    Bytes layout = Text("00000000:000000ff V0\n00000100:000001ff V1\n");
    layout.push_back(0);
    Upload("verify.layout", 0, layout);
    const Bytes reply = Send(VerifyWindows(0, 0x200, 2, "short.bin"));
    EXPECT_EQ(ReplyStatus(reply), 4);
    EXPECT_THAT(ReplyText(reply), HasSubstr("verify mismatch at 0x00000100"));
}

// Comparing nothing must not count as success. An empty verify.layout still exists as a file, so
// the answer is 2, unlike the 3 for a missing one. Asking for zero windows is refused the same way
// even when the layout has one.
TEST_F(SimModel, VerifyOfNoWindowIsRefused) {
    struct Case {
        const char *name;
        Bytes layout;
        std::uint32_t count;
    };
    const std::vector<Case> cases = {
        {"empty layout file", {}, 3},
        {"only a NUL", {0}, 3},
        {"blank lines", Text("\n\r\n\n"), 3},
        {"no window asked for", Text("00000000:000000ff V0\n"), 0},
    };
    Upload("img.bin", 0, Bytes(0x100, 0xFF));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Upload("verify.layout", 0, c.layout);
        const Bytes reply = Send(VerifyWindows(0, 0x100, c.count, "img.bin"));
        EXPECT_EQ(ReplyStatus(reply), 2);
        EXPECT_THAT(ReplyText(reply), HasSubstr("nothing to verify"));
    }
}

// An empty rom.layout is not the same as having none. Without the file a ranged write is free to
// go anywhere in the flash; with an empty one there is no region it could match, so it is refused
// and the flash stays 0xFF.
TEST_F(SimModel, EmptyRomLayoutHasNoMuraRegion) {
    Upload("rom.layout", 0, {});
    Upload("img.bin", 0, Bytes(0x100, 0x00));
    const Bytes reply = Send(WriteRange(0, 0x100));
    EXPECT_EQ(ReplyStatus(reply), 2);
    EXPECT_THAT(ReplyText(reply), HasSubstr("no Mura region"));
    EXPECT_EQ(Flash(0, 1), Bytes{0xFF});
}

class SimRomLayout : public SimModel {
protected:
    // This makes rom.layout the current file, so a test has to upload its image afterwards; a
    // WRITE sent straight after this would take the layout text as its data.
    void UploadLayout(const std::string &text) { Upload("rom.layout", 0, Text(text)); }
};

TEST_F(SimRomLayout, RangedWriteMustBeTheMuraRegion) {
    // What the library writes for header end 0x1000, length 0x2000, total 0x10000.
    UploadLayout("00000000:00001000 Header\n00001000:00002fff Mura\n00003000:0000ffff ReadOnly\n");
    Upload("img.bin", 0x1000, Bytes(0x2000, 0x00));
    // Layout ends are inclusive, so the Mura line covers 0x2000 bytes. This request has the right
    // start but half the length and is refused: both must match.
    const Bytes other = Send(WriteRange(0x1000, 0x1000));
    EXPECT_EQ(ReplyStatus(other), 2);
    EXPECT_THAT(ReplyText(other), HasSubstr("Mura"));
    EXPECT_EQ(Flash(0x1000, 1), Bytes{0xFF});
    EXPECT_EQ(ReplyStatus(Send(WriteRange(0x1000, 0x2000))), 0);
    EXPECT_EQ(Flash(0x1000, 0x2000), Bytes(0x2000, 0x00));
    // The bytes just before and just after the region keep their 0xFF.
    EXPECT_EQ(Flash(0x0FFF, 1), Bytes{0xFF});
    EXPECT_EQ(Flash(0x3000, 1), Bytes{0xFF});
}

// The request equals the Mura region exactly and so passes that check, yet 0x0800 to 0x0FFF is
// also ReadOnly. The reply is 5 with the first protected address. The flash stays 0xFF from 0 on,
// so the regions are checked before any byte is programmed.
TEST_F(SimRomLayout, ReadOnlyRegionsAreNeverTouched) {
    // A hand-made layout whose ReadOnly region overlaps the Mura region.
    UploadLayout("00000000:00000fff Mura\n00000800:0000ffff ReadOnly\n");
    Upload("img.bin", 0, Bytes(0x1000, 0x00));
    const Bytes reply = Send(WriteRange(0, 0x1000));
    EXPECT_EQ(ReplyStatus(reply), 5);
    EXPECT_THAT(ReplyText(reply), HasSubstr("0x00000800"));
    EXPECT_EQ(Flash(0, 0x1000), Bytes(0x1000, 0xFF));
}

// img.bin is uploaded again after each layout because the layout took its place as current file.
// The first range spans the whole flash, while the file supplies just 16 bytes. A layout that
// cannot be parsed refuses the write; it is not treated as absent.
TEST_F(SimRomLayout, WholeFlashLayoutAndBrokenLayouts) {
    UploadLayout("00000000:0000ffff Mura\n");
    Upload("img.bin", 0, Bytes(0x10, 0x00));
    EXPECT_EQ(ReplyStatus(Send(WriteRange(0, 0x10000))), 0);
    UploadLayout("00000000:00001000 Header\n");
    Upload("img.bin", 0, Bytes(0x10, 0x00));
    EXPECT_EQ(ReplyStatus(Send(WriteRange(0x1000, 0x10))), 2) << "no Mura line";
    UploadLayout("not a layout\n");
    Upload("img.bin", 0, Bytes(0x10, 0x00));
    EXPECT_EQ(ReplyStatus(Send(WriteRange(0x1000, 0x10))), 2);
}

TEST_F(SimModel, StatusRegistersAreWrittenAndReadBack) {
    // Write status, count 2, register bytes 0x00 and 0x02.
    EXPECT_EQ(ReplyStatus(Send("FF FF 00 12 00 0C 00 00 00 00 00 02 00 02 00 00 5A A5")), 0);
    EXPECT_EQ(Hex(Send("FF FF 00 10 00 0B 00 00 00 00 00 02 00 00 5A A5")), "FF FF 00 0E 00 0B 00 00 00 02 00 00 5A A5");
    // count 1 writes SR1 only, SR3 stays 0
    EXPECT_EQ(ReplyStatus(Send("FF FF 00 12 00 0C 00 00 00 00 00 01 7C 55 00 00 5A A5")), 0);
    EXPECT_EQ(Hex(Send("FF FF 00 10 00 0B 00 00 00 00 00 03 00 00 5A A5")),
              "FF FF 00 0F 00 0B 00 00 7C 02 00 00 00 5A A5");
    // The accepted counts are 1 to 3, so these are zero, one too many and the largest 32-bit
    // value.
    for (const char *count : {"00 00 00 00", "00 00 00 04", "FF FF FF FF"}) {
        const Bytes reply = Send(std::string("FF FF 00 10 00 0B 00 00 ") + count + " 00 00 5A A5");
        EXPECT_EQ(ReplyStatus(reply), 2) << count;
        EXPECT_FALSE(ReplyText(reply).empty());
    }
    // The count says 3 but only two register bytes follow, so the write is refused.
    EXPECT_EQ(ReplyStatus(Send("FF FF 00 12 00 0C 00 00 00 00 00 03 01 02 00 00 5A A5")), 2);
}

TEST_F(SimModel, GpioStateIsAJsonObjectAfterOffset4) {
    // The first payload byte is the pin and the third its level: pin 5 goes high here. Pins run
    // from 0 to 31, so 0x20 is the first one refused.
    EXPECT_EQ(ReplyStatus(Send("FF FF 00 0F 00 05 00 00 05 01 01 00 00 5A A5")), 0);
    EXPECT_EQ(ReplyStatus(Send("FF FF 00 0F 00 05 00 00 18 01 07 00 00 5A A5")), 0);  // pin 24, any nonzero: high
    EXPECT_EQ(ReplyStatus(Send("FF FF 00 0F 00 05 00 00 18 01 00 00 00 5A A5")), 0);  // and low again
    EXPECT_EQ(ReplyStatus(Send("FF FF 00 0F 00 05 00 00 20 01 01 00 00 5A A5")), 2) << "pin 32";
    const Bytes reply = Send("FF FF 00 0C 00 09 00 00 00 00 5A A5");
    EXPECT_EQ(ReplyStatus(reply), 0);
    const Bytes payload = ReplyPayload(reply);
    ASSERT_GT(payload.size(), 4u);
    EXPECT_EQ(Hex(Bytes(payload.begin(), payload.begin() + 4)), "00 00 00 00");
    Json::Value root;
    std::string errors;
    Json::CharReaderBuilder builder;
    const std::string text = ReplyText(reply, 4);
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    ASSERT_TRUE(reader->parse(text.data(), text.data() + text.size(), &root, &errors)) << errors;
    ASSERT_TRUE(root.isObject());
    // One entry for each pin, whether it was set or not; GPIO25 was not touched and reads 0. The
    // refused pin 32 adds no entry.
    EXPECT_EQ(root.size(), 32u);
    EXPECT_EQ(root["GPIO5"].asInt(), 1);
    EXPECT_EQ(root["GPIO24"].asInt(), 0);
    EXPECT_EQ(root["GPIO25"].asInt(), 0);
}

TEST_F(SimModel, ConfigurationMustBeAJsonObject) {
    // Declared ahead of the table because the last case keeps a pointer into this string, which
    // must outlive the loop. Its 1200 levels exceed JsonCpp's default nesting limit of 1000, at
    // which the reader throws instead of returning false.
    const std::string deep(1200, '[');
    struct Case {
        const char *text;
        std::uint16_t status;
    } cases[] = {
        {"{}", 0},
        {"{\"speed\": 12, \"mode\": \"quad\"}", 0},
        {"", 7},
        {"[1, 2]", 7},
        {"42", 7},
        {"{\"a\": 1", 7},
        {"{} trailing", 7},
        {"{'a': 1}", 7},
        {"{\"a\": 1,}", 7},
        {"{\"a\": 1} // note", 7},
        // Deeper than the JSON reader's nesting limit: refused, not a crash.
        {deep.c_str(), 7},
    };
    // The two accepted texts come first, so the refusals after them also show that a bad text
    // leaves the stored configuration alone.
    for (const Case &c : cases) {
        const Bytes reply = Send(protocol::MakeFrame(CMD_CONFIG_JSON, 0, Text(c.text)));
        EXPECT_EQ(ReplyStatus(reply), c.status) << c.text;
        const Bytes payload = ReplyPayload(reply);
        ASSERT_GT(payload.size(), 4u) << c.text;
        EXPECT_EQ(Hex(Bytes(payload.begin(), payload.begin() + 4)), "00 00 00 00") << c.text;
        EXPECT_FALSE(ReplyText(reply, 4).empty()) << c.text;
    }
    // The last valid object stays.
    EXPECT_EQ(model_.config()["mode"].asString(), "quad");
}

// The payload is a 32-bit mask and a 32-bit float, both big-endian; 3F 80 00 00 is 1.0.
TEST_F(SimModel, ControlValueMustLieBetween0And5Volts) {
    // mask 3, value 1.0
    EXPECT_EQ(ReplyStatus(Send("FF FF 00 14 00 0D 00 00 00 00 00 03 3F 80 00 00 00 00 5A A5")), 0);
    EXPECT_EQ(model_.control_outputs().mask, 3u);
    EXPECT_EQ(model_.control_outputs().value, 1.0f);
    struct Case {
        const char *name;
        const char *bits;
        std::uint16_t status;
    } cases[] = {
        {"0.0", "00 00 00 00", 0}, {"5.0", "40 A0 00 00", 0},     {"-1.0", "BF 80 00 00", 2},
        {"5.5", "40 B0 00 00", 2}, {"NaN", "7F C0 00 00", 2},     {"infinity", "7F 80 00 00", 2},
    };
    // Both limits, 0.0 and 5.0, are accepted. NaN needs care when the check is changed: it
    // compares false with both limits, so testing for "below 0 or above 5" would let it through.
    // 5.0 is the last accepted value and has to survive the refusals that follow it.
    for (const Case &c : cases) {
        const Bytes reply = Send(std::string("FF FF 00 14 00 0D 00 00 00 00 00 01 ") + c.bits + " 00 00 5A A5");
        EXPECT_EQ(ReplyStatus(reply), c.status) << c.name;
    }
    EXPECT_EQ(model_.control_outputs().value, 5.0f) << "a refused value is not stored";
}

TEST_F(SimModel, RefusedNamesNeverCreateAFile) {
    // The explicit length of 3 keeps the NUL inside the name; built from the literal alone, the
    // string would end after "a". 260 is one byte over the longest accepted name.
    const std::string names[] = {
        "a/b.bin", "a\\b.bin", "..", "a..b", std::string("a\0b", 3), std::string(260, 'n'), "", ".",
    };
    for (const std::string &name : names) {
        EXPECT_EQ(ReplyStatus(Send(CreateFrame(0, 16, name))), 2) << Hex(Text(name));
        // No create in this loop succeeds, so the session has no current file and the chunk must
        // get 6.
        EXPECT_EQ(ReplyStatus(Send(ChunkFrame(0, Bytes(16, 1)))), 6) << "a refused name became the current file";
        // The ranged READ holds the name, two zero bytes, then start and length in little-endian.
        // READ also creates a file, so it has to refuse the same names as a create does.
        Bytes read_range = Text(name);
        read_range.push_back(0);
        read_range.push_back(0);
        const Bytes range = Concat({read_range, Le32(0), Le32(16)});
        EXPECT_NE(ReplyStatus(Send(protocol::MakeFrame(CMD_READ, 0, range))), 0) << Hex(Text(name));
        const Bytes fetch = Send(ReadFile(0, name));
        EXPECT_NE(ReplyStatus(fetch), 0);
        EXPECT_FALSE(ReplyText(fetch, 4).empty());
    }
    // Counted before the 259-byte name below, which does create a file.
    EXPECT_EQ(model_.files().count(), 0u);
    EXPECT_EQ(ReplyStatus(Send(CreateFrame(0, 16, std::string(259, 'n')))), 0) << "259 bytes is allowed";
}

TEST(SimModelTiming, RealisticTimingReportsDeviceTime) {
    sim::Options options;
    options.flash_size = 1u << 20;
    options.realistic_timing = true;
    sim::DeviceModel model(options);
    sim::Session session;
    auto busy = [&](const Bytes &frame) { return model.Handle(frame.data(), frame.size(), session).busy.count(); };
    // 0x2000 bytes are two sectors of 0x1000, charged at 45000 each.
    EXPECT_EQ(busy(FromHex("FF FF 00 14 00 01 00 00 00 00 00 00 00 00 20 00 00 00 5A A5")), 2 * 45000);
    // The whole 1 MiB chip is charged 2500 for each KiB, 2,560,000 in total. That is less than its
    // 256 sectors would cost one by one, 11,520,000.
    EXPECT_EQ(busy(FromHex("FF FF 00 0C 00 01 00 00 00 00 5A A5")), 1024 * 2500);
    EXPECT_EQ(busy(CreateFrame(0, 300, "t.bin")), 0);
    // Sent for its effect: the file needs its 300 bytes before the WRITE below can be charged for
    // them. Its own time is not checked.
    busy(ChunkFrame(0, Bytes(300, 0)));
    EXPECT_EQ(busy(FromHex("FF FF 00 0C 00 02 00 00 00 00 5A A5")), 2 * 400);

    sim::Options plain = options;
    plain.realistic_timing = false;
    // The session is shared with the first model, which does no harm here because an erase does
    // not use the current file.
    sim::DeviceModel untimed(plain);
    const Bytes erase = FromHex("FF FF 00 0C 00 01 00 00 00 00 5A A5");
    EXPECT_EQ(untimed.Handle(erase.data(), erase.size(), session).busy.count(), 0);
}

}  // namespace
}  // namespace vardex::test
