#include "support/loopback.h"

#include <cstdio>
#include <cstdlib>
#include <random>

#include "runtime/platform/platform.h"

namespace vardex::test {

namespace {

std::string RandomAddress() {
    static thread_local std::mt19937 rng(std::random_device{}() ^ static_cast<unsigned>(vardex::platform::ProcessId()));
    std::uniform_int_distribution<int> octet(1, 254);
    return "127." + std::to_string(octet(rng)) + "." + std::to_string(octet(rng)) + "." +
           std::to_string(octet(rng));
}

}  // namespace

vardex::net::Socket ListenOnFreeLoopback(std::string *address, int backlog) {
    for (int attempt = 0; attempt < 200; ++attempt) {
        std::string candidate = RandomAddress();
        vardex::net::Socket s = vardex::net::Listen(candidate, kProgrammerPort, backlog);
        if (s != vardex::net::kInvalidSocket) {
            *address = candidate;
            return s;
        }
    }
    std::fprintf(stderr, "no free loopback address for port %u\n", kProgrammerPort);
    std::abort();
}

std::string UnusedLoopbackAddress() {
    // Bind and release: nothing listens there afterwards, and the random pick
    // keeps other tests from taking it in the meantime in practice.
    std::string address;
    vardex::net::Socket s = ListenOnFreeLoopback(&address);
    vardex::net::Close(s);
    return address;
}

}  // namespace vardex::test
