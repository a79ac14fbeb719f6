// The exchange: one request frame out, one reply frame back; and the same two
// halves apart, for transfers that keep several requests in flight.
#include <algorithm>

#include "session/session.h"

namespace vardex::session {

Reply Session::DecodeBuffer(const std::uint8_t *request, std::size_t length) {
    // Each reply is collected from the first byte of the receive buffer, and
    // bytes behind it are ignored.
    reader_.Clear();
    const Deadline deadline = ExchangeDeadline();
    if (!SendRequest(request, length, deadline)) return Reply{};
    const Reply reply = CollectReply(deadline);
    reader_.Clear();
    return reply;
}

Session::Deadline Session::ExchangeDeadline() const {
    return exchange_timeout_ms_ != 0 ? Deadline::InMs(exchange_timeout_ms_) : Deadline::Never();
}

bool Session::SendRequest(const std::uint8_t *request, std::size_t length) {
    return SendRequest(request, length, ExchangeDeadline());
}

bool Session::SendRequest(const std::uint8_t *request, std::size_t length, const Deadline &deadline) {
    // An encoder that could not fit its payload hands over 0 bytes: nothing is sent.
    if (!request || length == 0) return false;
    const Deadline send_by = deadline.Sooner(Deadline::In(kDefaultWait));
    return transport_.Send(reinterpret_cast<const char *>(request), static_cast<int>(length), 0, send_by) != -1;
}

Reply Session::NextReply(bool more_awaited) {
    Reply reply = CollectReply(ExchangeDeadline());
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

Reply Session::CollectReply(const Deadline &exchange) {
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
        // Without a time-out set, each wait for bytes may last the default.
        const Deadline wait = exchange.Limited() ? exchange : Deadline::In(kDefaultWait);
        if (wait.Passed()) return Reply{};
        const protocol::FrameReader::Room room = reader_.Space();
        const int count = transport_.Receive(wait, nullptr, reinterpret_cast<char *>(room.data),
                                             static_cast<int>(room.size));
        if (count <= 0) return Reply{};
        reader_.Commit(static_cast<std::size_t>(count));
    }
}

}  // namespace vardex::session
