// One CPU for a client and its programmer: the calling thread is held to one
// core, and a programmer started from it (fork) inherits that core, so the two
// take turns on it instead of waking each other across CPUs.
#pragma once

#include <sched.h>

namespace vardex::bench {

class CpuPin {
public:
    // Holds the calling thread to the CPU it runs on now.
    CpuPin();
    ~CpuPin();  // the thread's former CPU set again
    CpuPin(const CpuPin &) = delete;
    CpuPin &operator=(const CpuPin &) = delete;

    bool ok() const { return cpu_ >= 0; }
    int cpu() const { return cpu_; }

private:
    cpu_set_t former_{};
    int cpu_ = -1;
};

}  // namespace vardex::bench
