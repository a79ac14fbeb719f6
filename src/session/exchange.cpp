// The exchange: one request frame out, one reply frame back; and the same two
// halves apart, for transfers that keep several requests in flight.
#include <algorithm>
#include <chrono>

#include "session/session.h"

namespace vardex::session {

Reply Session::DecodeBuffer(const std::uint8_t *request, std::size_t length) {
    // Each reply is collected from the first byte of the receive buffer, and
    // bytes behind it are ignored.
    reader_.Clear();
    if (!SendRequest(request, length)) return Reply{};
    const Reply reply = CollectReply();
    reader_.Clear();
    return reply;
}

bool Session::SendRequest(const std::uint8_t *request, std::size_t length) {
    // An encoder that could not fit its payload hands over 0 bytes: nothing is sent.
    if (!request || length == 0) return false;
    return transport_.Send(reinterpret_cast<const char *>(request), static_cast<int>(length), 0) != -1;
}

Reply Session::NextReply(bool more_awaited) {
    Reply reply = CollectReply();
    if (!more_awaited) reader_.Clear();
    return reply;
}

void Session::DiscardReplies(std::size_t count) {
    for (std::size_t i = 0; i < count; ++i)
        if (NextReply(i + 1 < count).frame_length == 0) break;
}

void Session::SetTransferWindow(unsigned frames) {
    transfer_window_ = std::clamp(frames, 1u, kMaxTransferWindow);
}

Reply Session::CollectReply() {
    // A bound set for the whole reply counts from here.
    using Clock = std::chrono::steady_clock;
    Clock::time_point deadline{};
    if (reply_timeout_ms_ != 0) deadline = Clock::now() + std::chrono::milliseconds(reply_timeout_ms_);
    for (;;) {
        const protocol::FrameReader::Result next = reader_.Next();
        if (next.status == protocol::FrameReader::Status::Frame) {
            const protocol::FrameHeader header = protocol::ReadHeader(next.frame);
            Reply reply;
            reply.status = header.status;
            reply.frame_length = header.length;
            reply.payload = protocol::PayloadOf(next.frame);
            reply.payload_size = std::min(protocol::PayloadLength(header.length), protocol::kReplyAreaSize);
            return reply;
        }
        if (next.status != protocol::FrameReader::Status::NeedMore) return Reply{};
        long long wait_us = kExchangeTimeoutUs;
        if (reply_timeout_ms_ != 0) {
            wait_us = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now()).count();
            if (wait_us <= 0) return Reply{};
        }
        const protocol::FrameReader::Room room = reader_.Space();
        const int count = transport_.Receive(wait_us, nullptr, reinterpret_cast<char *>(room.data),
                                             static_cast<int>(room.size));
        if (count <= 0) return Reply{};
        reader_.Commit(static_cast<std::size_t>(count));
    }
}

}  // namespace vardex::session
