/*
 * Implements the socket layer on POSIX calls, with some Linux additions such as accept4. Waits
 * bounded by a deadline go through PollOne, which Connect, Accept, the readable and writable waits
 * and the last stretch of ReceiveWithin share. Failed system calls leave their cause in errno for
 * LastError, so clean-up that might overwrite errno saves and restores it.
 */
#include "runtime/platform/net.h"

#include "runtime/platform/net_backend.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <climits>

namespace vardex::net {

namespace {

int SetTimeval(Socket s, int option, int ms) {
    timeval tv{};
    tv.tv_sec = ms / 1000;
    // Microseconds must stay below one million, hence the split: 1500 ms becomes 1 s and 500000
    // us. A total of 0 switches the time-out off.
    tv.tv_usec = (ms % 1000) * 1000;
    return ::setsockopt(s, SOL_SOCKET, option, &tv, sizeof tv);
}

int SetIntOption(Socket s, int level, int option, int value) {
    return ::setsockopt(s, level, option, &value, sizeof value);
}

// poll() on one descriptor, restarted after signals, until the deadline.
int PollOne(Socket s, short events, const Deadline &deadline) {
    for (;;) {
        pollfd pfd{static_cast<int>(s), events, 0};
        // PollMs is worked out anew each round, so a signal does not extend the wait.
        const int rc = ::poll(&pfd, 1, deadline.PollMs());
        if (rc < 0 && errno == EINTR) continue;
        if (rc < 0) return -1;
        if (rc == 0) {
            // PollMs is capped at INT_MAX, about 24.8 days, so poll can time out before a distant
            // deadline does.
            if (deadline.Limited() && !deadline.Passed()) continue;
            return 0;
        }
        return 1;  // ready, or hung up / error: the next call tells which
    }
}

// A connect under way (non-blocking, or cut by a signal) finishes in the
// background; waits for it until the deadline, then takes its outcome.
int FinishConnect(Socket s, const Deadline &deadline) {
    const int ready = PollOne(s, POLLOUT, deadline);
    if (ready == 0) errno = ETIMEDOUT;
    if (ready <= 0) return -1;
    int error = 0;
    socklen_t size = sizeof error;
    // Writability only says the connect has ended; SO_ERROR tells whether it succeeded.
    if (::getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &size) != 0) return -1;
    if (error != 0) {
        errno = error;
        return -1;
    }
    return 0;
}

}  // namespace

int LastError() { return errno; }

void StartSockets() {}
void StopSockets() {}

Socket CreateTcpSocket() {
    // Close-on-exec keeps the descriptor out of programs the host process starts.
    return ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
}

int SetNoDelay(Socket s, bool on) { return SetIntOption(s, IPPROTO_TCP, TCP_NODELAY, on ? 1 : 0); }
int SetSendTimeoutMs(Socket s, int ms) { return SetTimeval(s, SO_SNDTIMEO, ms); }
int SetReceiveTimeoutMs(Socket s, int ms) { return SetTimeval(s, SO_RCVTIMEO, ms); }
int SetKeepAlive(Socket s, bool on) { return SetIntOption(s, SOL_SOCKET, SO_KEEPALIVE, on ? 1 : 0); }

int SetKeepAliveTiming(Socket s, unsigned idle_ms, unsigned interval_ms) {
    // The kernel counts these in whole seconds.
    int idle = static_cast<int>(idle_ms / 1000 ? idle_ms / 1000 : 1);
    int interval = static_cast<int>(interval_ms / 1000 ? interval_ms / 1000 : 1);
    // Both values are whole seconds by now, rounded down but at least 1: 2500 ms gives 2, 500 ms
    // gives 1.
    if (SetIntOption(s, IPPROTO_TCP, TCP_KEEPIDLE, idle) != 0) return -1;
    return SetIntOption(s, IPPROTO_TCP, TCP_KEEPINTVL, interval);
}

