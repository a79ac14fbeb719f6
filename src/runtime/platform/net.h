// TCP sockets for the transport (client side) and for our own test and simulated
// programmers (server side). IPv4 only. Blocking sockets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "runtime/platform/deadline.h"

namespace vardex::net {

using platform::Deadline;

// A descriptor on POSIX, a SOCKET on Windows.
using Socket = std::intptr_t;
constexpr Socket kInvalidSocket = -1;

// Results follow the socket calls: 0 / count on success, -1 on failure with the
// cause in LastError() (errno on POSIX, the Winsock error on Windows).
int LastError();

// Each connection object starts the socket library when it is built and ends it
// when destroyed (Winsock 2.2 counts starts and ends; nothing to do on POSIX).
// Every socket made here also holds the library until it is closed.
void StartSockets();
void StopSockets();

Socket CreateTcpSocket();
int SetNoDelay(Socket s, bool on);
// Time-outs of one blocking call: a timeval on POSIX, a 32-bit millisecond count on Windows.
int SetSendTimeoutMs(Socket s, int ms);
int SetReceiveTimeoutMs(Socket s, int ms);
int SetKeepAlive(Socket s, bool on);
// Idle time before the first probe and the probe interval, milliseconds.
int SetKeepAliveTiming(Socket s, unsigned idle_ms, unsigned interval_ms);

// Parses a dotted quad into a network-order address. 1 ok, 0 not an address.
int ParseIpv4(const char *text, std::uint32_t *address_be);
// Connects to address:port (port in host order) by the deadline; Never()
// leaves it to the system's own connect time-out. The socket stays blocking
// and its send time-out is not touched. 0, or -1 (LastError() says timed out
// when the deadline passed).
int Connect(Socket s, std::uint32_t address_be, std::uint16_t port, const Deadline &deadline = Deadline::Never());
// One send call; never raises SIGPIPE. Bytes sent or -1.
long Send(Socket s, const void *data, std::size_t length);
// Sends everything unless an error occurs or the deadline passes while the
// peer takes nothing more (its receive window stays full). length, or -1
// (LastError() says timed out when the deadline passed).
long SendAll(Socket s, const void *data, std::size_t length, const Deadline &deadline);
// The same within timeout_ms of now: the test and simulated programmers' replies.
constexpr long long kSendStallTimeoutMs = 500000;
long SendAll(Socket s, const void *data, std::size_t length, long long timeout_ms = kSendStallTimeoutMs);
// Waits until readable. 1 readable, 0 timed out, -1 error. timeout_ms < 0 waits forever.
int WaitReadable(Socket s, const Deadline &deadline);
int WaitReadable(Socket s, long long timeout_ms);
// One recv call. Bytes received, 0 peer closed, -1 error.
long Receive(Socket s, void *buffer, std::size_t length);
// recv first, waiting only while nothing has arrived, until the deadline.
// socket_wait_ms is the socket's own receive time-out (SetReceiveTimeoutMs),
// 0 when it has none: while at least that much of the time is left the wait
// happens inside recv itself (one call per receive), the rest of it in a poll.
// Bytes received, 0 peer closed, -1 error, kReceiveTimedOut when nothing came
// in time.
constexpr long kReceiveTimedOut = -2;
long ReceiveWithin(Socket s, void *buffer, std::size_t length, const Deadline &deadline, long long socket_wait_ms);
int Close(Socket s);
// Stops reads and writes without releasing the descriptor (wakes a blocked peer thread).
void Shutdown(Socket s);

// Server side: listening socket on address:port. A second listener on the same
// address and port is refused (POSIX SO_REUSEADDR only lets it past TIME_WAIT;
// Windows takes the address exclusively). kInvalidSocket on failure.
Socket Listen(const std::string &address, std::uint16_t port, int backlog = 16);
// Waits up to timeout_ms for a connection. The accepted socket, or kInvalidSocket
// on time-out or error.
Socket Accept(Socket listener, long long timeout_ms);

}  // namespace vardex::net
