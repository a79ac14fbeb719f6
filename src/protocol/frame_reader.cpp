/*
 * Keeps received bytes between begin_ and end_ and cuts frames from the front. Space() moves what
 * is left to the start of the buffer, Commit() or Feed() extends the end, and Next() steps begin_
 * past a frame without moving its bytes. The first framing failure Next() meets is stored and ends
 * the cutting until Clear().
 */
#include "protocol/frame_reader.h"

#include <algorithm>
#include <cstring>

namespace vardex::protocol {

FrameReader::FrameReader(FrameLimits limits) : limits_(limits) {
    // A limit above the 8192-byte buffer would accept lengths that can never be completed, leaving
    // the stream at NeedMore for good.
    limits_.max_length = std::min(limits_.max_length, buffer_.size());
}

FrameReader::Room FrameReader::Space() {
    if (begin_ > 0) {
        // memmove, since the two ranges can overlap. begin_ 20 and end_ 50 become 0 and 30,
        // leaving 8162 bytes of room.
        std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
    }
    return {buffer_.data() + end_, buffer_.size() - end_};
}

void FrameReader::Commit(std::size_t count) { end_ = std::min(end_ + count, buffer_.size()); }

std::size_t FrameReader::Feed(const std::uint8_t *data, std::size_t size) {
    const Room room = Space();
    const std::size_t taken = std::min(size, room.size);
    if (taken > 0) std::memcpy(room.data, data, taken);
    end_ += taken;
    return taken;
}

FrameReader::Result FrameReader::Next() {
    // NeedMore in failure_ stands for no failure.
    if (failure_.status != Status::NeedMore) return failure_;
    const std::uint8_t *data = buffer_.data() + begin_;
    const std::size_t size = end_ - begin_;
    if (limits_.check_sync && size >= 2 && (data[0] != 0xFF || data[1] != 0xFF)) {
        failure_ = {Status::BadSync, nullptr, 0};
        return failure_;
    }
    const FrameCheck check = CheckFrame(data, size, limits_.min_length, limits_.max_length);
    if (check.state == FrameState::BadLength) {
        failure_ = {Status::BadLength, nullptr, check.length};
        return failure_;
    }
    if (check.state == FrameState::NeedMore) return {};
    begin_ += check.length;
    return {Status::Frame, data, check.length};
}

// Repeats the tests of Next() in the same order without consuming or recording anything, so the
// two must be changed together.
bool FrameReader::Ready() const {
    if (failure_.status != Status::NeedMore) return true;
    const std::uint8_t *data = buffer_.data() + begin_;
    const std::size_t size = end_ - begin_;
    if (limits_.check_sync && size >= 2 && (data[0] != 0xFF || data[1] != 0xFF)) return true;
    return CheckFrame(data, size, limits_.min_length, limits_.max_length).state != FrameState::NeedMore;
}

void FrameReader::Clear() {
    begin_ = end_ = 0;
    failure_ = {};
}

}  // namespace vardex::protocol
