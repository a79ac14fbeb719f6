// Plain blocking POSIX sockets on port 9002 for the benchmark's raw client and
// trivial peer: nothing between the program and the system calls.
#pragma once

#include <cstddef>
#include <string>

namespace vardex::bench {

constexpr unsigned short kProgrammerPort = 9002;

// Replies and requests go out at once, as the library and vardex-sim send them.
void SetNoDelay(int socket);
// A connected socket with TCP_NODELAY, or -1.
int ConnectTo(const std::string &address);
// A listening socket on address:9002, or -1.
int ListenOn(const std::string &address);
// true when something already listens on address:9002 or it cannot be bound.
bool AddressInUse(const std::string &address);
// true when address:9002 accepts a connection.
bool Accepts(const std::string &address);
// Every byte, or false.
bool SendAll(int socket, const void *data, std::size_t size);
void CloseSocket(int socket);

}  // namespace vardex::bench
