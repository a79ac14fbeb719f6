// The exchange: one request frame out, one reply frame back; and the same two
// halves apart, for transfers that keep several requests in flight.
#include <algorithm>
#include <chrono>
#include <cstring>

#include "session/session.h"

namespace vardex::session {

using protocol::kHeaderSize;
using protocol::kOverhead;
using protocol::kReceiveCapacity;

Reply Session::DecodeBuffer(const std::uint8_t *request, std::size_t length) {
    // Each reply is collected from the first byte of the receive buffer, and
    // bytes behind it are ignored.
    carried_ = 0;
    if (!SendRequest(request, length)) return Reply{};
    const Reply reply = CollectReply(0);
    carried_ = 0;
    return reply;
}

bool Session::SendRequest(const std::uint8_t *request, std::size_t length) {
    // An encoder that could not fit its payload hands over 0 bytes: nothing is sent.
    if (!request || length == 0) return false;
    return transport_.Send(reinterpret_cast<const char *>(request), static_cast<int>(length), 0) != -1;
}

Reply Session::NextReply(bool more_awaited) {
    const std::size_t carried = carried_;
    if (carried > 0 && carried_from_ > 0) std::memmove(receive_, receive_ + carried_from_, carried);
    carried_ = 0;
    Reply reply = CollectReply(carried);
    if (!more_awaited) carried_ = 0;
    return reply;
}

void Session::DiscardReplies(std::size_t count) {
    for (std::size_t i = 0; i < count; ++i)
        if (NextReply(i + 1 < count).frame_length == 0) break;
}

void Session::SetTransferWindow(unsigned frames) {
    transfer_window_ = std::clamp(frames, 1u, kMaxTransferWindow);
}

Reply Session::CollectReply(std::size_t carried) {
    Reply failed;
    // The reply is collected until its announced length is there; a length the
    // buffer cannot hold ends it. A bound set for the whole reply counts from here.
    using Clock = std::chrono::steady_clock;
    Clock::time_point deadline{};
    if (reply_timeout_ms_ != 0) deadline = Clock::now() + std::chrono::milliseconds(reply_timeout_ms_);
    std::size_t received = carried;
    std::size_t expected = kOverhead;
    for (;;) {
        if (received > kHeaderSize) {
            expected = protocol::GetBe16(receive_ + 2);
            if (expected < kOverhead || expected > kReceiveCapacity) return failed;
        }
        if (received >= expected) break;
        long long wait_us = kExchangeTimeoutUs;
        if (reply_timeout_ms_ != 0) {
            wait_us = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now()).count();
            if (wait_us <= 0) return failed;
        }
        const int room = static_cast<int>(kReceiveCapacity - received);
        const int count = transport_.Receive(wait_us, nullptr, reinterpret_cast<char *>(receive_) + received, room);
        if (count <= 0) return failed;
        received += static_cast<std::size_t>(count);
    }

    // Bytes beyond the frame belong to a later reply; DecodeBuffer ignores them.
    carried_from_ = expected;
    carried_ = received - expected;
    const protocol::FrameHeader header = protocol::ReadHeader(receive_);
    Reply reply;
    reply.status = header.status;
    reply.frame_length = header.length;
    reply.payload = protocol::PayloadOf(receive_);
    reply.payload_size = std::min(protocol::PayloadLength(header.length), protocol::kReplyAreaSize);
    return reply;
}

}  // namespace vardex::session
