// OpenDevice when the connection object cannot be allocated. This binary
// replaces the global allocation functions so that one size can be made to fail.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "api/prog_client.h"
#include "vardex.h"

namespace {

// Size that Allocate refuses; 0 refuses nothing. It is atomic because allocations on any thread of
// the process read it.
std::atomic<std::size_t> g_failing_size{0};

void *Allocate(std::size_t size) {
    // Without the zero check, new of 0 bytes would throw while the switch is off, since both
    // values are 0 then.
    if (size != 0 && size == g_failing_size.load()) throw std::bad_alloc();
    // malloc(0) may return null, which would look like exhaustion, so one byte is asked for.
    if (void *p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}

}  // namespace

void *operator new(std::size_t size) { return Allocate(size); }
void *operator new[](std::size_t size) { return Allocate(size); }
void *operator new(std::size_t size, const std::nothrow_t &) noexcept {
    try {
        return Allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void *operator new[](std::size_t size, const std::nothrow_t &) noexcept {
    try {
        return Allocate(size);
    } catch (...) {
        return nullptr;
    }
}
// Each form of new above takes its memory from malloc, so each form of delete must give it to
// free.
void operator delete(void *p) noexcept { std::free(p); }
void operator delete[](void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }
void operator delete[](void *p, std::size_t) noexcept { std::free(p); }
void operator delete(void *p, const std::nothrow_t &) noexcept { std::free(p); }
void operator delete[](void *p, const std::nothrow_t &) noexcept { std::free(p); }

namespace {

TEST(OpenDevice, AllocationFailureLeavesTheHandleNull) {
    CProgClient *handle = reinterpret_cast<CProgClient *>(&g_failing_size);  // anything but null
    g_failing_size = sizeof(CProgClient);
    const int result = OpenDevice(&handle, "127.0.0.1");
    // Switched off before the checks: gtest allocates too, and a request of this very size would
    // throw there.
    g_failing_size = 0;
    EXPECT_EQ(result, -1);
    EXPECT_EQ(handle, nullptr);
}

}  // namespace
