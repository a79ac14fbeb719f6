// Serving one connection: cut the byte stream into frames, apply the fault
// triggers, run each frame through the model under the lock, send the reply
// (after the link's delay, when there is one).
#include <algorithm>
#include <cstring>

#include "delayed_replies.h"
#include "common/link_calls.h"
#include "protocol/frame.h"
#include "server.h"
#include "status.h"

namespace vardex::sim {

namespace net = vardex::net;
namespace protocol = vardex::protocol;

namespace {

std::uint16_t CommandOf(const std::uint8_t *data, std::size_t size) {
    return size >= 6 ? protocol::GetBe16(data + 4) : 0;
}

DelayedReplies::Clock::duration LinkDelay(const Options &options) {
    return std::chrono::duration_cast<DelayedReplies::Clock::duration>(
        std::chrono::duration<double, std::milli>(options.latency_ms));
}

}  // namespace

void Server::Serve(Connection &connection) {
    const net::Socket socket = connection.socket;
    const FaultPlan plan(options_);
    Session session;
    DelayedReplies replies(
        LinkDelay(options_),
        [this, socket](const std::vector<DelayedReplies::Frame> &frames) { return SendReplies(socket, frames); },
        [this](DelayedReplies::Clock::duration duration) { return Pause(duration); });
    // With a delay, each reply is due from the moment its request reached the
    // socket, not from when this thread woke to read it.
    const bool delayed = options_.latency_ms > 0;
    if (delayed) tools::StampArrivals(socket);
    std::vector<std::uint8_t> buffer(protocol::kReceiveCapacity);
    std::size_t filled = 0;
    long long frames = 0;
    bool open = !plan.CloseAtOnce();
    while (open && !stopping_) {
        auto arrived = DelayedReplies::Clock::now();
        const long n = delayed ? tools::ReceiveStamped(socket, buffer.data() + filled, buffer.size() - filled, &arrived)
                               : net::Receive(socket, buffer.data() + filled, buffer.size() - filled);
        if (n <= 0) break;
        if (!delayed) arrived = DelayedReplies::Clock::now();
        filled += static_cast<std::size_t>(n);
        std::size_t used = 0;
        while (open) {
            const std::uint8_t *data = buffer.data() + used;
            const std::size_t available = filled - used;
            // A stream that lost its frame boundaries cannot be trusted again: answer and close.
            if (available >= 2 && (data[0] != 0xFF || data[1] != 0xFF)) {
                replies.Post(arrived, BuildReply(CommandOf(data, available),
                                                 TextAnswer(kMalformed, "bad sync word, closing")));
                open = false;
                break;
            }
            const protocol::FrameCheck check =
                protocol::CheckFrame(data, available, protocol::kOverhead, protocol::kRequestCapacity);
            if (check.state == protocol::FrameState::NeedMore) break;
            if (check.state == protocol::FrameState::BadLength) {
                replies.Post(arrived,
                             BuildReply(CommandOf(data, available),
                                        TextAnswer(kMalformed, "frame length " + std::to_string(check.length) +
                                                                   " outside 12..4096, closing")));
                open = false;
                break;
            }
            open = ServeFrame(data, check.length, ++frames, arrived, session, plan, replies);
            used += check.length;
        }
        std::memmove(buffer.data(), buffer.data() + used, filled - used);
        filled -= used;
    }
    replies.Finish();
    net::Shutdown(socket);
    connection.finished = true;
}

bool Server::ServeFrame(const std::uint8_t *frame, std::size_t length, long long number,
                        std::chrono::steady_clock::time_point arrived, Session &session, const FaultPlan &plan,
                        DelayedReplies &replies) {
    const std::uint16_t command = CommandOf(frame, length);
    std::uint16_t injected = 0;
    const FaultPlan::Fate fate = plan.FateOf(number, &injected);
    if (fate == FaultPlan::Fate::Ignore) return true;
    Reply reply;
    if (fate == FaultPlan::Fate::Inject) {
        reply.frame = BuildReply(command, TextAnswer(injected, "injected status " + std::to_string(injected),
                                                     TextOffset(command)));
    } else {
        std::lock_guard<std::mutex> lock(model_mutex_);
        reply = model_->Handle(frame, length, session);
    }
    CountServed(command);
    // Device time and the configured delay pass outside the model lock.
    if (!Pause(reply.busy + std::chrono::milliseconds(options_.delay_ms))) return false;
    if (!replies.Post(arrived, std::move(reply.frame))) return false;
    return !plan.CloseAfter(number);
}

bool Server::SendReplies(net::Socket socket, const std::vector<std::vector<std::uint8_t>> &frames) {
    if (options_.split || frames.size() == 1) {
        for (const auto &frame : frames)
            if (!SendReply(socket, frame)) return false;
        return true;
    }
    thread_local std::vector<tools::Piece> pieces;
    pieces.clear();
    for (const auto &frame : frames) pieces.push_back({frame.data(), frame.size()});
    return tools::SendPieces(socket, pieces.data(), pieces.size());
}

bool Server::SendReply(net::Socket socket, const std::vector<std::uint8_t> &frame) {
    const std::size_t piece = options_.split ? options_.split : frame.size();
    for (std::size_t sent = 0; sent < frame.size(); sent += piece) {
        if (sent && !Pause(std::chrono::milliseconds(kSplitPauseMs))) return false;
        const std::size_t n = std::min(piece, frame.size() - sent);
        if (net::SendAll(socket, frame.data() + sent, n) != static_cast<long>(n)) return false;
    }
    return true;
}

}  // namespace vardex::sim