int Connect(Socket s, std::uint32_t address_be, std::uint16_t port, const Deadline &deadline) {
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    peer.sin_addr.s_addr = address_be;
    // The handshake is waited for in a poll bounded by the deadline: a blocking
    // connect would be bounded by the socket's send time-out instead (Linux).
    const int flags = ::fcntl(s, F_GETFL);
    if (flags < 0 || ::fcntl(s, F_SETFL, flags | O_NONBLOCK) != 0) return -1;
    int rc = ::connect(s, reinterpret_cast<sockaddr *>(&peer), sizeof peer);
    // After EINTR the handshake carries on in the kernel, so it is waited for here and connect is
    // not called again.
    if (rc < 0 && (errno == EINPROGRESS || errno == EINTR)) rc = FinishConnect(s, deadline);
    // Restoring the flags may change errno, so the connect's own error is kept across it.
    const int connect_error = errno;
    ::fcntl(s, F_SETFL, flags);
    errno = connect_error;
    return rc < 0 ? -1 : 0;
}

long Send(Socket s, const void *data, std::size_t length) {
    ssize_t n;
    do {
        // MSG_NOSIGNAL turns a closed peer into an EPIPE error; SIGPIPE would by default end the
        // host process. The count may be less than length.
        n = ::send(s, data, length, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    return static_cast<long>(n);
}

// The 1 ms send time-out surfaces as EAGAIN while the peer's window is full.
bool SendWouldBlock() { return errno == EAGAIN || errno == EWOULDBLOCK; }

int WaitWritable(Socket s, const Deadline &deadline) { return PollOne(s, POLLOUT, deadline); }

void SetTimedOutError() { errno = ETIMEDOUT; }

int WaitReadable(Socket s, const Deadline &deadline) { return PollOne(s, POLLIN, deadline); }

long Receive(Socket s, void *buffer, std::size_t length) {
    ssize_t n;
    do {
        n = ::recv(s, buffer, length, 0);
    } while (n < 0 && errno == EINTR);
    return static_cast<long>(n);
}

long ReceiveWithin(Socket s, void *buffer, std::size_t length, const Deadline &deadline, long long socket_wait_ms) {
    for (bool polled = false;;) {
        // With 1200 ms left and a socket time-out of 500 ms, recv blocks twice for 500 ms. The
        // remaining 200 ms are too short for a third, so a non-blocking recv, a poll and one last
        // non-blocking recv follow.
        const bool in_recv =
            !polled && socket_wait_ms > 0 && deadline.Left<std::chrono::milliseconds>() >= socket_wait_ms;
        const ssize_t n = ::recv(s, buffer, length, in_recv ? 0 : MSG_DONTWAIT);
        if (n >= 0) return static_cast<long>(n);
        // Going round again measures the time left afresh before choosing how to wait.
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
        if (in_recv) continue;  // the socket's own time-out passed with nothing
        if (polled || deadline.Passed()) return kReceiveTimedOut;
        const int ready = PollOne(s, POLLIN, deadline);
        if (ready < 0) return -1;
        if (ready == 0) return kReceiveTimedOut;
        polled = true;
    }
}

int Close(Socket s) { return s < 0 ? -1 : ::close(s); }

void Shutdown(Socket s) {
    if (s >= 0) ::shutdown(s, SHUT_RDWR);
}

Socket Listen(const std::string &address, std::uint16_t port, int backlog) {
    std::uint32_t addr = 0;
    if (ParseIpv4(address.c_str(), &addr) != 1) return kInvalidSocket;
    Socket s = CreateTcpSocket();
    if (s < 0) return kInvalidSocket;
    // Lets a restarted server bind while old connections linger in TIME_WAIT. The result is
    // ignored; a real conflict shows up in bind.
    SetIntOption(s, SOL_SOCKET, SO_REUSEADDR, 1);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    local.sin_addr.s_addr = addr;
    if (::bind(s, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0 || ::listen(s, backlog) != 0) {
        // close may overwrite errno, and the caller needs the bind or listen error.
        int saved = errno;
        ::close(s);
        errno = saved;
        return kInvalidSocket;
    }
    return s;
}

Socket Accept(Socket listener, long long timeout_ms) {
    // accept takes no time limit, so the poll supplies it; a negative timeout_ms waits forever.
    if (PollOne(listener, POLLIN, Deadline::InMs(timeout_ms)) != 1) return kInvalidSocket;
    Socket c;
    do {
        // Accepted sockets do not inherit close-on-exec from the listener, so it is requested
        // again.
        c = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    } while (c < 0 && errno == EINTR);
    return c < 0 ? kInvalidSocket : c;
}

}  // namespace vardex::net
