// The exchange: one request frame out, one reply frame back; and the same two
// halves apart, for transfers that keep several requests in flight.
#include <algorithm>

#include "session/session.h"

namespace vardex::session {

Reply Session::DecodeBuffer(const std::uint8_t *request, std::size_t length) {
    const Deadline deadline = ExchangeDeadline();
    if (!SendRequests(request, length, 1, deadline)) return Reply{};
    return CollectReply(deadline);
}

Session::Deadline Session::ExchangeDeadline() const {
    return exchange_timeout_ms_ != 0 ? Deadline::InMs(exchange_timeout_ms_) : Deadline::Never();
}

bool Session::SendRequests(const std::uint8_t *requests, std::size_t length, std::size_t count) {
    return SendRequests(requests, length, count, ExchangeDeadline());
}

bool Session::SendRequests(const std::uint8_t *requests, std::size_t length, std::size_t count,
                           const Deadline &deadline) {
    // An encoder that could not fit its payload hands over 0 bytes: nothing is sent.
    if (!requests || length == 0 || count == 0) return false;
    if (awaited_ == 0 && !PrepareForRequest()) return false;
    const Deadline send_by = deadline.Sooner(Deadline::In(kDefaultWait));
    if (transport_.Send(reinterpret_cast<const char *>(requests), static_cast<int>(length), 0, send_by) == -1) {
        FailExchange();
        return false;
    }
    // A transfer keeps at most the window in flight; a caller that sends more
    // loses only the round-trip measure of the oldest.
    last_sent_ = Deadline::Clock::now();
    for (std::size_t i = 0; i < count; ++i) sent_at_[(sent_first_ + awaited_ + i) % sent_at_.size()] = last_sent_;
    awaited_ += count;
    if (awaited_ > 1) windowed_ = true;
    return true;
}

Reply Session::NextReply(bool) { return CollectReply(ExchangeDeadline()); }

bool Session::DiscardReplies(std::size_t count) {
    for (std::size_t i = 0; i < count; ++i)
        if (NextReply(i + 1 < count).frame_length == 0) return false;
    return true;
}

void Session::SetTransferWindow(unsigned frames) {
    transfer_window_ = std::clamp(frames, 1u, kMaxTransferWindow);
    // A window's replies come back to back: each receive may take all the
    // buffer holds. One at a time, a receive asks for 4096 bytes.
    transport_.SetReceiveSize(transfer_window_ > 1 ? protocol::kReceiveCapacity : 4096);
}

Reply Session::CollectReply(const Deadline &exchange) {
    if (awaited_ == 0) return Reply{};  // nothing asked: a failed exchange took the rest
    for (;;) {
        const protocol::FrameReader::Result next = reader_.Next();
        if (next.status == protocol::FrameReader::Status::Frame) {
            if (windowed_) {
                const auto took = Deadline::Clock::now() - sent_at_[sent_first_];
                if (took > slowest_reply_) slowest_reply_ = took;
            }
            sent_first_ = (sent_first_ + 1) % sent_at_.size();
            --awaited_;
            if (awaited_ == 0 && windowed_ && !CheckNothingMoreCame()) return Reply{};
            const protocol::FrameHeader header = protocol::ReadHeader(next.frame);
            Reply reply;
            reply.status = header.status;
            reply.frame_length = header.length;
            reply.payload = protocol::PayloadOf(next.frame);
            reply.payload_size = std::min(protocol::PayloadLength(header.length), protocol::kReplyAreaSize);
            return reply;
        }
        if (next.status != protocol::FrameReader::Status::NeedMore) break;
        // Without a time-out set, each wait for bytes may last the default.
        const Deadline wait = exchange.Limited() ? exchange : Deadline::In(kDefaultWait);
        if (wait.Passed()) break;
        const protocol::FrameReader::Room room = reader_.Space();
        const int count = transport_.Receive(wait, nullptr, reinterpret_cast<char *>(room.data),
                                             static_cast<int>(room.size));
        if (count <= 0) break;
        reader_.Commit(static_cast<std::size_t>(count));
    }
    FailExchange();
    return Reply{};
}

}  // namespace vardex::session
