// The exchange: one request frame out, one reply frame back.
#include <algorithm>
#include <chrono>

#include "session/session.h"

namespace vardex::session {

using protocol::kHeaderSize;
using protocol::kOverhead;
using protocol::kReceiveCapacity;

Reply Session::DecodeBuffer(const std::uint8_t *request, std::size_t length) {
    Reply failed;
    // An encoder that could not fit its payload hands over 0 bytes: nothing is sent.
    if (!request || length == 0) return failed;
    if (transport_.Send(reinterpret_cast<const char *>(request), static_cast<int>(length), 0) == -1) return failed;

    // The reply is collected from the start of the receive buffer until its
    // announced length is there; a length the buffer cannot hold ends it.
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(reply_timeout_ms_);
    std::size_t received = 0;
    std::size_t expected = kOverhead;
    while (received < expected) {
        long long wait_us = kExchangeTimeoutUs;
        if (reply_timeout_ms_ != 0) {
            wait_us = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now()).count();
            if (wait_us <= 0) return failed;
        }
        const int room = static_cast<int>(kReceiveCapacity - received);
        const int count =
            transport_.Receive(wait_us, nullptr, reinterpret_cast<char *>(receive_) + received, room);
        if (count <= 0) return failed;
        received += static_cast<std::size_t>(count);
        if (received > kHeaderSize) {
            expected = protocol::GetBe16(receive_ + 2);
            if (expected < kOverhead || expected > kReceiveCapacity) return failed;
        }
    }

    // Bytes beyond the frame within the last receive are ignored.
    const protocol::FrameHeader header = protocol::ReadHeader(receive_);
    Reply reply;
    reply.status = header.status;
    reply.frame_length = header.length;
    reply.payload = protocol::PayloadOf(receive_);
    reply.payload_size = std::min(protocol::PayloadLength(header.length), protocol::kReplyAreaSize);
    return reply;
}

}  // namespace vardex::session
