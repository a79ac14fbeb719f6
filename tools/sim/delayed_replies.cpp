#include "delayed_replies.h"

#include <utility>

namespace vardex::sim {

namespace {

// Replies queued before the reader waits: bounds the memory a client that
// sends without reading can take.
constexpr std::size_t kMaxQueued = 4096;

}  // namespace

DelayedReplies::DelayedReplies(Clock::duration delay, SendFn send, PauseFn pause)
    : delay_(delay), send_(std::move(send)), pause_(std::move(pause)) {
    if (delay_ > Clock::duration::zero()) sender_ = std::thread([this] { SendLoop(); });
}

DelayedReplies::~DelayedReplies() { Finish(); }

bool DelayedReplies::Post(Clock::time_point arrived, Frame frame) {
    if (!sender_.joinable()) {
        if (!failed_) failed_ = !send_(frame);
        return !failed_;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return queue_.size() < kMaxQueued || failed_; });
    if (failed_) return false;
    queue_.push_back({arrived + delay_, std::move(frame)});
    changed_.notify_all();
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

void DelayedReplies::SendLoop() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return !queue_.empty() || finishing_; });
        if (queue_.empty()) return;
        Pending next = std::move(queue_.front());
        queue_.pop_front();
        changed_.notify_all();  // room for the reader
        lock.unlock();
        const Clock::duration left = next.due - Clock::now();
        const bool sent = pause_(left > Clock::duration::zero() ? left : Clock::duration::zero()) &&
                          send_(next.frame);
        lock.lock();
        if (!sent) {
            failed_ = true;
            queue_.clear();
            changed_.notify_all();
            return;
        }
    }
}

}  // namespace vardex::sim
