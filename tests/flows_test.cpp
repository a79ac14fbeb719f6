// Programming, read-back and verification flows against the scripted
// programmer: the whole frame sequence of each flow, where it stops, and what
// it leaves in the current directory and the message.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "api/prog_client.h"
#include "session/results.h"
#include "support/capture.h"
#include "support/file_size_cap.h"
#include "support/scratch_directory.h"
#include "support/scripted_programmer.h"
#include "support/transfer_fixture.h"
#include "support/transfer_helpers.h"
#include "vardex.h"

using namespace vardex::test;

namespace {

using Progress = std::vector<std::pair<unsigned long long, unsigned long long>>;
using Frames = std::vector<std::string>;

// Asks the user to check, because the file is larger than the allowed space.
const std::wstring kSizeQuestion = L"文件尺寸超过了允许空间,请检查确认";
const std::wstring kSizeCaption = L"烧录失败!";

// Both numbers go out as four little-endian bytes, start first. The whole-image flow sends the
// same command without them.
std::string WriteRangeHex(std::uint32_t start, std::uint32_t length) {
    return RequestHex(CMD_WRITE, Concat({Le32(start), Le32(length)}));
}

// The frames that upload `content` as the remote file `name`.
Frames UploadFrames(const std::string &name, std::uint32_t start, std::uint32_t length,
                    const std::vector<std::uint8_t> &content) {
    Frames frames = {CreateFileHex(name, start, length)};
    for (const std::string &chunk : ChunkFramesHex(content)) frames.push_back(chunk);
    return frames;
}

Frames Join(std::initializer_list<Frames> parts) {
    Frames all;
    for (const Frames &part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

class Flows : public TransferFixture {
protected:
    // Answers every request with 0; `command` with `text` as well; READ_FILE
    // with the chunks of `download`.
    void Answer(std::uint16_t command, const std::string &text, std::vector<std::uint8_t> download = {}) {
        // The lambda outlives this call, so it captures by value: the text and the download bytes
        // are copied into it.
        programmer_.SetResponder([=](const std::vector<std::uint8_t> &request) {
            if (RequestCommand(request) == CMD_READ_FILE) return FileChunkReply(download, RequestedChunk(request));
            return RequestCommand(request) == command ? ReplyWithText(0, text) : Reply(0);
        });
    }
};

// ---- FlashWrite2: the size question and the whole sequence -------------------------

struct RegionCase {
    const char *name;
    std::size_t file_size;
    int length;
    unsigned char silent;
    // As the cases below show, 1 goes on and 2 cancels.
    int answer;              // to the size question
    bool asks;               // the question is shown
    int result;
    std::uint32_t programmed;  // the length in layout, create and write; unused when nothing is sent
    std::string layout;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name in reports
// instead of the raw bytes of the struct. It has to stay in the same namespace as the struct.
void PrintTo(const RegionCase &c, std::ostream *os) { *os << c.name; }

// The Mura line ends at the last byte of the region, 0x1000 + 0x2000 - 1 = 0x2fff. ReadOnly then
// takes the rest, up to the last byte of a 0x10000-byte flash.
const std::string kLayout2000 = "00000000:00001000 Header\n00001000:00002fff Mura\n00003000:0000ffff ReadOnly\n";
// The same region grown to a 0x2100-byte file: 0x1000 + 0x2100 - 1 = 0x30ff, which pushes the
// start of ReadOnly to 0x3100.
const std::string kLayout2100 = "00000000:00001000 Header\n00001000:000030ff Mura\n00003100:0000ffff ReadOnly\n";

class RegionFromFile : public Flows, public testing::WithParamInterface<RegionCase> {};

TEST_P(RegionFromFile, SendsLayoutImageAndWrite) {
    const RegionCase &c = GetParam();
    const std::vector<std::uint8_t> image = TestBytes(c.file_size);
    WriteWholeFile("image.bin", AsString(image));
    Answer(CMD_WRITE, "programmed");
    // Has to exist before the flow runs, since it supplies the answer to the question as well as
    // recording it.
    NotifyCapture boxes(c.answer);

    const int result = FlashWrite2(handle_, 0x1000, c.length, 0x10000, c.silent, "image.bin", &message_);

    EXPECT_EQ(result, c.result);
    ASSERT_EQ(boxes.shown().size(), c.asks ? 1u : 0u);
    if (c.asks) {
        EXPECT_EQ(boxes.shown()[0].text, kSizeQuestion);
        EXPECT_EQ(boxes.shown()[0].caption, kSizeCaption);
        EXPECT_EQ(boxes.shown()[0].style, 49u);
    }
    // A cancel comes before any output: no request goes out and the caller's message pointer keeps
    // the value it had before the call.
    if (c.result != 0) {  // cancelled
        EXPECT_TRUE(programmer_.requests().empty());
        EXPECT_EQ(message_, sentinel_);
        return;
    }
    const std::vector<std::uint8_t> layout(c.layout.begin(), c.layout.end());
    // The order matters: the layout goes up first, then the image, and the write command comes
    // last, once both files are complete. The layout is announced at start 0 with its own size,
    // the image with the region's start and the programmed length.
    EXPECT_EQ(SentFrames(), Join({UploadFrames("rom.layout", 0, static_cast<std::uint32_t>(layout.size()), layout),
                                  UploadFrames("image.bin", 0x1000, c.programmed, image),
                                  {WriteRangeHex(0x1000, c.programmed)}}));
    EXPECT_EQ(ReadWholeFile("rom.layout"), c.layout);
    // The caller gets a pointer into the session's own buffer, not a copy, so it must not free it
    // and a later call can change the text.
    EXPECT_EQ(message_, handle_->session().message_buffer());
    EXPECT_STREQ(message_, "programmed\r\n\r\n");
    // The layout is shorter than 1024 bytes, so its upload reports a single pair. The image
    // follows with the file size as total, not the region length: 3000 bytes give 1024, 2048 and
    // 3000 of 3000. The write command adds no pair.
    Progress progress = {{layout.size(), layout.size()}};
    for (std::size_t done = 1024; done < image.size(); done += 1024) progress.emplace_back(done, image.size());
    progress.emplace_back(image.size(), image.size());
    EXPECT_EQ(progress_.calls, progress);
}

// The question depends on the file being strictly longer than the region, so an exact fit does not
// ask. Once accepted, a longer file stretches the region to its own size. The silent case carries
// the cancelling answer 2 and still succeeds, which shows that the question was skipped and not
// answered.
INSTANTIATE_TEST_SUITE_P(
    Sizes, RegionFromFile,
    testing::Values(
        // Only the file's bytes go up; the region keeps its length.
        RegionCase{"ShorterFile", 3000, 0x2000, 0, 1, false, 0, 0x2000, kLayout2000},
        RegionCase{"ExactFile", 0x2000, 0x2000, 0, 1, false, 0, 0x2000, kLayout2000},
        RegionCase{"LongerFileOk", 0x2100, 0x2000, 0, 1, true, 0, 0x2100, kLayout2100},
        RegionCase{"LongerFileCancel", 0x2100, 0x2000, 0, 2, true, -1, 0, ""},
        RegionCase{"LongerFileSilent", 0x2100, 0x2000, 1, 2, false, 0, 0x2100, kLayout2100}),
    [](const auto &info) { return std::string(info.param.name); });

// The first refused step ends the flow; "\r\n\r\n" follows only the write command.
struct StopCase {
    const char *name;
    std::size_t refused;  // index of the refused request
    bool write_sent;
};

void PrintTo(const StopCase &c, std::ostream *os) { *os << c.name; }

class RegionStops : public Flows, public testing::WithParamInterface<StopCase> {};

TEST_P(RegionStops, AtTheFirstRefusedStep) {
    const StopCase &c = GetParam();
    WriteWholeFile("image.bin", AsString(TestBytes(3000)));
    programmer_.SetResponder([this, c](const std::vector<std::uint8_t> &) {
        // The request being answered is already in the list, so the request with index 2 is seen
        // when the size is 3. The reply before and after that point is a plain 0.
        return programmer_.requests().size() == c.refused + 1 ? ReplyWithText(5, "read-only region") : Reply(0);
    });
    // The status word of the refused step becomes the result of the whole flow, whichever step it
    // was.
    EXPECT_EQ(FlashWrite2(handle_, 0x1000, 0x2000, 0x10000, 0, "image.bin", &message_), 5);
    // Index and count differ by one: a refusal at index 4, the second image chunk, leaves five
    // requests, with the third chunk and the write unsent.
    EXPECT_EQ(programmer_.requests().size(), c.refused + 1);
    EXPECT_EQ(message_, handle_->session().message_buffer());
    EXPECT_STREQ(message_, c.write_sent ? "read-only region\r\n\r\n" : "read-only region");
}

// Requests: 0 layout create, 1 layout chunk, 2 image create, 3..5 image chunks, 6 write.
INSTANTIATE_TEST_SUITE_P(Steps, RegionStops,
                         testing::Values(StopCase{"LayoutCreate", 0, false}, StopCase{"LayoutChunk", 1, false},
                                         StopCase{"ImageCreate", 2, false}, StopCase{"ImageSecondChunk", 4, false},
                                         StopCase{"Write", 6, true}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(Flows, RegionAppendStaysInsideTheMessageBuffer) {
    WriteWholeFile("image.bin", "x");
    // Sized so that the ending is cut in half: 4093 characters plus the first \r\n make 4095, and
    // the terminator fills byte 4096. The second \r\n no longer fits.
    const std::string text(4093, 'a');
    Answer(CMD_WRITE, text);
    ASSERT_EQ(FlashWrite2(handle_, 0, 16, 4096, 0, "image.bin", &message_), 0);
    EXPECT_EQ(std::strlen(message_), 4095u);
    EXPECT_EQ(std::string(message_), text + "\r\n");
}

struct RefusedImageCase {
    const char *name;
    // May be null, which is one of the refused inputs.
    const char *path;
    std::string message_part;
};

void PrintTo(const RefusedImageCase &c, std::ostream *os) { *os << c.name; }

class RegionRefused : public Flows, public testing::WithParamInterface<RefusedImageCase> {};

TEST_P(RegionRefused, BeforeAnythingIsSent) {
    const RefusedImageCase &c = GetParam();
    WriteWholeFile("huge.bin", "");
    // One byte past 65535 full chunks of 1024, so the file would need chunk number 65536.
    std::filesystem::resize_file("huge.bin", 65535LL * 1024 + 1);  // sparse where the file system can
    NotifyCapture boxes(1);
    EXPECT_EQ(FlashWrite2(handle_, 0, 16, 4096, 0, c.path, &message_), vardex::kRefused);
    EXPECT_TRUE(programmer_.requests().empty());
    // This file is also far longer than the 16-byte region and silent is 0, yet no question
    // appears: the chunk limit is checked before the size question.
    EXPECT_TRUE(boxes.shown().empty());
    EXPECT_EQ(message_, handle_->session().message_buffer());
    EXPECT_NE(std::string(message_).find(c.message_part), std::string::npos) << message_;
    // The refusal also comes before the layout is built, so the directory holds nothing but the
    // file made above.
    EXPECT_EQ(scratch_.Entries(), std::vector<std::string>{"huge.bin"}) << "no layout written";
}

INSTANTIATE_TEST_SUITE_P(Images, RegionRefused,
                         testing::Values(RefusedImageCase{"Missing", "missing.bin", "missing.bin"},
                                         RefusedImageCase{"Directory", ".", "."},
                                         RefusedImageCase{"OverChunkLimit", "huge.bin", "more than 65535 chunks"},
                                         RefusedImageCase{"NoPath", nullptr, "no file path"}),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- FlashWriteMEM -----------------------------------------------------------------

TEST_F(Flows, MemoryRegionSendsLayoutImageAndWrite) {
    // 3000 is 0xbb8, so the region starting at 0x3000 ends at 0x3bb7 and ReadOnly begins at
    // 0x3bb8.
    const std::vector<std::uint8_t> image = TestBytes(3000);
    Answer(CMD_WRITE, "programmed");
    ASSERT_EQ(FlashWriteMEM(handle_, 0x3000, 3000, 0x10000, reinterpret_cast<const char *>(image.data()), &message_),
              0);
    const std::string layout = "00000000:00003000 Header\n00003000:00003bb7 Mura\n00003bb8:0000ffff ReadOnly\n";
    EXPECT_EQ(ReadWholeFile("rom.layout"), layout);
    // Data from memory has no file name of its own, so the image goes up under the fixed name
    // flash_image.bin. The rest of the sequence is that of a region from a file.
    EXPECT_EQ(SentFrames(), Join({UploadFrames("rom.layout", 0, static_cast<std::uint32_t>(layout.size()),
                                               {layout.begin(), layout.end()}),
                                  UploadFrames("flash_image.bin", 0x3000, 3000, image),
                                  {WriteRangeHex(0x3000, 3000)}}));
    EXPECT_STREQ(message_, "programmed\r\n\r\n");
    // The last expected line already holds the added \r\n\r\n, so the flow logs its result after
    // extending the message.
    const std::string log = ModuleLogText();
    for (const std::string &line : {std::string("CProgClient::FlashWriteMEM"), std::string("Cmd_WriteFile ...."),
                                    // CProgClient::FlashWriteMEM %s 发送完成 返回值 %d 返回信息%s
                                    std::string("CProgClient::FlashWriteMEM flash_image.bin "
                                                "\xb7\xa2\xcb\xcd\xcd\xea\xb3\xc9 \xb7\xb5\xbb\xd8\xd6\xb5 0 "
                                                "\xb7\xb5\xbb\xd8\xd0\xc5\xcf\xa2programmed\r\n\r\n")})
        EXPECT_NE(log.find(LogLine(line)), std::string::npos) << line;
}

TEST_F(Flows, MemoryRegionOfNoBytesStopsBeforeTheWrite) {
    // The pointer has to be valid even for zero bytes, because a null one is refused earlier,
    // before the layout is written.
    const char data[1] = {0};
    EXPECT_EQ(FlashWriteMEM(handle_, 0, 0, 0x10000, data, &message_), -1);
    // With start and length both 0 the last address is 0 - 1, which wraps to ffffffff in 32 bits.
    // A region at 0 has nothing before it, so there is no Header line.
    const std::string layout = "00000000:ffffffff Mura\n00000000:0000ffff ReadOnly\n";
    EXPECT_EQ(ReadWholeFile("rom.layout"), layout);
    // An empty image still gets its create frame, but no chunk and no write command follow it, and
    // the result is -1.
    EXPECT_EQ(SentFrames(), Join({UploadFrames("rom.layout", 0, static_cast<std::uint32_t>(layout.size()),
                                               {layout.begin(), layout.end()}),
                                  {CreateFileHex("flash_image.bin", 0, 0)}}));
    EXPECT_EQ(message_, handle_->session().message_buffer());
}

TEST_F(Flows, MemoryRegionRefusesBadArgumentsBeforeSending) {
    EXPECT_EQ(FlashWriteMEM(handle_, 0, 16, 0x10000, nullptr, &message_), vardex::kRefused);
    EXPECT_EQ(FlashWriteMEM(handle_, 0, -16, 0x10000, "x", &message_), vardex::kRefused);
    // The data is a two-byte literal, so the length has to be refused before the bytes are read.
    // Reading 65535 * 1024 + 1 bytes from it would run far past its end.
    EXPECT_EQ(FlashWriteMEM(handle_, 0, 65535 * 1024 + 1, 0x10000, "x", &message_), vardex::kRefused);
    EXPECT_NE(std::string(message_).find("more than 65535 chunks"), std::string::npos) << message_;
    EXPECT_TRUE(programmer_.requests().empty());
    // No layout file is left behind either: the arguments are checked before anything is written
    // to disk.
    EXPECT_TRUE(scratch_.Entries().empty());
}

// ---- FlashWrite ----------------------------------------------------------------------

TEST_F(Flows, WholeImageUploadsThenWritesAll) {
    // 1500 bytes make two chunks, 1024 and 476.
    const std::vector<std::uint8_t> image = TestBytes(1500);
    WriteWholeFile("whole.bin", AsString(image));
    Answer(CMD_WRITE, "all written");
    ASSERT_EQ(FlashWrite(handle_, "whole.bin", &message_), 0);
    // The write frame names no range here. Its length field 00 0C counts the whole frame, 12 bytes
    // including the marks at both ends.
    EXPECT_EQ(SentFrames(), Join({UploadFrames("whole.bin", 0, 1500, image), {"FF FF 00 0C 00 02 00 00 00 00 5A A5"}}));
    // The programmer's text arrives unchanged; the extra \r\n\r\n belongs to the region flows.
    EXPECT_STREQ(message_, "all written");
}

TEST_F(Flows, WholeImageStopsWhenTheUploadFails) {
    WriteWholeFile("whole.bin", AsString(TestBytes(1500)));
    // The two replies answer the create frame and the first chunk. The second chunk would be the
    // third request, so a count of 2 shows that the upload stopped at once.
    programmer_.Push(Reply(0));
    programmer_.Push(ReplyWithText(6, "past the announced length"));
    EXPECT_EQ(FlashWrite(handle_, "whole.bin", &message_), 6);
    EXPECT_EQ(programmer_.requests().size(), 2u) << "no write command";
    EXPECT_STREQ(message_, "past the announced length");
    // Starts at the sentinel so that the check below proves the pointer was replaced, even though
    // a missing file sends nothing.
    char *missing = sentinel_;
    EXPECT_EQ(FlashWrite(handle_, "missing.bin", &missing), -1);
    EXPECT_EQ(missing, handle_->session().message_buffer());
    EXPECT_STREQ(missing, "missing.bin  not Found!");
}

// ---- read-back -------------------------------------------------------------------------

TEST_F(Flows, WholeFlashReadsThenDownloads) {
    const std::vector<std::uint8_t> flash = TestBytes(2500);
    Answer(CMD_READ, "read", flash);
    // The path keeps its directory on the host, while the requests carry the bare name all.bin.
    ASSERT_EQ(FlashRead(handle_, "./all.bin", &message_), 0);
    // One READ makes the programmer prepare the file, then READ_FILE fetches it by chunk index
    // from 0. 2500 bytes come as 1024, 1024 and 452, and the short chunk ends the download.
    EXPECT_EQ(SentFrames(), (Frames{RequestHex(CMD_READ, NameBytes("all.bin")), ReadFileRequestHex(0, "all.bin"),
                                    ReadFileRequestHex(1, "all.bin"), ReadFileRequestHex(2, "all.bin")}));
    EXPECT_EQ(ReadWholeFile("all.bin"), AsString(flash));
    EXPECT_EQ(message_, handle_->session().message_buffer());
}

TEST_F(Flows, RangeReadKeepsTheReadCommandsMessagePointer) {
    const std::vector<std::uint8_t> range = TestBytes(2048);
    Answer(CMD_READ, "range read", range);
    // The four bytes of this start all differ, so a wrong byte order would show: little-endian
    // gives 78 56 34 12.
    ASSERT_EQ(FlashRead2(handle_, "range.bin", 0x12345678, 2048, &message_), 0);
    EXPECT_EQ(SentFrames()[0], RequestHex(CMD_READ, Concat({NameBytes("range.bin"), {0, 0}, Le32(0x12345678),
                                                            Le32(2048)})));
    // One READ and three READ_FILE requests. 2048 bytes fill two chunks exactly, so neither is
    // short and a third, empty one is needed to end the download. It also accounts for the
    // repeated last progress pair below.
    EXPECT_EQ(SentFrames().size(), 4u);
    EXPECT_EQ(ReadWholeFile("range.bin"), AsString(range));
    EXPECT_EQ(message_, handle_->session().message_buffer());
    // A range read knows its size: progress carries it as the total.
    EXPECT_EQ(progress_.calls, (Progress{{1024, 2048}, {2048, 2048}, {2048, 2048}}));
}

TEST_F(Flows, RangeReadRefusedSendsNoDownload) {
    programmer_.Push(ReplyWithText(2, "range outside the flash"));
    // Even the largest int goes out as asked. The programmer refuses it, and its status word is
    // returned with no READ_FILE sent.
    EXPECT_EQ(FlashRead2(handle_, "range.bin", 0, 0x7fffffff, &message_), 2);
    EXPECT_EQ(programmer_.requests().size(), 1u);
    EXPECT_STREQ(message_, "range outside the flash");
}

struct MemoryReadCase {
    const char *name;
    std::size_t available;  // bytes the programmer's read-back file holds
    int length;
    // The length on success, 0 when the file holds fewer bytes than asked for.
    int result;
};

void PrintTo(const MemoryReadCase &c, std::ostream *os) { *os << c.name; }

class ReadIntoMemory : public Flows, public testing::WithParamInterface<MemoryReadCase> {};

TEST_P(ReadIntoMemory, CopiesTheReadBackFile) {
    const MemoryReadCase &c = GetParam();
    const std::vector<std::uint8_t> flash = TestBytes(c.available);
    Answer(CMD_READ, "read", flash);
    // One guard byte beyond the length keeps its '#' unless the copy runs over. It also gives the
    // zero-length case a buffer with something in it.
    std::vector<char> buffer(static_cast<std::size_t>(c.length) + 1, '#');
    EXPECT_EQ(FlashReadToMem(handle_, buffer.data(), 0x10000, c.length, &message_), c.result);
    EXPECT_EQ(SentFrames()[0], RequestHex(CMD_READ, Concat({NameBytes("TmpLayout_read.bin"), {0, 0}, Le32(0x10000),
                                                            Le32(static_cast<std::uint32_t>(c.length))})));
    // The file holds what was downloaded, not what was asked for: 5000 bytes in the longer case,
    // of which 4096 reach the buffer.
    EXPECT_EQ(ReadWholeFile("TmpLayout_read.bin"), AsString(flash)) << "the read-back file stays";
    // A short read is not compared. With length 0 the result equals the length as well, and two
    // empty strings are compared.
    if (c.result == c.length) {
        EXPECT_EQ(std::string(buffer.data(), static_cast<std::size_t>(c.length)),
                  AsString(flash).substr(0, static_cast<std::size_t>(c.length)));
    }
    EXPECT_EQ(buffer.back(), '#') << "wrote past the length";
}

INSTANTIATE_TEST_SUITE_P(Lengths, ReadIntoMemory,
                         testing::Values(MemoryReadCase{"Full", 4096, 4096, 4096},
                                         MemoryReadCase{"LongerFile", 5000, 4096, 4096},
                                         MemoryReadCase{"Short", 4095, 4096, 0},
                                         MemoryReadCase{"Nothing", 0, 0, 0}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(Flows, ReadIntoMemoryPassesARefusalOn) {
    programmer_.Push(ReplyWithText(2, "range outside the flash"));
    char buffer[16];
    // The refusal's status word comes back in place of a count, so 2 here means refused and not
    // two bytes read.
    EXPECT_EQ(FlashReadToMem(handle_, buffer, 0, 16, &message_), 2);
    EXPECT_EQ(programmer_.requests().size(), 1u);
    EXPECT_STREQ(message_, "range outside the flash");
}

TEST_F(Flows, ReadIntoMemoryRefusesBadArgumentsWithoutABox) {
    NotifyCapture boxes(1);
    // A null buffer is turned down before the message pointer is set, whereas the negative length
    // further down gives kRefused.
    EXPECT_EQ(FlashReadToMem(handle_, nullptr, 0, 16, &message_), -1);
    EXPECT_EQ(message_, sentinel_) << "a null buffer touches nothing";
    EXPECT_EQ(FlashReadToMem(nullptr, nullptr, 0, 16, &message_), -1);
    char buffer[16];
    EXPECT_EQ(FlashReadToMem(handle_, buffer, 0, -16, &message_), vardex::kRefused);
    EXPECT_TRUE(boxes.shown().empty());
    EXPECT_TRUE(programmer_.requests().empty());
}

// VardexReadToMem: the same read with 0 for success, so a refusal whose
// status word equals the length is no longer taken for success.
struct WholeReadCase {
    const char *name;
    std::uint16_t read_status;  // the READ command's status word
    std::size_t available;      // bytes the programmer's read-back file holds
    bool null_buffer;
    int result;
    // Bytes written to the buffer, counted even when the read fails for being short.
    int received;
    const char *message;  // null: whatever the download left
    std::size_t frames;   // requests sent
};

void PrintTo(const WholeReadCase &c, std::ostream *os) { *os << c.name; }

class ReadWholeIntoMemory : public Flows, public testing::WithParamInterface<WholeReadCase> {};

TEST_P(ReadWholeIntoMemory, GivesTheStatusWordAndTheCount) {
    const WholeReadCase &c = GetParam();
    // Equal to the status word of the refused case, where a result of 2048 could otherwise pass
    // for a full read.
    constexpr int kLength = 2048;
    const std::vector<std::uint8_t> flash = TestBytes(c.available);
    programmer_.SetResponder([&](const std::vector<std::uint8_t> &request) {
        if (RequestCommand(request) == CMD_READ_FILE) return FileChunkReply(flash, RequestedChunk(request));
        return ReplyWithText(c.read_status, "read text");
    });
    std::vector<char> buffer(kLength + 1, '#');
    // A value that no case expects, so the check below proves the call stored a count, also on the
    // null-buffer path.
    int received = -7;
    EXPECT_EQ(VardexReadToMem(handle_, c.null_buffer ? nullptr : buffer.data(), 0x10000, kLength, &received,
                              &message_),
              c.result);
    EXPECT_EQ(received, c.received);
    // Holds for the null buffer too, where FlashReadToMem leaves the pointer alone.
    EXPECT_EQ(message_, handle_->session().message_buffer());
    if (c.message != nullptr) {
        EXPECT_STREQ(message_, c.message);
    }
    EXPECT_EQ(programmer_.requests().size(), c.frames);
    const std::size_t landed = static_cast<std::size_t>(c.received);
    EXPECT_EQ(std::string(buffer.data(), landed), AsString(flash).substr(0, landed));
    // For 1500 bytes this is the first unused place, for 2048 the guard itself, and for 0 the very
    // first byte, which shows that a refusal writes nothing.
    EXPECT_EQ(buffer[landed], '#') << "wrote past what it counted";
    EXPECT_EQ(buffer.back(), '#') << "wrote past the length";
}

// Frames are one READ plus the chunks fetched. 3000 bytes take three chunks, with those past byte
// 2048 left out of the buffer; 1500 take two. A refused READ fetches none, and a null buffer stops
// before the READ itself.
INSTANTIATE_TEST_SUITE_P(
    Results, ReadWholeIntoMemory,
    testing::Values(WholeReadCase{"AllBytes", 0, 3000, false, 0, 2048, nullptr, 4},
                    WholeReadCase{"RefusedWithTheLengthAsStatus", 2048, 0, false, 2048, 0, "read text", 1},
                    WholeReadCase{"ShortReadBack", 0, 1500, false, -1, 1500,
                                  "the programmer sent 1500 of the 2048 bytes asked for", 3},
                    WholeReadCase{"NullBuffer", 0, 3000, true, -1, 0, "null buffer; nothing was sent", 0}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(Flows, ReadWholeIntoMemorySendsAndLogsWhatFlashReadToMemDoes) {
    const std::vector<std::uint8_t> flash = TestBytes(1500);
    Answer(CMD_READ, "read", flash);
    std::vector<char> buffer(1500);
    ASSERT_EQ(FlashReadToMem(handle_, buffer.data(), 0x10000, 1500, &message_), 1500);
    // Copied now, because the programmer's list goes on growing and will hold the frames of both
    // calls by the time they are compared.
    const Frames legacy = SentFrames();
    // The first call left this file behind. It has to go, or the check that the second call makes
    // none would fail.
    ASSERT_TRUE(std::filesystem::remove("TmpLayout_read.bin"));
    int received = 0;
    // Wipes the bytes of the first call, so the comparison below can succeed only if the second
    // call filled the buffer again.
    std::fill(buffer.begin(), buffer.end(), '#');
    ASSERT_EQ(VardexReadToMem(handle_, buffer.data(), 0x10000, 1500, &received, &message_), 0);
    EXPECT_EQ(SentFrames(), Join({legacy, legacy}));
    EXPECT_EQ(std::string(buffer.begin(), buffer.end()), AsString(flash));
    EXPECT_FALSE(std::filesystem::exists("TmpLayout_read.bin")) << "straight into memory, no host file";
    // Cmd_Read %s startAddr=0x%x len=0x%x  执行完成 返回值 %d ,执行信息：\r\n%s
    const std::string read_line = LogLine(
        "Cmd_Read TmpLayout_read.bin startAddr=0x10000 len=0x5dc  \xd6\xb4\xd0\xd0\xcd\xea\xb3\xc9 "
        "\xb7\xb5\xbb\xd8\xd6\xb5 0 ,\xd6\xb4\xd0\xd0\xd0\xc5\xcf\xa2\xa3\xba\r\nread");
    const std::string log = ModuleLogText();
    const std::size_t first = log.find(read_line);
    ASSERT_NE(first, std::string::npos);
    // Searching from one past the first match finds a second, separate line. 0x5dc in it is the
    // length, 1500.
    EXPECT_NE(log.find(read_line, first + 1), std::string::npos) << "once for each call";
}

TEST_F(Flows, ReadWholeIntoMemoryRefusesANullHandleQuietly) {
    NotifyCapture boxes(1);
    char buffer[16];
    int received = -7;
    EXPECT_EQ(VardexReadToMem(nullptr, buffer, 0, 16, &received, &message_), -1);
    // The count is cleared before the handle is looked at or along with its refusal, so a caller
    // never sees the old value here.
    EXPECT_EQ(received, 0);
    // Without a handle there is no session buffer to point at, so the pointer stays as it was.
    EXPECT_EQ(message_, sentinel_);
    EXPECT_EQ(VardexReadToMem(handle_, buffer, 0, -16, nullptr, &message_), -1) << "received may be null";
    EXPECT_TRUE(boxes.shown().empty());
    EXPECT_TRUE(programmer_.requests().empty());
}

// ---- layout-driven verification ---------------------------------------------------------

TEST_F(Flows, VerifyUploadsTheWindowsThenAsks) {
    programmer_.SetResponder([](const std::vector<std::uint8_t> &request) {
        return RequestCommand(request) == CMD_VERIFY ? ReplyWithText(4, "verify mismatch at 0x00007c10") : Reply(0);
    });
    // Only the last part of the path reaches the programmer, and the file need not exist on the
    // host. The 12345 shows up in neither the layout nor the frames.
    EXPECT_EQ(Cmd_Verify2(handle_, "C:\\img\\a.bin", 0, 0x10000, 12345, &message_), 4);
    // The middle window lies around half of 0x10000: 0x8000 - 0x400 = 0x7c00 up to 0x8000 + 0x400
    // - 1 = 0x83ff. Unlike rom.layout, this file ends with a zero byte, which counts in the
    // uploaded length.
    const std::string layout = std::string("00000000:000007ff V0\n00007c00:000083ff V1\n0000f7ff:0000ffff V2\n") + '\0';
    EXPECT_EQ(ReadWholeFile("verify.layout"), layout);
    EXPECT_EQ(SentFrames(),
              Join({UploadFrames("verify.layout", 0, static_cast<std::uint32_t>(layout.size()),
                                 {layout.begin(), layout.end()}),
                    {"FF FF 00 1D 00 04 00 00 00 00 00 00 00 01 00 00 00 00 00 03 61 2E 62 69 6E 00 00 5A A5"}}));
    EXPECT_EQ(message_, handle_->session().message_buffer());
    EXPECT_STREQ(message_, "verify mismatch at 0x00007c10");
}

// An older rom.layout must never go up in place of the one that could not be written.
TEST_F(Flows, RegionRunsStopWhenTheLayoutCannotBeWritten) {
    WriteWholeFile("image.bin", "x");
    WriteWholeFile("rom.layout", "00000000:00ffffff Mura\n");  // left by an earlier run
    // Results are kept here and checked after the inner block, so that a failure report is not
    // written under the same process-wide size limit.
    int region = 0, memory = 0;
    std::string region_message;
    {
        // Files may grow to 16 bytes only: the new layout cannot be written.
        FileSizeCap cap(16);
        if (!cap.active()) GTEST_SKIP() << "no per-process file size limit here";
        region = FlashWrite2(handle_, 0x1000, 16, 0x10000, 1, "image.bin", &message_);
        // Copied at once, since the next flow puts its message into the same session buffer.
        region_message = message_;
        const char data[16] = {};
        memory = FlashWriteMEM(handle_, 0x1000, 16, 0x10000, data, &message_);
    }

    EXPECT_EQ(region, vardex::kRefused);
    EXPECT_NE(region_message.find("rom.layout could not be written"), std::string::npos) << region_message;
    EXPECT_EQ(memory, vardex::kRefused);
    // Holds for both flows: the layout has to be written in full before its create frame goes out,
    // so the old file stays on the host.
    EXPECT_TRUE(programmer_.requests().empty());
}

TEST_F(Flows, VerifyStopsWhenTheLayoutCannotBeWrittenOrUploaded) {
    // A directory of that name makes opening the layout for writing fail. It is removed again
    // below so that the second half gets as far as the upload.
    ASSERT_TRUE(std::filesystem::create_directory("verify.layout"));
    EXPECT_EQ(Cmd_Verify2(handle_, "a.bin", 0, 0x10000, 0, &message_), vardex::kRefused);
    EXPECT_NE(std::string(message_).find("verify.layout"), std::string::npos) << message_;
    EXPECT_TRUE(programmer_.requests().empty());
    ASSERT_TRUE(std::filesystem::remove("verify.layout"));

    // Answers the create frame of the layout, so neither its chunk nor the verify request follows,
    // and 6 becomes the result.
    programmer_.Push(ReplyWithText(6, "no room"));
    EXPECT_EQ(Cmd_Verify2(handle_, "a.bin", 0, 0x10000, 0, &message_), 6);
    EXPECT_EQ(programmer_.requests().size(), 1u) << "nothing after the refused upload";
}

}  // namespace
