// The exchange: one request frame out, one reply frame back.
#include <algorithm>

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
    std::size_t received = 0;
    std::size_t expected = kOverhead;
    while (received < expected) {
        const int room = static_cast<int>(kReceiveCapacity - received);
        const int count =
            transport_.Receive(exchange_timeout_us_, nullptr, reinterpret_cast<char *>(receive_) + received, room);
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
