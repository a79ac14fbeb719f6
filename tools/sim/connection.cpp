// Serving one connection: cut the byte stream into frames, apply the fault
// triggers, run each frame through the model under the lock, send the reply
// (after the link's delay, when there is one).
#include <algorithm>
#include <cstring>

#include "common/link_calls.h"
#include "delayed_replies.h"
#include "protocol/frame.h"
#include "protocol/frame_reader.h"
#include "reply.h"
#include "server.h"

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
    // Requests are at most 4096 bytes and must keep their sync word.
    protocol::FrameReader reader(protocol::FrameLimits{protocol::kOverhead, protocol::kRequestCapacity, true});
    long long frames = 0;
    bool open = !plan.CloseAtOnce();
    while (open && !stopping_) {
        const protocol::FrameReader::Room room = reader.Space();
        auto arrived = DelayedReplies::Clock::now();
        const long n = delayed ? tools::ReceiveStamped(socket, room.data, room.size, &arrived)
                               : net::Receive(socket, room.data, room.size);
        if (n <= 0) break;
        if (!delayed) arrived = DelayedReplies::Clock::now();
        reader.Commit(static_cast<std::size_t>(n));
        while (open) {
            const protocol::FrameReader::Result next = reader.Next();
            if (next.status == protocol::FrameReader::Status::NeedMore) break;
            if (next.status == protocol::FrameReader::Status::Frame) {
                open = ServeFrame(next.frame, next.length, ++frames, arrived, session, plan, replies);
                continue;
            }
            // A stream that lost its frame boundaries cannot be trusted again: answer and close.
            const std::string why = next.status == protocol::FrameReader::Status::BadSync
                                        ? "bad sync word, closing"
                                        : "frame length " + std::to_string(next.length) + " outside 12..4096, closing";
            replies.Post(arrived, BuildReply(CommandOf(reader.Unread(), reader.Buffered()), TextAnswer(kMalformed, why)));
            open = false;
        }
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
