#include "runtime/platform/net.h"

#include "runtime/platform/net_backend.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <mstcpip.h>

#include <algorithm>
#include <chrono>
#include <climits>

namespace vardex::net {

namespace {

constexpr WORD kWinsockVersion = 0x0202;

SOCKET AsSocket(Socket s) { return static_cast<SOCKET>(s); }

int SetIntOption(Socket s, int level, int option, int value) {
    return ::setsockopt(AsSocket(s), level, option, reinterpret_cast<const char *>(&value), sizeof value) == 0 ? 0
                                                                                                              : -1;
}

// Winsock takes its send and receive time-outs as a DWORD of milliseconds.
int SetMillisecondsOption(Socket s, int option, int ms) {
    const DWORD value = ms < 0 ? 0 : static_cast<DWORD>(ms);
    return ::setsockopt(AsSocket(s), SOL_SOCKET, option, reinterpret_cast<const char *>(&value), sizeof value) == 0
               ? 0
               : -1;
}

// A socket holds one start of the library from creation to close.
Socket Adopt(SOCKET s) {
    if (s == INVALID_SOCKET) {
        const int error = ::WSAGetLastError();
        ::WSACleanup();
        ::WSASetLastError(error);
        return kInvalidSocket;
    }
    return static_cast<Socket>(s);
}

bool StartForSocket() {
    WSADATA data;
    return ::WSAStartup(kWinsockVersion, &data) == 0;
}

enum class Readiness { Read, Write, Connect };

// select() on one socket until the deadline. The wait goes in as seconds plus
// microseconds: Winsock refuses a microsecond field of a million or more. A
// connect under way is done when the socket is writable (connected) or in the
// error set (failed).
int SelectOne(Socket s, Readiness readiness, const Deadline &deadline) {
    for (;;) {
        fd_set set, errors;
        FD_ZERO(&set);
        FD_ZERO(&errors);
        FD_SET(AsSocket(s), &set);
        FD_SET(AsSocket(s), &errors);
        timeval tv{};
        timeval *wait = nullptr;
        if (deadline.Limited()) {
            const long long left = deadline.Left<std::chrono::microseconds>();
            const long long seconds = left / 1000000;
            tv.tv_sec = static_cast<long>(seconds > LONG_MAX ? LONG_MAX : seconds);
            tv.tv_usec = static_cast<long>(left % 1000000);
            wait = &tv;
        }
        int rc;
        switch (readiness) {
            case Readiness::Read: rc = ::select(0, &set, nullptr, nullptr, wait); break;
            case Readiness::Write: rc = ::select(0, nullptr, &set, nullptr, wait); break;
            default: rc = ::select(0, nullptr, &set, &errors, wait); break;
        }
        if (rc == SOCKET_ERROR) return -1;
        if (rc == 0) {
            if (deadline.Limited() && !deadline.Passed()) continue;
            return 0;
        }
        return 1;  // ready, or closed / failed: the next call tells which
    }
}

// A non-blocking connect under way: waits until the deadline, then takes its outcome.
int FinishConnect(Socket s, const Deadline &deadline) {
    const int ready = SelectOne(s, Readiness::Connect, deadline);
    if (ready == 0) ::WSASetLastError(WSAETIMEDOUT);
    if (ready <= 0) return -1;
    int error = 0;
    int size = sizeof error;
    if (::getsockopt(AsSocket(s), SOL_SOCKET, SO_ERROR, reinterpret_cast<char *>(&error), &size) != 0) return -1;
    if (error != 0) {
        ::WSASetLastError(error);
        return -1;
    }
    return 0;
}

int SetBlocking(Socket s, bool blocking) {
    u_long non_blocking = blocking ? 0 : 1;
    return ::ioctlsocket(AsSocket(s), FIONBIO, &non_blocking) == 0 ? 0 : -1;
}

}  // namespace

int LastError() { return ::WSAGetLastError(); }

void StartSockets() {
    WSADATA data;
    ::WSAStartup(kWinsockVersion, &data);  // its result is not tested: a failure shows at the socket call
}

void StopSockets() { ::WSACleanup(); }

Socket CreateTcpSocket() {
    if (!StartForSocket()) return kInvalidSocket;
    // Not inherited by child processes, as SOCK_CLOEXEC on POSIX.
    return Adopt(::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT));
}

int SetNoDelay(Socket s, bool on) { return SetIntOption(s, IPPROTO_TCP, TCP_NODELAY, on ? 1 : 0); }
int SetSendTimeoutMs(Socket s, int ms) { return SetMillisecondsOption(s, SO_SNDTIMEO, ms); }
int SetReceiveTimeoutMs(Socket s, int ms) { return SetMillisecondsOption(s, SO_RCVTIMEO, ms); }
int SetKeepAlive(Socket s, bool on) { return SetIntOption(s, SOL_SOCKET, SO_KEEPALIVE, on ? 1 : 0); }

