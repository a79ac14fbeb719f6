// The simulated link's reply timing: when each reply leaves against when it
// was due, and which replies share a send.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "sim/delayed_replies.h"

namespace vardex::test {
namespace {

using sim::DelayedReplies;
using Clock = DelayedReplies::Clock;
using std::chrono::microseconds;
using std::chrono::milliseconds;

// Records every send: the first byte of each reply in it, and per reply, the
// time it left.
struct SendLog {
    std::mutex mutex;
    std::vector<Clock::time_point> times;
    std::vector<std::uint8_t> replies;
    std::vector<std::vector<std::uint8_t>> sends;

    DelayedReplies::SendFn Recorder() {
        return [this](const std::vector<DelayedReplies::Frame> &frames) {
            const auto now = Clock::now();
            std::lock_guard<std::mutex> lock(mutex);
            sends.emplace_back();
            for (const auto &frame : frames) {
                times.push_back(now);
                replies.push_back(frame.at(0));
                sends.back().push_back(frame.at(0));
            }
            return true;
        };
    }
};

bool PlainPause(Clock::duration duration) {
    std::this_thread::sleep_for(duration);
    return true;
}

// A quiet path: one reply at a time, each posted well after the last left. No
// reply leaves before its due time; the bound on lateness is loose enough for
// a loaded machine (the bench shows the precise figure).
TEST(SimDelayedReplies, EachReplyLeavesAtItsDueTime) {
    constexpr auto kDelay = milliseconds(2);
    constexpr int kReplies = 20;
    SendLog log;
    std::vector<Clock::time_point> due;
    {
        DelayedReplies replies(kDelay, log.Recorder(), PlainPause);
        for (int i = 0; i < kReplies; ++i) {
            const auto arrived = Clock::now();
            due.push_back(arrived + kDelay);
            ASSERT_TRUE(replies.Post(arrived, {static_cast<std::uint8_t>(i)}));
            std::this_thread::sleep_for(milliseconds(3));
        }
    }
    ASSERT_EQ(log.replies.size(), static_cast<std::size_t>(kReplies));
    std::vector<double> late_us;
    for (int i = 0; i < kReplies; ++i) {
        EXPECT_EQ(log.replies[i], i);
        EXPECT_GE(log.times[i], due[i]) << "reply " << i << " left early";
        late_us.push_back(std::chrono::duration<double, std::micro>(log.times[i] - due[i]).count());
    }
    std::sort(late_us.begin(), late_us.end());
    EXPECT_LT(late_us[kReplies / 2], 1000) << "median lateness, µs";
}

// Holds the sender's first wait until every reply has been posted, so that a
// poster descheduled between two posts cannot split the batch.
struct PostingGate {
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;

    DelayedReplies::PauseFn Pause() {
        return [this](Clock::duration duration) {
            {
                std::unique_lock<std::mutex> lock(mutex);
                opened.wait(lock, [this] { return open; });
            }
            return PlainPause(duration);
        };
    }
    void Open() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            open = true;
        }
        opened.notify_all();
    }
};

// Requests that arrived together are due together: their replies leave in one
// send, in order; a request that came later is not held back for them, nor
// they for it. The later one is due a whole second after the batch: only a
// sender that woke that late would take it along.
TEST(SimDelayedReplies, RepliesDueTogetherShareOneSend) {
    constexpr auto kDelay = milliseconds(30);
    constexpr auto kLater = milliseconds(1000);
    SendLog log;
    const auto first = Clock::now() - kDelay;  // the batch is due at once
    {
        PostingGate gate;
        DelayedReplies replies(kDelay, log.Recorder(), gate.Pause());
        for (std::uint8_t i = 0; i < 8; ++i) EXPECT_TRUE(replies.Post(first, {i}));
        EXPECT_TRUE(replies.Post(first + kLater, {8}));
        gate.Open();
    }
    ASSERT_EQ(log.sends.size(), 2u);
    EXPECT_EQ(log.sends[0], (std::vector<std::uint8_t>{0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(log.sends[1], std::vector<std::uint8_t>{8});
    EXPECT_GE(log.times[8], first + kLater + kDelay) << "the later reply left before its due time";
}

// The server stopping ends the waits: nothing queued is sent, and the reader
// learns that the connection is done.
TEST(SimDelayedReplies, AStopDropsWhatIsQueued) {
    SendLog log;
    DelayedReplies replies(milliseconds(50), log.Recorder(), [](Clock::duration) { return false; });
    EXPECT_TRUE(replies.Post(Clock::now(), {1}));
    replies.Finish();
    EXPECT_TRUE(log.sends.empty());
    EXPECT_FALSE(replies.Post(Clock::now(), {2}));
}

}  // namespace
}  // namespace vardex::test
