#include "delayed_replies.h"

#include <utility>

#include "common/link_calls.h"

namespace vardex::sim {

namespace {

// Replies queued before the reader waits: bounds the memory a client that
// sends without reading can take.
constexpr std::size_t kMaxQueued = 4096;
// How long before a reply's due time the sender stops sleeping and spins: more
// than a timed wait's usual lateness with a 1 ns timer slack.
constexpr auto kSpinAhead = std::chrono::microseconds(150);

}  // namespace

DelayedReplies::DelayedReplies(Clock::duration delay, SendFn send, PauseFn pause)
    : delay_(delay), send_(std::move(send)), pause_(std::move(pause)) {
    if (delay_ > Clock::duration::zero()) sender_ = std::thread([this] { SendLoop(); });
}

DelayedReplies::~DelayedReplies() { Finish(); }

bool DelayedReplies::Post(Clock::time_point arrived, Frame frame) {
    if (!sender_.joinable()) {
        if (failed_) return false;
        at_once_.clear();
        at_once_.push_back(std::move(frame));
        failed_ = !send_(at_once_);
        return !failed_;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return queue_.size() < kMaxQueued || failed_; });
    if (failed_) return false;
    queue_.push_back({arrived + delay_, std::move(frame)});
    // The sender waits on this only for an empty queue; a later reply never
    // falls due before the one it waits for.
    if (queue_.size() == 1) changed_.notify_all();
    return true;
}

void DelayedReplies::Finish() {
    if (!sender_.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        finishing_ = true;
    }
    changed_.notify_all();
    sender_.join();
}

bool DelayedReplies::WaitUntil(Clock::time_point due) {
    const Clock::duration sleep = due - kSpinAhead - Clock::now();
    if (sleep > Clock::duration::zero() && !pause_(sleep)) return false;
    if (!pause_(Clock::duration::zero())) return false;
    while (Clock::now() < due) {
    }
    return true;
}

void DelayedReplies::SendLoop() {
    tools::UseFineTimerSlack();
    std::vector<Frame> batch;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return !queue_.empty() || finishing_; });
        if (queue_.empty()) return;
        const Clock::time_point due = queue_.front().due;
        lock.unlock();
        const bool waited = WaitUntil(due);
        lock.lock();
        bool sent = false;
        if (waited) {
            batch.clear();
            for (const Clock::time_point now = Clock::now(); !queue_.empty() && queue_.front().due <= now;
                 queue_.pop_front())
                batch.push_back(std::move(queue_.front().frame));
            changed_.notify_all();  // room for the reader
            lock.unlock();
            sent = send_(batch);
            lock.lock();
        }
        if (!sent) {
            failed_ = true;
            queue_.clear();
            changed_.notify_all();
            return;
        }
    }
}

}  // namespace vardex::sim
