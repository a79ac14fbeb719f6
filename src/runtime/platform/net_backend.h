// Between the OS-independent socket code (net_shared.cpp) and each OS backend.
// Not for use outside src/runtime/platform/.
#pragma once

#include "runtime/platform/net.h"

#include <chrono>

namespace vardex::net {

// A wait of timeout_ms (< 0: no limit) kept across early returns of the
// system's wait call.
class Deadline {
public:
    using Clock = std::chrono::steady_clock;

    explicit Deadline(long long timeout_ms)
        : limited_(timeout_ms >= 0), end_(Clock::now() + std::chrono::milliseconds(limited_ ? timeout_ms : 0)) {}

    bool Limited() const { return limited_; }
    bool Passed() const { return Clock::now() >= end_; }
    // Time left in Unit (truncated), never below zero.
    template <typename Unit>
    long long Left() const {
        const auto left = std::chrono::duration_cast<Unit>(end_ - Clock::now()).count();
        return left < 0 ? 0 : left;
    }

private:
    bool limited_;
    Clock::time_point end_;
};

// ---- each backend's own, for SendAll ---------------------------------------------
// The last Send failed only because the send buffer is full: it may be repeated.
bool SendWouldBlock();
// Waits until s takes more data: 1 writable, 0 timed out, -1 error.
int WaitWritable(Socket s, long long timeout_ms);
// Makes LastError() say the operation timed out.
void SetTimedOutError();

}  // namespace vardex::net
