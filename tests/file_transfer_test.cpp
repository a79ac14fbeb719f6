// Remote files: the request encoders and the chunk reply parser with byte
// literals, then create, upload and download against the scripted programmer.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "api/prog_client.h"
#include "commands/commands.h"
#include "files/remote_file.h"
#include "protocol/file_requests.h"
#include "session/results.h"
#include "support/scratch_directory.h"
#include "support/scripted_programmer.h"
#include "support/transfer_fixture.h"
#include "support/transfer_helpers.h"
#include "vardex.h"

namespace vp = vardex::protocol;
using namespace vardex::test;

namespace {

// ---- encoders and parser -------------------------------------------------------

struct EncoderCase {
    const char *name;
    // Writes the frame into the area and returns its length, or 0 when the input is refused.
    std::function<std::size_t(vp::RequestArea &)> encode;
    // Expected bytes as hex; empty for a refusal.
    std::string frame;
};

// GoogleTest finds this by argument type and prints the case's name instead of the raw bytes of
// the struct.
void PrintTo(const EncoderCase &c, std::ostream *os) { *os << c.name; }

class FileRequestEncoding : public testing::TestWithParam<EncoderCase> {};

TEST_P(FileRequestEncoding, BuildsTheWholeFrame) {
    vp::RequestArea area{};
    const std::size_t length = GetParam().encode(area);
    // A length of 0 gives an empty range and so an empty string, which lets refusals share this
    // check with real frames.
    EXPECT_EQ(Hex({area.begin(), area.begin() + static_cast<long>(length)}), GetParam().frame);
}

const std::uint8_t kThreeBytes[] = {0x11, 0x22, 0x33};

// Numbers are big-endian and the length counts the whole frame. For CreateFile that is 8 header
// bytes, two values of 4 bytes, 5 of the name and 4 closing bytes: 25, or 00 19. Negative values
// keep their bit pattern, so -2 becomes FF FF FF FE. A read request carries the chunk number and
// then 04 00, the chunk size of 1024.
INSTANTIATE_TEST_SUITE_P(
    Frames, FileRequestEncoding,
    testing::Values(
        EncoderCase{"CreateFile", [](vp::RequestArea &a) { return vp::EncodeCreateFile(a, 0x10000, 0x1000, "a.bin"); },
                    "FF FF 00 19 00 06 00 00 00 01 00 00 00 00 10 00 61 2E 62 69 6E 00 00 5A A5"},
        EncoderCase{"CreateFileNegativeValues",
                    [](vp::RequestArea &a) { return vp::EncodeCreateFile(a, -1, -2, "a"); },
                    "FF FF 00 15 00 06 00 00 FF FF FF FF FF FF FF FE 61 00 00 5A A5"},
        EncoderCase{"WriteFileChunk", [](vp::RequestArea &a) { return vp::EncodeWriteFileChunk(a, 0, kThreeBytes, 3); },
                    "FF FF 00 13 00 07 00 00 00 00 00 03 11 22 33 00 00 5A A5"},
        EncoderCase{"WriteFileChunkNumberBigEndian",
                    [](vp::RequestArea &a) { return vp::EncodeWriteFileChunk(a, 0x1234, kThreeBytes, 1); },
                    "FF FF 00 11 00 07 00 00 12 34 00 01 11 00 00 5A A5"},
        EncoderCase{"WriteFileChunkOverLimitRefused",
                    [](vp::RequestArea &a) {
                        // One byte more than a chunk may carry.
                        static const std::vector<std::uint8_t> big(1025);
                        return vp::EncodeWriteFileChunk(a, 0, big.data(), big.size());
                    },
                    ""},
        EncoderCase{"ReadFileRequest", [](vp::RequestArea &a) { return vp::EncodeReadFileRequest(a, 1, "a.bin"); },
                    "FF FF 00 15 00 08 00 00 00 01 04 00 61 2E 62 69 6E 00 00 5A A5"},
        EncoderCase{"VerifyWindows",
                    [](vp::RequestArea &a) { return vp::EncodeVerifyWindows(a, 0, 0x10000, 3, "a.bin"); },
                    "FF FF 00 1D 00 04 00 00 00 00 00 00 00 01 00 00 00 00 00 03 61 2E 62 69 6E 00 00 5A A5"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(FileRequestEncoding, FullChunkFrameIs1040Bytes) {
    const std::vector<std::uint8_t> data = TestBytes(1024);
    vp::RequestArea area{};
    // 1024 data bytes plus 16: the 12 of an empty frame, 2 for the chunk number and 2 for the data
    // length.
    ASSERT_EQ(vp::EncodeWriteFileChunk(area, 0, data.data(), data.size()), 1040u);
    // The upload tests compare against ChunkFramesHex, so this also ties that helper to the real
    // encoder.
    EXPECT_EQ(Hex({area.begin(), area.begin() + 1040}), ChunkFramesHex(data)[0]);
}

struct ChunkReplyCase {
    const char *name;
    std::vector<std::uint8_t> payload;
    vp::FileChunk::Check check;
    // The length read from the reply's first two bytes. It is reported for refused chunks too, and
    // is 0 when the field itself is incomplete.
    std::size_t announced;
};

void PrintTo(const ChunkReplyCase &c, std::ostream *os) { *os << c.name; }

class FileChunkParsing : public testing::TestWithParam<ChunkReplyCase> {};

TEST_P(FileChunkParsing, ChecksTheAnnouncedLength) {
    const ChunkReplyCase &c = GetParam();
    const vp::FileChunk chunk = vp::ParseFileChunk(c.payload.data(), c.payload.size());
    EXPECT_EQ(chunk.check, c.check);
    EXPECT_EQ(chunk.announced, c.announced);
    if (c.check == vp::FileChunk::Check::Ok) {
        // The data is not copied: it points into the payload behind the 2-byte length, and is
        // valid as long as the payload is.
        EXPECT_EQ(chunk.data, c.payload.data() + 2);
    }
}

// 04 01 is 1025 and is refused although that many bytes follow, so the limit does not depend on
// what is carried. More bytes than announced are accepted and the announced length counts; fewer
// make the chunk truncated.
INSTANTIATE_TEST_SUITE_P(
    Replies, FileChunkParsing,
    testing::Values(ChunkReplyCase{"Full", Concat({FromHex("04 00"), TestBytes(1024)}), vp::FileChunk::Check::Ok, 1024},
                    ChunkReplyCase{"Short", FromHex("00 03 AA BB CC"), vp::FileChunk::Check::Ok, 3},
                    ChunkReplyCase{"CarriesMoreThanAnnounced", FromHex("00 01 AA BB CC"), vp::FileChunk::Check::Ok, 1},
                    ChunkReplyCase{"Empty", FromHex("00 00"), vp::FileChunk::Check::Ok, 0},
                    ChunkReplyCase{"AnnouncesOver1024", Concat({FromHex("04 01"), TestBytes(1025)}),
                                   vp::FileChunk::Check::TooLong, 1025},
                    ChunkReplyCase{"AnnouncesMoreThanCarried", FromHex("00 05 AA BB"),
                                   vp::FileChunk::Check::Truncated, 5},
                    ChunkReplyCase{"NoLengthField", FromHex("04"), vp::FileChunk::Check::Truncated, 0}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- against the scripted programmer ---------------------------------------------

class RemoteFiles : public TransferFixture {
protected:
    // Answers READ_FILE requests with the chunks of `content`.
    void ServeForDownload(std::vector<std::uint8_t> content) {
        // The content is captured by value, because the responder runs after this function has
        // returned. Each answer depends on the chunk number in the request, so asking for a wrong
        // chunk would give wrong data.
        programmer_.SetResponder([content](const std::vector<std::uint8_t> &request) {
            return FileChunkReply(content, RequestedChunk(request));
        });
    }
};

using Progress = std::vector<std::pair<unsigned long long, unsigned long long>>;

struct SizeCase {
    const char *name;
    std::size_t size;
    std::vector<std::size_t> chunks;  // the chunk lengths, in order
};

void PrintTo(const SizeCase &c, std::ostream *os) { *os << c.name; }

// Sizes around the chunk limit of 1024, where an off-by-one would add or lose a chunk. 3000 splits
// into 1024 + 1024 + 952.
const std::vector<SizeCase> kSizes = {
    {"Empty", 0, {}},           {"OneByte", 1, {1}},
    {"OneShort", 1023, {1023}}, {"OneFull", 1024, {1024}},
    {"FullAndOne", 1025, {1024, 1}}, {"ThreeChunks", 3000, {1024, 1024, 952}},
};

// An upload reports the running sum after each chunk along with the full size: for 3000 bytes
// (1024, 3000), (2048, 3000), (3000, 3000).
Progress UploadProgress(const SizeCase &c) {
    Progress expected;
    unsigned long long done = 0;
    for (std::size_t n : c.chunks) expected.emplace_back(done += n, c.size);
    return expected;
}

class Chunking : public RemoteFiles, public testing::WithParamInterface<SizeCase> {};

TEST_P(Chunking, MemoryUploadSendsEachChunkInOrder) {
    const SizeCase &c = GetParam();
    const std::vector<std::uint8_t> data = TestBytes(c.size);
    const int result = vardex::files::UploadMemoryChunks(
        handle_->session(), reinterpret_cast<const char *>(data.data()), static_cast<int>(c.size), &message_);
    const std::vector<std::string> frames = SentFrames();
    // Stops here on a wrong count, since the loop below indexes the requests by chunk.
    ASSERT_EQ(frames.size(), c.chunks.size());
    EXPECT_EQ(frames, ChunkFramesHex(data));
    for (std::size_t i = 0; i < c.chunks.size(); ++i)
        EXPECT_EQ(programmer_.requests()[i].size(), c.chunks[i] + 16) << "chunk " << i;
    EXPECT_EQ(progress_.calls, UploadProgress(c));
    // With no data there is no exchange whose status could be returned, so the result is -1 and no
    // progress is reported.
    if (c.size == 0) {
        EXPECT_EQ(result, -1);
        EXPECT_EQ(message_, sentinel_) << "nothing sent: the message stays";
    } else {
        EXPECT_EQ(result, 0);
        EXPECT_EQ(message_, handle_->session().message_buffer());
    }
}

TEST_P(Chunking, FileUploadCreatesThenSendsChunks) {
    const SizeCase &c = GetParam();
    // The second argument sets this data apart from what the memory upload sends.
    const std::vector<std::uint8_t> data = TestBytes(c.size, 2);
    WriteWholeFile("image.bin", AsString(data));
    const int result = SendFile(handle_, "image.bin", &message_);
    // The create frame comes first and carries the address 0 and the size of the file, which the
    // caller does not pass.
    std::vector<std::string> expected = {CreateFileHex("image.bin", 0, static_cast<std::uint32_t>(c.size))};
    for (const std::string &frame : ChunkFramesHex(data)) expected.push_back(frame);
    EXPECT_EQ(SentFrames(), expected);
    EXPECT_EQ(progress_.calls, UploadProgress(c));
    // For an empty file the create frame is still sent, but the result is 65535, unlike the -1 of
    // an empty memory upload.
    EXPECT_EQ(result, c.size == 0 ? 65535 : 0) << "an empty file sends no chunk";
}

TEST_P(Chunking, DownloadAsksUntilAShortChunk) {
    const SizeCase &c = GetParam();
    const std::vector<std::uint8_t> content = TestBytes(c.size, 3);
    ServeForDownload(content);
    // The host path has a directory, the requests expected below carry just "back.bin".
    ASSERT_TRUE(std::filesystem::create_directory("sub"));
    const int result = vardex::files::DownloadFile(handle_->session(), "sub/back.bin", &message_);
    ASSERT_EQ(result, 0);
    // A whole number of full chunks needs one more request, answered with 0 bytes.
    const std::size_t requests = c.size / 1024 + 1;
    // Sizes 0 and 1023 need 1 request, 1024 needs 2 and 3000 needs 3.
    std::vector<std::string> expected;
    for (std::size_t i = 0; i < requests; ++i)
        expected.push_back(ReadFileRequestHex(static_cast<std::uint16_t>(i), "back.bin"));
    EXPECT_EQ(SentFrames(), expected);
    EXPECT_EQ(ReadWholeFile("sub/back.bin"), AsString(content));
    Progress progress;
    // Progress follows each reply, the empty last one included: 1024 bytes give (1024, 0) twice.
    for (std::size_t i = 0; i < requests; ++i)
        progress.emplace_back(std::min<std::size_t>(content.size(), (i + 1) * 1024), 0);
    EXPECT_EQ(progress_.calls, progress) << "a download's total is not known";
    EXPECT_STREQ(handle_->session().message_buffer(), "\r\n");
    // One chunk leaves the message as it was; several point it at the buffer, never at null.
    EXPECT_EQ(message_, requests == 1 ? sentinel_ : handle_->session().message_buffer());
}

INSTANTIATE_TEST_SUITE_P(Sizes, Chunking, testing::ValuesIn(kSizes),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(RemoteFiles, DownloadReplacesAnExistingHostFile) {
    ASSERT_TRUE(std::filesystem::create_directory("sub"));
    // Longer than the new content, so a file that was overwritten without being truncated would
    // keep a tail of x's.
    WriteWholeFile("sub/back.bin", std::string(5000, 'x'));
    ServeForDownload(TestBytes(10));
    ASSERT_EQ(vardex::files::DownloadFile(handle_->session(), "sub/back.bin", &message_), 0);
    EXPECT_EQ(ReadWholeFile("sub/back.bin"), AsString(TestBytes(10)));
}

// The path mixes both separators. The frame and the log line must contain the bare name, while the
// status and text come from the programmer's reply.
TEST_F(RemoteFiles, CreateFileSendsTheBareNameAndLogs) {
    programmer_.Push(ReplyWithText(0, "created"));
    EXPECT_EQ(vardex::commands::CreateRemoteFile(handle_->session(), "C:\\images\\sub/create-log.bin", 0x10000, 0x1000,
                                                 &message_),
              0);
    EXPECT_EQ(SentFrames(), std::vector<std::string>{CreateFileHex("create-log.bin", 0x10000, 0x1000)});
    EXPECT_EQ(message_, handle_->session().message_buffer());
    EXPECT_STREQ(message_, "created");
    // CProgClient::Cmd_CreateFile %s 发送完成 返回值 %d 返回信息%s
    EXPECT_NE(ModuleLogText().find(LogLine("CProgClient::Cmd_CreateFile create-log.bin "
                                           "\xb7\xa2\xcb\xcd\xcd\xea\xb3\xc9 \xb7\xb5\xbb\xd8\xd6\xb5 0 "
                                           "\xb7\xb5\xbb\xd8\xd0\xc5\xcf\xa2"
                                           "created")),
              std::string::npos);
}

TEST_F(RemoteFiles, UploadAndDownloadLogTheirOutcome) {
    // No reply is scripted for the upload; the programmer's own status 0 answers serve for the
    // create frame and the chunk.
    WriteWholeFile("upload-log.bin", AsString(TestBytes(10)));
    ASSERT_EQ(SendFile(handle_, "upload-log.bin", &message_), 0);
    ServeForDownload(TestBytes(10));
    ASSERT_EQ(vardex::files::DownloadFile(handle_->session(), "download-log.bin", &message_), 0);
    // Read once after both transfers, so the lines of either one are found in the same text.
    const std::string log = ModuleLogText();
    const std::vector<std::string> lines = {
        "CProgClient::WriteFile",
        // Cmd_WriteFile  %s 创建完成 返回值 %d
        "Cmd_WriteFile  upload-log.bin \xb4\xb4\xbd\xa8\xcd\xea\xb3\xc9 \xb7\xb5\xbb\xd8\xd6\xb5 0",
        // WriteFile  %s 发送完成 返回值 %d
        "WriteFile  upload-log.bin \xb7\xa2\xcb\xcd\xcd\xea\xb3\xc9 \xb7\xb5\xbb\xd8\xd6\xb5 0",
        // Cmd_ReadFile %s   执行完成 返回值 %d
        "Cmd_ReadFile download-log.bin   \xd6\xb4\xd0\xd0\xcd\xea\xb3\xc9 \xb7\xb5\xbb\xd8\xd6\xb5 0 ",
    };
    for (const std::string &line : lines) EXPECT_NE(log.find(LogLine(line)), std::string::npos) << line;
}

// A nonzero status word at the second chunk ends the upload there.
struct UploadStopCase {
    const char *name;
    // The upload variant under test; its second parameter receives the message.
    std::function<int(CProgClient *, char **)> upload;
    std::size_t frames_before_chunks;  // the create frame of a file upload
};

void PrintTo(const UploadStopCase &c, std::ostream *os) { *os << c.name; }

class UploadStops : public RemoteFiles, public testing::WithParamInterface<UploadStopCase> {};

TEST_P(UploadStops, AtTheFirstRefusedChunk) {
    const UploadStopCase &c = GetParam();
    // Three chunks long. The memory variant does not read it and uses kStopData of the same size.
    WriteWholeFile("stop.bin", AsString(TestBytes(3000)));
    // Accepts the create frame, if the variant sends one, and chunk 0. SendFile thus gets two good
    // replies and the others one.
    for (std::size_t i = 0; i < c.frames_before_chunks + 1; ++i) programmer_.Push(Reply(0));
    programmer_.Push(ReplyWithText(6, "chunk 1 out of sequence"));
    EXPECT_EQ(c.upload(handle_, &message_), 6);
    // SendFile stops after 3 requests, the other variants after 2.
    ASSERT_EQ(programmer_.requests().size(), c.frames_before_chunks + 2) << "no third chunk";
    // Chunks are numbered from 0, so the refused second one has number 1.
    EXPECT_EQ(RequestedChunk(programmer_.requests().back()), 1);
    EXPECT_EQ(message_, handle_->session().message_buffer());
    EXPECT_STREQ(message_, "chunk 1 out of sequence");
    EXPECT_EQ(progress_.calls, (Progress{{1024, 3000}})) << "only the accepted chunk counts";
}

// At namespace scope, because the lambdas in the table below capture nothing.
const std::vector<std::uint8_t> kStopData = TestBytes(3000);

// UploadFileChunks sends the chunks without creating the file first, hence 0 frames before them;
// SendFile does both.
INSTANTIATE_TEST_SUITE_P(
    Variants, UploadStops,
    testing::Values(UploadStopCase{"Memory",
                                   [](CProgClient *h, char **m) {
                                       return vardex::files::UploadMemoryChunks(
                                           h->session(), reinterpret_cast<const char *>(kStopData.data()), 3000, m);
                                   },
                                   0},
                    UploadStopCase{"File",
                                   [](CProgClient *h, char **m) {
                                       return vardex::files::UploadFileChunks(h->session(), "stop.bin", m);
                                   },
                                   0},
                    UploadStopCase{"SendFile", [](CProgClient *h, char **m) { return SendFile(h, "stop.bin", m); }, 1}),
    [](const auto &info) { return std::string(info.param.name); });

// Replies to the second download request that end the download. The host file
// keeps exactly the first chunk.
struct DownloadStopCase {
    const char *name;
    ScriptStep second_reply;
    int result;
    // A part of the expected message. An empty string is found in anything, so that case checks
    // the message pointer alone.
    std::string message_part;
};

void PrintTo(const DownloadStopCase &c, std::ostream *os) { *os << c.name; }

class DownloadStops : public RemoteFiles, public testing::WithParamInterface<DownloadStopCase> {};

TEST_P(DownloadStops, KeepingTheChunksBefore) {
    const DownloadStopCase &c = GetParam();
    const std::vector<std::uint8_t> content = TestBytes(3000, 4);
    // A full chunk of 1024 bytes, which obliges the download to ask for another.
    programmer_.Push(FileChunkReply(content, 0));
    programmer_.Push(c.second_reply);
    EXPECT_EQ(vardex::files::DownloadFile(handle_->session(), "partial.bin", &message_), c.result);
    // The failed chunk is not requested a second time.
    EXPECT_EQ(programmer_.requests().size(), 2u);
    // The data received before the failure stays on disk; the caller learns from the result that
    // the file is incomplete.
    EXPECT_EQ(ReadWholeFile("partial.bin"), AsString(content).substr(0, 1024));
    EXPECT_EQ(message_, handle_->session().message_buffer());
    EXPECT_NE(std::string(message_).find(c.message_part), std::string::npos) << message_;
}

// A refusal by the programmer passes on its status, 3, and its text from offset 4. A lost
// connection or a malformed chunk has no usable status and gives 65535, even where the reply
// itself said 0.
INSTANTIATE_TEST_SUITE_P(
    Replies, DownloadStops,
    testing::Values(
        DownloadStopCase{"ProgrammerRefuses", ReplyWithText(3, "no such file", 4), 3, "no such file"},
        DownloadStopCase{"ConnectionClosed", CloseConnection(), 65535, ""},
        DownloadStopCase{"AnnouncesOver1024", Reply(0, Concat({Be16(1025), TestBytes(1025)})), 65535,
                         "announces 1025 bytes, more than 1024"},
        DownloadStopCase{"AnnouncesMoreThanCarried", Reply(0, Concat({Be16(600), TestBytes(100)})), 65535,
                         "announces 600 bytes but carries 100"},
        DownloadStopCase{"NoChunkLength", Reply(0), 65535, "carries 0"}),
    [](const auto &info) { return std::string(info.param.name); });

// Calls refused before any frame: -1, the reason naming the file, nothing sent.
struct RefusalCase {
    const char *name;
    std::function<int(CProgClient *, char **)> call;
    // A part of the reason that has to appear in the message.
    std::string message_part;
};

void PrintTo(const RefusalCase &c, std::ostream *os) { *os << c.name; }

class Refusals : public RemoteFiles, public testing::WithParamInterface<RefusalCase> {};

TEST_P(Refusals, SendNothing) {
    const RefusalCase &c = GetParam();
    // Creates the file, since resize_file needs one that exists.
    WriteWholeFile("huge.bin", "");
    // 65535 * 1024 + 1 = 67107841 bytes, one more than 65535 full chunks can hold.
    std::filesystem::resize_file("huge.bin", 65535LL * 1024 + 1);  // sparse where the file system can
    EXPECT_EQ(c.call(handle_, &message_), vardex::kRefused);
    // The check has to come before the create frame too, otherwise an empty remote file would be
    // left behind.
    EXPECT_TRUE(programmer_.requests().empty());
    EXPECT_EQ(message_, handle_->session().message_buffer());
    EXPECT_NE(std::string(message_).find(c.message_part), std::string::npos) << message_;
}

const char kSome[] = "abc";

INSTANTIATE_TEST_SUITE_P(
    Calls, Refusals,
    testing::Values(
        RefusalCase{"SendFileMissing", [](CProgClient *h, char **m) { return SendFile(h, "missing.bin", m); },
                    "missing.bin  not Found!"},
        RefusalCase{"SendFileDirectory", [](CProgClient *h, char **m) { return SendFile(h, ".", m); }, ".  not Found!"},
        RefusalCase{"SendFileOverChunkLimit", [](CProgClient *h, char **m) { return SendFile(h, "huge.bin", m); },
                    "huge.bin: 67107841 bytes need more than 65535 chunks"},
        RefusalCase{
            "FileUploadMissing",
            [](CProgClient *h, char **m) { return vardex::files::UploadFileChunks(h->session(), "missing.bin", m); },
            "missing.bin"},
        RefusalCase{"MemoryUploadOverChunkLimit",
                    [](CProgClient *h, char **m) {
                        // The size claimed is far beyond the 4 bytes of kSome, so the refusal must
                        // come before the data is read.
                        return vardex::files::UploadMemoryChunks(h->session(), kSome, 65535 * 1024 + 1, m);
                    },
                    "more than 65535 chunks"},
        RefusalCase{"MemoryUploadNullData",
                    [](CProgClient *h, char **m) {
                        return vardex::files::UploadMemoryChunks(h->session(), static_cast<const char *>(nullptr), 10,
                                                                 m);
                    },
                    "nothing was sent"},
        RefusalCase{
            "MemoryUploadNegativeSize",
            [](CProgClient *h, char **m) { return vardex::files::UploadMemoryChunks(h->session(), kSome, -5, m); },
            "nothing was sent"},
        RefusalCase{
            "DownloadIntoMissingDirectory",
            [](CProgClient *h, char **m) { return vardex::files::DownloadFile(h->session(), "no-such-dir/x.bin", m); },
            "no-such-dir/x.bin"},
        RefusalCase{"DownloadNameTooLong",
                    [](CProgClient *h, char **m) {
                        // 300 characters exceed the 259 allowed for a name, and the message states
                        // that limit.
                        return vardex::files::DownloadFile(h->session(), std::string(300, 'n').c_str(), m);
                    },
                    "259"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(RemoteFiles, ProgressHandlerOffReportsNothing) {
    // A null handler switches off the one the fixture installed for this handle.
    VardexSetProgressHandler(handle_, nullptr, nullptr);
    VardexSetProgressHandler(nullptr, ProgressRecorder::Record, &progress_);  // no handle: nothing happens
    // Two chunks, 1024 + 976, which would make two progress calls if a handler were still set.
    const std::vector<std::uint8_t> data = TestBytes(2000);
    ASSERT_EQ(vardex::files::UploadMemoryChunks(handle_->session(), reinterpret_cast<const char *>(data.data()), 2000,
                                                &message_),
              0);
    EXPECT_TRUE(progress_.calls.empty());
}

}  // namespace
