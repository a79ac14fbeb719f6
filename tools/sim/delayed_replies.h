// A connection's replies on a link with a one-way delay: each reply leaves
// `delay` after its request arrived (within a few µs on a quiet machine), in the
// order the requests came, while the connection goes on reading and handling the
// frames behind it. Replies that are due together leave in one send.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vardex::sim {

class DelayedReplies {
public:
    using Clock = std::chrono::steady_clock;
    using Frame = std::vector<std::uint8_t>;
    // Sends whole replies back to back, in order; false when the connection is gone.
    using SendFn = std::function<bool(const std::vector<Frame> &)>;
    // Waits the duration unless the server stops meanwhile; false when it stops.
    using PauseFn = std::function<bool(Clock::duration)>;

    // A zero delay sends each reply at once on the caller's thread; otherwise a
    // sender thread of this connection sends them.
    DelayedReplies(Clock::duration delay, SendFn send, PauseFn pause);
    ~DelayedReplies();  // Finish()
    DelayedReplies(const DelayedReplies &) = delete;
    DelayedReplies &operator=(const DelayedReplies &) = delete;

    // Queues the reply to a request that arrived at `arrived`; false once a
    // send has failed (the connection should stop reading).
    bool Post(Clock::time_point arrived, Frame frame);
    // Sends every queued reply (unless the server stops) and ends the sender.
    void Finish();

private:
    struct Pending {
        Clock::time_point due;
        Frame frame;
    };
    void SendLoop();
    // Waits until `due`: the server's pause up to shortly before, then a spin,
    // since a sleeping thread wakes tens of µs late. false when the server stops.
    bool WaitUntil(Clock::time_point due);

    const Clock::duration delay_;
    const SendFn send_;
    const PauseFn pause_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Pending> queue_;
    bool finishing_ = false;
    bool failed_ = false;
    std::vector<Frame> at_once_;  // a zero delay's one reply, its storage kept
    std::thread sender_;
};

}  // namespace vardex::sim