int SetKeepAliveTiming(Socket s, unsigned idle_ms, unsigned interval_ms) {
    tcp_keepalive values{};
    values.onoff = 1;
    values.keepalivetime = idle_ms;
    values.keepaliveinterval = interval_ms;
    tcp_keepalive out{};
    DWORD returned = 0;
    return ::WSAIoctl(AsSocket(s), SIO_KEEPALIVE_VALS, &values, sizeof values, &out, sizeof out, &returned, nullptr,
                      nullptr) == 0
               ? 0
               : -1;
}

// Non-blocking while the handshake runs, so that the deadline bounds it; then
// blocking again, as the transport expects.
int Connect(Socket s, std::uint32_t address_be, std::uint16_t port, const Deadline &deadline) {
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    peer.sin_addr.s_addr = address_be;
    if (SetBlocking(s, false) != 0) return -1;
    int rc = ::connect(AsSocket(s), reinterpret_cast<sockaddr *>(&peer), sizeof peer) == 0 ? 0 : -1;
    if (rc != 0 && ::WSAGetLastError() == WSAEWOULDBLOCK) rc = FinishConnect(s, deadline);
    const int error = ::WSAGetLastError();
    SetBlocking(s, true);
    ::WSASetLastError(error);
    return rc;
}

// Each send queues only what the buffers take at once: a blocking send of more
// may wait past the 1 ms send time-out (wine ignores it) when the peer does not
// read. So it sends when the socket is writable now, at most 4 KiB, and
// otherwise reports WSAEWOULDBLOCK: the wait for room is the caller's, bounded
// by its deadline. (The socket stays blocking: other threads send on it too.)
long Send(Socket s, const void *data, std::size_t length) {
    constexpr std::size_t kMostAtOnce = 4096;
    const int ready = SelectOne(s, Readiness::Write, Deadline::InMs(0));
    if (ready < 0) return -1;
    if (ready == 0) {
        ::WSASetLastError(WSAEWOULDBLOCK);
        return -1;
    }
    const int count = static_cast<int>(std::min(length, kMostAtOnce));
    const int n = ::send(AsSocket(s), static_cast<const char *>(data), count, 0);
    return n == SOCKET_ERROR ? -1 : n;
}

// Only a send that queued nothing may be repeated. A send that ran into the 1 ms
// time-out (WSAETIMEDOUT) leaves the socket in an unknown state and fails the
// whole send.
bool SendWouldBlock() { return ::WSAGetLastError() == WSAEWOULDBLOCK; }

int WaitWritable(Socket s, const Deadline &deadline) { return SelectOne(s, Readiness::Write, deadline); }

void SetTimedOutError() { ::WSASetLastError(WSAETIMEDOUT); }

int WaitReadable(Socket s, const Deadline &deadline) { return SelectOne(s, Readiness::Read, deadline); }

long Receive(Socket s, void *buffer, std::size_t length) {
    const int count = length > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(length);
    const int n = ::recv(AsSocket(s), static_cast<char *>(buffer), count, 0);
    return n == SOCKET_ERROR ? -1 : n;
}

// The wait stays in select: a recv that runs into the socket's own time-out
// leaves a Winsock socket in an unknown state, so socket_wait_ms is not used.
// What has arrived already is taken at once, as select returns at once then.
long ReceiveWithin(Socket s, void *buffer, std::size_t length, const Deadline &deadline, long long) {
    const int ready = SelectOne(s, Readiness::Read, deadline);
    if (ready < 0) return -1;
    if (ready == 0) return kReceiveTimedOut;
    return Receive(s, buffer, length);
}

int Close(Socket s) {
    if (s == kInvalidSocket) return -1;
    const int rc = ::closesocket(AsSocket(s)) == 0 ? 0 : -1;
    const int error = ::WSAGetLastError();
    ::WSACleanup();
    ::WSASetLastError(error);
    return rc;
}

// shutdown() alone does not end a recv() blocked in another thread on Windows;
// cancelling the socket's pending I/O does, and the recv then fails.
void Shutdown(Socket s) {
    if (s == kInvalidSocket) return;
    ::shutdown(AsSocket(s), SD_BOTH);
    ::CancelIoEx(reinterpret_cast<HANDLE>(AsSocket(s)), nullptr);
}

Socket Listen(const std::string &address, std::uint16_t port, int backlog) {
    std::uint32_t addr = 0;
    if (ParseIpv4(address.c_str(), &addr) != 1) return kInvalidSocket;
    Socket s = CreateTcpSocket();
    if (s == kInvalidSocket) return kInvalidSocket;
    // Without it a second process could bind the same address and port.
    SetIntOption(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, 1);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    local.sin_addr.s_addr = addr;
    if (::bind(AsSocket(s), reinterpret_cast<sockaddr *>(&local), sizeof local) != 0 ||
        ::listen(AsSocket(s), backlog) != 0) {
        const int saved = ::WSAGetLastError();
        Close(s);
        ::WSASetLastError(saved);
        return kInvalidSocket;
    }
    return s;
}

Socket Accept(Socket listener, long long timeout_ms) {
    if (SelectOne(listener, Readiness::Read, Deadline::InMs(timeout_ms)) != 1) return kInvalidSocket;
    if (!StartForSocket()) return kInvalidSocket;
    return Adopt(::accept(AsSocket(listener), nullptr, nullptr));
}

}  // namespace vardex::net
