// The one frame reader the session and the simulated programmer cut their
// byte streams with: whatever the receives' sizes, the same frames come out,
// and a stream that lost its boundaries stays failed.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "protocol/frame.h"
#include "protocol/frame_reader.h"

namespace {

namespace protocol = vardex::protocol;
using Reader = protocol::FrameReader;
using Bytes = std::vector<std::uint8_t>;

// Builds byte streams out of complete frames, pushes them through a FrameReader in pieces, and
// compares what comes out with what went in. Bytes enter either by Space, copy and Commit, as in
// CutInPieces, or by Feed; Next then hands out frames until it reports NeedMore or a failure. Most
// checks go through Take, which also holds Ready to its promise. The reader keeps its state
// between calls, so a partial frame or a failure carries over to the next Take until more bytes or
// Clear change it.
Bytes Frame(std::uint16_t status, std::size_t payload_size) {
    return protocol::MakeFrame(9, status, Bytes(payload_size, static_cast<std::uint8_t>(status)));
}

// Next(), checking that Ready() foretold whether it would need more bytes.
Reader::Result Take(Reader &reader) {
    // Ready has to be asked first: Next takes the frame off the stream, so a later Ready would
    // speak of the following one.
    const bool ready = reader.Ready();
    const Reader::Result r = reader.Next();
    EXPECT_EQ(ready, r.status != Reader::Status::NeedMore);
    return r;
}

// Feeds `stream` in pieces of `piece` bytes (Space/Commit as a receive does)
// and takes every frame as soon as it is whole: their statuses.
std::vector<int> CutInPieces(Reader &reader, const Bytes &stream, std::size_t piece) {
    std::vector<int> statuses;
    for (std::size_t at = 0; at < stream.size();) {
        const Reader::Room room = reader.Space();
        // The room can be smaller than the piece while the start of an unfinished frame is still
        // held, so the copy is bounded by it too.
        const std::size_t n = std::min({piece, stream.size() - at, room.size});
        std::copy(stream.begin() + static_cast<std::ptrdiff_t>(at), stream.begin() + static_cast<std::ptrdiff_t>(at + n),
                  room.data);
        reader.Commit(n);
        at += n;
        // One piece can complete several frames: the first 4096 bytes of the stream below hold
        // frames of 12, 13 and 1038 bytes and 3033 bytes of the fourth. Draining them all here
        // keeps room for the next piece; a failure also ends the loop and shows up as missing
        // statuses.
        for (Reader::Result r = Take(reader); r.status == Reader::Status::Frame; r = Take(reader)) {
            EXPECT_EQ(protocol::GetBe16(r.frame + 2), r.length);
            statuses.push_back(protocol::ReadHeader(r.frame).status);
        }
    }
    return statuses;
}

TEST(FrameReader, CutsTheSameFramesWhateverTheReceiveSizes) {
    Bytes stream;
    // With 12 bytes of overhead the frames are 12, 13, 1038, 4096, 8192 and 15 bytes long, from
    // the smallest allowed to one that fills the receive buffer.
    const std::vector<std::size_t> payloads = {0, 1, 1024 + 2, 4084, 8180, 3};
    std::vector<int> expected;
    for (std::size_t i = 0; i < payloads.size(); ++i) {
        const Bytes frame = Frame(static_cast<std::uint16_t>(i + 1), payloads[i]);
        stream.insert(stream.end(), frame.begin(), frame.end());
        expected.push_back(static_cast<int>(i + 1));
    }
    for (std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{8}, std::size_t{13}, std::size_t{4096},
                              std::size_t{8192}}) {
        Reader reader;
        EXPECT_EQ(CutInPieces(reader, stream, piece), expected) << "pieces of " << piece;
        EXPECT_EQ(reader.Buffered(), 0u);
        EXPECT_EQ(reader.Next().status, Reader::Status::NeedMore);
    }
}

TEST(FrameReader, KeepsWhatFollowsAFrameForTheNextOne) {
    Reader reader;
    const Bytes first = Frame(1, 4), second = Frame(2, 6);
    Bytes both = first;
    both.insert(both.end(), second.begin(), second.begin() + 5);  // the next frame's first 5 bytes
    reader.Feed(both.data(), both.size());
    EXPECT_EQ(Take(reader).status, Reader::Status::Frame);
    EXPECT_EQ(reader.Buffered(), 5u);
    // The five bytes already announce a length of 18, but 13 are still to come.
    EXPECT_EQ(Take(reader).status, Reader::Status::NeedMore);
    reader.Feed(second.data() + 5, second.size() - 5);
    const Reader::Result r = Take(reader);
    ASSERT_EQ(r.status, Reader::Status::Frame);
    EXPECT_EQ(Bytes(r.frame, r.frame + r.length), second);
}

TEST(FrameReader, ALostBoundaryFailsTheStreamUntilCleared) {
    struct Case {
        const char *name;
        protocol::FrameLimits limits;
        Bytes start;
        Reader::Status status;
        std::size_t length;
    };
    const protocol::FrameLimits requests{protocol::kOverhead, protocol::kRequestCapacity, true};
    const Case cases[] = {
        {"length below 12", {}, {0xFF, 0xFF, 0x00, 0x0B}, Reader::Status::BadLength, 11},
        {"length above the buffer", {}, {0xFF, 0xFF, 0x20, 0x01}, Reader::Status::BadLength, 8193},
        {"length above a request", requests, {0xFF, 0xFF, 0x10, 0x01}, Reader::Status::BadLength, 4097},
        {"no sync word where it is asked for", requests, {0xFF, 0xFE, 0x00, 0x0C}, Reader::Status::BadSync, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Reader reader(c.limits);
        reader.Feed(c.start.data(), 2);
        // Two bytes settle the sync word, while the length in bytes 2-3 is still unknown.
        EXPECT_EQ(Take(reader).status, c.status == Reader::Status::BadSync ? c.status : Reader::Status::NeedMore);
        reader.Feed(c.start.data() + 2, c.start.size() - 2);
        EXPECT_EQ(Take(reader).status, c.status);
        // Asking again repeats the failure with the refused length; a bad sync reports 0 although
        // the header says 12.
        EXPECT_EQ(Take(reader).length, c.length);
        const Bytes good = Frame(0, 0);
        reader.Feed(good.data(), good.size());
        EXPECT_EQ(Take(reader).status, c.status) << "a failed stream stays failed";
        reader.Clear();
        reader.Feed(good.data(), good.size());
        EXPECT_EQ(Take(reader).status, Reader::Status::Frame);
    }
    // Without the sync check the reply's first bytes are not looked at.
    Reader replies;
    Bytes frame = Frame(0, 0);
    frame[0] = 0x00;
    replies.Feed(frame.data(), frame.size());
    EXPECT_EQ(replies.Next().status, Reader::Status::Frame);
}

TEST(FrameReader, FeedTakesNoMoreThanTheBufferHolds) {
    Reader reader;
    const Bytes big(protocol::kReceiveCapacity + 100, 0xFF);
    // The return value is the count accepted, so a caller must offer the remaining 100 bytes again
    // later.
    EXPECT_EQ(reader.Feed(big.data(), big.size()), protocol::kReceiveCapacity);
    EXPECT_EQ(reader.Space().size, 0u);
    EXPECT_EQ(reader.Next().status, Reader::Status::BadLength);  // FF FF is 65535
}

}  // namespace
