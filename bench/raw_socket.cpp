/*
 * Wraps the socket calls for one fixed port. A failure to connect or listen comes back as -1 with
 * the descriptor already closed; otherwise the caller owns the socket. The two probes open a real
 * socket and close it at once, so their answer holds only for that moment.
 */
#include "raw_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vardex::bench {

namespace {

sockaddr_in AddressOf(const std::string &address) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(kProgrammerPort);
    ::inet_pton(AF_INET, address.c_str(), &a.sin_addr);
    return a;
}

}  // namespace

void SetNoDelay(int socket) {
    const int on = 1;
    ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

int ConnectTo(const std::string &address) {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0) return -1;
    const sockaddr_in a = AddressOf(address);
    if (::connect(s, reinterpret_cast<const sockaddr *>(&a), sizeof a) != 0) {
        ::close(s);
        return -1;
    }
    SetNoDelay(s);
    return s;
}

int ListenOn(const std::string &address) {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0) return -1;
    // Lets the address be bound again while old connections to it are still in TIME_WAIT.
    const int on = 1;
    ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    const sockaddr_in a = AddressOf(address);
    if (::bind(s, reinterpret_cast<const sockaddr *>(&a), sizeof a) != 0 || ::listen(s, 64) != 0) {
        ::close(s);
        return -1;
    }
    return s;
}

bool AddressInUse(const std::string &address) {
    const int s = ListenOn(address);
    if (s < 0) return true;
    ::close(s);
    return false;
}

bool Accepts(const std::string &address) {
    const int s = ConnectTo(address);
    if (s < 0) return false;
    ::close(s);
    return true;
}

bool SendAll(int socket, const void *data, std::size_t size) {
    const char *next = static_cast<const char *>(data);
    while (size > 0) {
        // One call may take only part of the data, hence the loop; MSG_NOSIGNAL turns a closed
        // peer into an error return where SIGPIPE would end the process.
        const ssize_t n = ::send(socket, next, size, MSG_NOSIGNAL);
        if (n <= 0) return false;
        next += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

void CloseSocket(int socket) {
    // The -1 of a failed connect is accepted, so an owner can close without checking.
    if (socket >= 0) ::close(socket);
}

}  // namespace vardex::bench
