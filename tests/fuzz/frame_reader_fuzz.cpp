// The one frame reader on any byte stream, fed in pieces of any size: it hands
// out exactly the frames a cut of the whole stream by announced length gives,
// in order, and fails where that cut finds a length outside the limits (or, for
// requests, a frame without its sync word), never earlier or later.
//
// Input: byte 0 picks the limits (replies, or requests with the sync check)
// and seeds the piece sizes; the rest is the stream.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "fuzz_check.h"
#include "protocol/frame.h"
#include "protocol/frame_reader.h"

namespace protocol = vardex::protocol;
using Reader = protocol::FrameReader;

namespace {

struct Cut {
    std::vector<std::vector<std::uint8_t>> frames;
    Reader::Status end = Reader::Status::NeedMore;  // NeedMore: the stream ends inside a frame, or cleanly
};

// The reference: walk the whole stream by announced lengths.
Cut CutWhole(const std::uint8_t *data, std::size_t size, const protocol::FrameLimits &limits) {
    Cut cut;
    for (std::size_t at = 0;;) {
        const std::uint8_t *p = data + at;
        const std::size_t left = size - at;
        if (limits.check_sync && left >= 2 && (p[0] != 0xFF || p[1] != 0xFF)) {
            cut.end = Reader::Status::BadSync;
            return cut;
        }
        const protocol::FrameCheck check = protocol::CheckFrame(p, left, limits.min_length, limits.max_length);
        if (check.state == protocol::FrameState::BadLength) {
            cut.end = Reader::Status::BadLength;
            return cut;
        }
        if (check.state == protocol::FrameState::NeedMore) return cut;
        cut.frames.emplace_back(p, p + check.length);
        at += check.length;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size == 0) return 0;
    const bool requests = data[0] & 1;
    const protocol::FrameLimits limits =
        requests ? protocol::FrameLimits{protocol::kOverhead, protocol::kRequestCapacity, true} : protocol::FrameLimits{};
    std::uint32_t seed = data[0] | 1u;
    const std::uint8_t *stream = data + 1;
    const std::size_t length = size - 1;
    const Cut whole = CutWhole(stream, length, limits);

    Reader reader(limits);
    Cut pieces;
    for (std::size_t at = 0; at < length && pieces.end == Reader::Status::NeedMore;) {
        seed = seed * 1103515245u + 12345u;  // piece sizes 1..4096
        const std::size_t piece = 1 + (seed >> 8) % 4096;
        at += reader.Feed(stream + at, std::min(piece, length - at));
        for (Reader::Result r = reader.Next();; r = reader.Next()) {
            if (r.status == Reader::Status::Frame) {
                FUZZ_CHECK(r.length >= limits.min_length && r.length <= limits.max_length);
                pieces.frames.emplace_back(r.frame, r.frame + r.length);
                continue;
            }
            pieces.end = r.status;
            break;
        }
    }
    FUZZ_CHECK(pieces.frames == whole.frames);
    FUZZ_CHECK(pieces.end == whole.end);
    return 0;
}
