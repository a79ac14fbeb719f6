// The one deadline a wait is given, from the session down to the socket's poll:
// a point on the steady clock, or none (the wait has no limit of its own).
#pragma once

#include <chrono>
#include <climits>

namespace vardex::platform {

class Deadline {
public:
    using Clock = std::chrono::steady_clock;

    // No limit: a connect waits for the system's own time-out, a wait for data forever.
    static Deadline Never() { return Deadline(); }
    static Deadline At(Clock::time_point end) { return Deadline(end); }
    // `duration` from now; a negative one has already passed.
    template <typename Rep, typename Period>
    static Deadline In(std::chrono::duration<Rep, Period> duration) {
        return Deadline(Clock::now() + std::chrono::duration_cast<Clock::duration>(duration));
    }
    // `milliseconds` from now; below 0: Never().
    static Deadline InMs(long long milliseconds) {
        return milliseconds < 0 ? Never() : In(std::chrono::milliseconds(milliseconds));
    }

    bool Limited() const { return limited_; }
    bool Passed() const { return limited_ && Clock::now() >= end_; }
    // Time left in Unit, rounded up so that a wait of it does not end early;
    // 0 once passed; LLONG_MAX without a limit.
    template <typename Unit>
    long long Left() const {
        if (!limited_) return LLONG_MAX;
        const Clock::duration left = end_ - Clock::now();
        if (left <= Clock::duration::zero()) return 0;
        const auto whole = std::chrono::duration_cast<Unit>(left);
        return static_cast<long long>(whole.count()) + (whole < left ? 1 : 0);
    }
    // The wait a poll(2)-style call takes: milliseconds left, at most INT_MAX; -1 without a limit.
    int PollMs() const {
        if (!limited_) return -1;
        const long long left = Left<std::chrono::milliseconds>();
        return left > INT_MAX ? INT_MAX : static_cast<int>(left);
    }
    // The earlier of the two.
    Deadline Sooner(const Deadline &other) const {
        if (!other.limited_) return *this;
        if (!limited_ || other.end_ < end_) return other;
        return *this;
    }

private:
    Deadline() = default;
    explicit Deadline(Clock::time_point end) : limited_(true), end_(end) {}

    bool limited_ = false;
    Clock::time_point end_{};
};

}  // namespace vardex::platform
