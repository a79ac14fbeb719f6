// Loopback addresses for test programmers. Every test binary and every test case
// may run in parallel, all on port 9002, so each server takes an address of its
// own in 127.0.0.0/8 and keeps it only if the bind succeeds.
#pragma once

#include <string>

#include "runtime/platform/net.h"

namespace vardex::test {

constexpr unsigned short kProgrammerPort = 9002;

// A listening socket on a free random 127.a.b.c address, port 9002; the address
// chosen goes to *address. Aborts the test binary if none is found.
vardex::net::Socket ListenOnFreeLoopback(std::string *address, int backlog = 16);

// A loopback address where nothing listens on port 9002 (for refused connects).
std::string UnusedLoopbackAddress();

}  // namespace vardex::test
