#include "runtime/platform/net.h"

#include "runtime/platform/net_backend.h"

#include <arpa/inet.h>
#include <cerrno>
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
    tv.tv_usec = (ms % 1000) * 1000;
    return ::setsockopt(s, SOL_SOCKET, option, &tv, sizeof tv);
}

int SetIntOption(Socket s, int level, int option, int value) {
    return ::setsockopt(s, level, option, &value, sizeof value);
}

// poll() on one descriptor, restarted after signals, with the deadline kept.
int PollOne(Socket s, short events, long long timeout_ms) {
    const Deadline deadline(timeout_ms);
    for (;;) {
        int wait_ms = -1;
        if (deadline.Limited()) {
            const long long left = deadline.Left<std::chrono::milliseconds>();
            wait_ms = left > INT_MAX ? INT_MAX : static_cast<int>(left);
        }
        pollfd pfd{static_cast<int>(s), events, 0};
        int rc = ::poll(&pfd, 1, wait_ms);
        if (rc < 0 && errno == EINTR) continue;
        if (rc < 0) return -1;
        if (rc == 0) {
            if (deadline.Limited() && !deadline.Passed()) continue;
            return 0;
        }
        return 1;  // readable, or hung up / error: the next recv tells which
    }
}

// A blocking connect cut by a signal goes on in the background; calling connect
// again would only say EALREADY. Waits for it, then takes its outcome.
int FinishInterruptedConnect(Socket s) {
    if (PollOne(s, POLLOUT, -1) < 0) return -1;
    int error = 0;
    socklen_t size = sizeof error;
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
    if (SetIntOption(s, IPPROTO_TCP, TCP_KEEPIDLE, idle) != 0) return -1;
    return SetIntOption(s, IPPROTO_TCP, TCP_KEEPINTVL, interval);
}

int Connect(Socket s, std::uint32_t address_be, std::uint16_t port) {
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    peer.sin_addr.s_addr = address_be;
    // Linux bounds a blocking connect by SO_SNDTIMEO too, and the transport's
    // 1 ms would give up on any handshake slower than that (one lost SYN costs
    // 1 s). The handshake gets the system's own connect time-out: the option is
    // cleared for it and put back for the sends that follow.
    timeval send_timeout{};
    socklen_t size = sizeof send_timeout;
    const bool restore = ::getsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &send_timeout, &size) == 0 &&
                         (send_timeout.tv_sec != 0 || send_timeout.tv_usec != 0);
    if (restore) SetTimeval(s, SO_SNDTIMEO, 0);
    int rc = ::connect(s, reinterpret_cast<sockaddr *>(&peer), sizeof peer);
    if (rc < 0 && errno == EINTR) rc = FinishInterruptedConnect(s);
    const int connect_error = errno;
    if (restore) ::setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &send_timeout, size);
    errno = connect_error;
    return rc < 0 ? -1 : 0;
}

long Send(Socket s, const void *data, std::size_t length) {
    ssize_t n;
    do {
        n = ::send(s, data, length, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    return static_cast<long>(n);
}

// The 1 ms send time-out surfaces as EAGAIN while the peer's window is full.
bool SendWouldBlock() { return errno == EAGAIN || errno == EWOULDBLOCK; }

int WaitWritable(Socket s, long long timeout_ms) { return PollOne(s, POLLOUT, timeout_ms); }

void SetTimedOutError() { errno = ETIMEDOUT; }

int WaitReadable(Socket s, long long timeout_ms) { return PollOne(s, POLLIN, timeout_ms); }

long Receive(Socket s, void *buffer, std::size_t length) {
    ssize_t n;
    do {
        n = ::recv(s, buffer, length, 0);
    } while (n < 0 && errno == EINTR);
    return static_cast<long>(n);
}

long ReceiveWithin(Socket s, void *buffer, std::size_t length, long long timeout_ms, long long socket_wait_ms) {
    long long left = timeout_ms;  // counted down by the socket's waits: no clock read per receive
    for (bool polled = false;;) {
        const bool in_recv = !polled && socket_wait_ms > 0 && (timeout_ms < 0 || left >= socket_wait_ms);
        const ssize_t n = ::recv(s, buffer, length, in_recv ? 0 : MSG_DONTWAIT);
        if (n >= 0) return static_cast<long>(n);
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
        if (in_recv) {  // the socket's own time-out passed with nothing
            if (timeout_ms >= 0) left -= socket_wait_ms;
            continue;
        }
        if (polled || left == 0) return kReceiveTimedOut;
        const int ready = PollOne(s, POLLIN, left);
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
    SetIntOption(s, SOL_SOCKET, SO_REUSEADDR, 1);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    local.sin_addr.s_addr = addr;
    if (::bind(s, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0 || ::listen(s, backlog) != 0) {
        int saved = errno;
        ::close(s);
        errno = saved;
        return kInvalidSocket;
    }
    return s;
}

Socket Accept(Socket listener, long long timeout_ms) {
    if (PollOne(listener, POLLIN, timeout_ms) != 1) return kInvalidSocket;
    Socket c;
    do {
        c = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    } while (c < 0 && errno == EINTR);
    return c < 0 ? kInvalidSocket : c;
}

}  // namespace vardex::net
