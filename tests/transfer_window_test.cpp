// Transfers with requests in flight (VardexSetTransferWindow): the frames, in
// order, the results, message text and progress are those of stop-and-wait; a
// refusal mid-window is reported at its chunk and the replies still in flight
// are taken off, so the next call gets its own reply.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/prog_client.h"
#include "files/remote_file.h"
#include "support/scratch_directory.h"
#include "support/scripted_programmer.h"
#include "support/sim_fixture.h"
#include "support/transfer_fixture.h"
#include "support/transfer_helpers.h"
#include "vardex.h"

using namespace vardex::test;

namespace {

using Progress = std::vector<std::pair<unsigned long long, unsigned long long>>;

const std::string kName = "window.bin";

class TransferWindow : public TransferFixture {
protected:
    // The next call after a transfer: its reply must be its own, not one left in flight.
    void ExpectNextCallStartsClean() {
        // Replies now depend on the command: the erase gets status 0, and anything else gets
        // status 9. A reply left over from the transfer would be read first and its text would
        // show up in place of "erased".
        programmer_.SetResponder([](const std::vector<std::uint8_t> &request) {
            return RequestCommand(request) == CMD_ERASE ? ReplyWithText(0, "erased") : ReplyWithText(9, "stale");
        });
        EXPECT_EQ(FlashErase(handle_, &message_), 0);
        EXPECT_STREQ(message_, "erased");
    }
};

// ---- uploads -------------------------------------------------------------------

struct UploadCase {
    const char *name;
    unsigned window;
    std::size_t size;
    int refused_chunk;       // -1: every chunk accepted
    // With a refusal at chunk k this is k plus the window, but no more than the file has chunks.
    std::size_t chunks_sent;  // WRITE_FILE frames that go out
};

void PrintTo(const UploadCase &c, std::ostream *os) { *os << c.name; }

class WindowedUpload : public TransferWindow, public testing::WithParamInterface<UploadCase> {};

TEST_P(WindowedUpload, SendsTheStopAndWaitFramesAndStopsAtTheRefusedChunk) {
    const UploadCase &c = GetParam();
    const std::vector<std::uint8_t> data = TestBytes(c.size, 5);
    WriteWholeFile(kName, AsString(data));
    // Rounds up: 20 * 1024 + 5 bytes make 21 chunks, the last of 5 bytes.
    const std::size_t chunks = (c.size + 1023) / 1024;
    // Queued replies are used in order, so the answer to CREATE_FILE has to go in ahead of the
    // chunk answers.
    programmer_.Push(Reply(0));  // CREATE_FILE
    for (std::size_t i = 0; i < c.chunks_sent; ++i)  // the queue answers the chunks that go out
        programmer_.Push(static_cast<int>(i) == c.refused_chunk
                             ? ReplyWithText(6, "chunk " + std::to_string(i) + " out of sequence")
                             : ReplyWithText(0, "chunk " + std::to_string(i) + " stored"));
    VardexSetTransferWindow(handle_, c.window);

    const int result = SendFile(handle_, kName.c_str(), &message_);

    std::vector<std::string> expected = {CreateFileHex(kName, 0, static_cast<std::uint32_t>(c.size))};
    const std::vector<std::string> all_chunks = ChunkFramesHex(data);
    expected.insert(expected.end(), all_chunks.begin(), all_chunks.begin() + static_cast<long>(c.chunks_sent));
    // The window may change when a frame leaves, but not its bytes or its place in the order.
    EXPECT_EQ(SentFrames(), expected);
    // The refused chunk's number is also the count of chunks accepted before it: a refusal at
    // chunk 3 leaves 0, 1 and 2, hence three progress calls. Chunks sent behind it do not count,
    // even though their replies say stored.
    const std::size_t accepted = c.refused_chunk < 0 ? chunks : static_cast<std::size_t>(c.refused_chunk);
    Progress progress;
    // The running count is capped at the file size: 3000 bytes report 1024, 2048 and 3000.
    for (std::size_t i = 1; i <= accepted; ++i) progress.emplace_back(std::min(i * 1024, c.size), c.size);
    EXPECT_EQ(progress_.calls, progress);
    // The reply whose text must remain in the message. With window 4 and a refusal at chunk 1, the
    // replies to chunks 2 to 4 are still read afterwards, and they must not replace the refusal's
    // text.
    const std::size_t last = c.refused_chunk < 0 ? chunks - 1 : accepted;
    EXPECT_EQ(result, c.refused_chunk < 0 ? 0 : 6);
    // The pointer has left the fixture's sentinel and refers to the session's own buffer, not to a
    // copy.
    EXPECT_EQ(message_, handle_->session().message_buffer());
    EXPECT_STREQ(message_, ("chunk " + std::to_string(last) + (c.refused_chunk < 0 ? " stored" : " out of sequence"))
                               .c_str());
    ExpectNextCallStartsClean();
}

// Window 16 with a refusal at chunk 3 sends chunks 0 to 18, so 19 frames. A refusal at chunk 19
// with window 4 would reach chunk 22, but the file ends at 19, so 20 go out. Window 0 acts as 1,
// and 1000 as 64.
INSTANTIATE_TEST_SUITE_P(
    Cases, WindowedUpload,
    testing::Values(UploadCase{"Window1", 1, 20 * 1024 + 5, -1, 21}, UploadCase{"Window4", 4, 20 * 1024 + 5, -1, 21},
                    UploadCase{"Window16", 16, 20 * 1024 + 5, -1, 21},
                    UploadCase{"WindowLargerThanTheFile", 16, 3000, -1, 3},
                    UploadCase{"Window1RefusedAtChunk1", 1, 20 * 1024, 1, 2},
                    // Chunk k's refusal is read after k top-ups: chunks 0 .. k + window - 1 are out.
                    UploadCase{"Window4RefusedAtChunk1", 4, 20 * 1024, 1, 5},
                    UploadCase{"Window16RefusedAtChunk3", 16, 20 * 1024, 3, 19},
                    UploadCase{"Window4RefusedAtTheLastChunk", 4, 20 * 1024, 19, 20},
                    UploadCase{"Window0IsStopAndWait", 0, 20 * 1024, 0, 1},
                    UploadCase{"WindowOver64Is64", 1000, 100 * 1024, 0, 64}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- downloads -----------------------------------------------------------------

struct DownloadCase {
    const char *name;
    unsigned window;
    std::size_t size;         // the programmer's file
    int refused_chunk;        // -1: none
    std::size_t requests;     // READ_FILE frames that go out
    // A refusal at chunk k keeps the k whole chunks before it; otherwise the whole file is kept.
    std::size_t bytes_kept;   // in the host file afterwards
};

void PrintTo(const DownloadCase &c, std::ostream *os) { *os << c.name; }

class WindowedDownload : public TransferWindow, public testing::WithParamInterface<DownloadCase> {};

TEST_P(WindowedDownload, AsksInOrderAndTakesOffTheRepliesPastTheEnd) {
    const DownloadCase &c = GetParam();
    const std::vector<std::uint8_t> content = TestBytes(c.size, 6);
    // Answers are computed from the chunk number, so requests past the end get empty chunks
    // without being queued one by one. The lambda refers to locals of this test;
    // ExpectNextCallStartsClean replaces it before they go away.
    programmer_.SetResponder([&](const std::vector<std::uint8_t> &request) {
        const int chunk = RequestedChunk(request);
        return chunk == c.refused_chunk ? ReplyWithText(3, "no such file", 4) : FileChunkReply(content, chunk);
    });
    VardexSetTransferWindow(handle_, c.window);

    const int result = vardex::files::DownloadFile(handle_->session(), kName.c_str(), &message_);

    std::vector<std::string> expected;
    // Numbers run on without a gap, including requests sent past the end before the short chunk
    // was seen.
    for (std::size_t i = 0; i < c.requests; ++i) expected.push_back(ReadFileRequestHex(static_cast<std::uint16_t>(i), kName));
    EXPECT_EQ(SentFrames(), expected);
    EXPECT_EQ(ReadWholeFile(kName), AsString(content).substr(0, c.bytes_kept));
    Progress progress;
    // A chunk shorter than 1024 bytes ends the download, and its reply counts too: 5000 bytes use
    // 5 replies, 3072 use 4 with the last one empty, and an empty file uses 1.
    const std::size_t replies_used = c.refused_chunk < 0 ? c.size / 1024 + 1 : static_cast<std::size_t>(c.refused_chunk);
    // The total is reported as 0 throughout a download. An empty final chunk repeats the count:
    // 3072 bytes give 1024, 2048, 3072 and 3072 again.
    for (std::size_t i = 1; i <= replies_used; ++i) progress.emplace_back(std::min(i * 1024, c.size), 0);
    EXPECT_EQ(progress_.calls, progress);
    if (c.refused_chunk < 0) {
        EXPECT_EQ(result, 0);
        EXPECT_STREQ(handle_->session().message_buffer(), "\r\n");
    } else {
        EXPECT_EQ(result, 3);
        EXPECT_STREQ(message_, "no such file");
    }
    ExpectNextCallStartsClean();
}

// Requests come to the number of the ending or refused chunk plus the window: 20 * 1024 + 7 bytes
// end at chunk 20, so window 16 sends 36, and an empty file with window 4 sends 4. Nothing caps
// this at the file size, because the download learns the end only from a short chunk.
INSTANTIATE_TEST_SUITE_P(
    Cases, WindowedDownload,
    testing::Values(
        DownloadCase{"Window1", 1, 5000, -1, 5, 5000},
        // The short chunk 4 is read after 4 top-ups: requests 0 .. 4 + window - 1 are out.
        DownloadCase{"Window4ShortFinalChunk", 4, 5000, -1, 8, 5000},
        DownloadCase{"Window16ShortFinalChunk", 16, 20 * 1024 + 7, -1, 36, 20 * 1024 + 7},
        DownloadCase{"Window16WholeChunksEndWithAnEmptyOne", 16, 3 * 1024, -1, 19, 3 * 1024},
        DownloadCase{"Window4EmptyFile", 4, 0, -1, 4, 0},
        DownloadCase{"Window1RefusedAtChunk1", 1, 5000, 1, 2, 1024},
        DownloadCase{"Window4RefusedAtChunk1", 4, 20 * 1024, 1, 5, 1024},
        DownloadCase{"Window16RefusedAtChunk2", 16, 20 * 1024, 2, 18, 2048}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- against vardex-sim across a link with latency ---------------------------------

// The simulator reads the frames of a window from its stream and answers each
// in order; the bytes come back exactly.
TEST(TransferWindowSim, UploadAndReadBackAcrossALinkWithLatency) {
    ScratchDirectory scratch;
    vardex::sim::Options options;
    // The delay lets requests pile up ahead of their replies, which an immediate answer might
    // never show.
    options.latency_ms = 0.2;
    auto sim = StartSim(options);
    CProgClient *handle = nullptr;
    ASSERT_EQ(OpenDevice(&handle, sim->address().c_str()), 0);
    VardexSetTransferWindow(handle, 16);
    // The 3 odd bytes make the last piece a short one.
    const std::vector<std::uint8_t> image = TestBytes(100 * 1024 + 3, 7);
    char *message = nullptr;
    // The erase comes before the write and covers more than the image: 104 KiB against 102403
    // bytes.
    ASSERT_EQ(FlashErase2(handle, 0, 104 * 1024, 0, &message), 0) << message;
    ASSERT_EQ(FlashWriteMEM(handle, 0, static_cast<int>(image.size()), 1 << 20,
                            reinterpret_cast<const char *>(image.data()), &message),
              0)
        << message;
    std::vector<char> back(image.size());
    // A successful read returns the byte count, where the erase and the write return 0.
    EXPECT_EQ(FlashReadToMem(handle, back.data(), 0, static_cast<int>(back.size()), &message),
              static_cast<int>(back.size()));
    EXPECT_EQ(std::string(back.begin(), back.end()), AsString(image));
    CloseDevice(&handle);
}

}  // namespace
