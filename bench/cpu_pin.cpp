/*
 * Narrows the calling thread's affinity to its current CPU and puts the saved set back on
 * destruction, which must happen on the same thread since pid 0 means the caller. cpu_ stays -1
 * unless every step succeeded, and then nothing is restored.
 */
#include "cpu_pin.h"

namespace vardex::bench {

CpuPin::CpuPin() {
    if (::sched_getaffinity(0, sizeof former_, &former_) != 0) return;
    const int cpu = ::sched_getcpu();
    if (cpu < 0) return;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    if (::sched_setaffinity(0, sizeof one, &one) == 0) cpu_ = cpu;
}

CpuPin::~CpuPin() {
    if (cpu_ >= 0) ::sched_setaffinity(0, sizeof former_, &former_);
}

}  // namespace vardex::bench
