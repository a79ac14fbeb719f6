#include <algorithm>
#include <chrono>
#include <string>

#include "runtime/log.h"
#include "runtime/platform/platform.h"
#include "transport/client.h"

namespace {

constexpr std::uint16_t kFamilyIpv4 = 2;  // AF_INET
constexpr int kSendTimeoutMs = 1;
constexpr int kReceiveTimeoutMs = 100;
constexpr unsigned kKeepAliveIdleMs = 10000;
constexpr unsigned kKeepAliveIntervalMs = 2000;

// Traces the system's text for an error number; nothing for 0. Returns it.
int TraceErrorText(int error) {
    if (error != 0) TraceDebug(L"%ls\n", vardex::platform::SystemErrorText(error).c_str());
    return error;
}

// `line` takes the error number for its "(errno: %d)"; the system's text follows.
int TraceSocketError(const wchar_t *line, int error) {
    TraceDebug(line, error);
    return TraceErrorText(error);
}

// Network byte order, whatever the host's.
std::uint16_t NetworkOrder16(std::uint16_t value) {
    const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
    std::uint16_t result;
    std::copy(bytes, bytes + 2, reinterpret_cast<std::uint8_t *>(&result));
    return result;
}

}  // namespace

// Each connection object starts and ends the socket library once.
Client::Client() { vardex::net::StartSockets(); }
Client::~Client() { vardex::net::StopSockets(); }

TCPClient::TCPClient() = default;

TCPClient::~TCPClient() {
    if (socket_open_) Close();
    connected_ = false;
}

int TCPClient::CreateSocket() {
    namespace net = vardex::net;
    // A second call replaces the socket; the first one is not leaked.
    if (socket_open_) Close();
    socket_ = net::CreateTcpSocket();
    if (socket_ == net::kInvalidSocket) {
        TraceSocketError(L"create socket (errno: %d)\n", net::LastError());
        return -1;
    }
    socket_open_ = true;
    if (net::SetNoDelay(socket_, true) != 0) return TraceSocketError(L"create socket (errno: %d)\n", net::LastError());
    net::SetSendTimeoutMs(socket_, kSendTimeoutMs);
    net::SetReceiveTimeoutMs(socket_, kReceiveTimeoutMs);
    if (net::SetKeepAlive(socket_, true) != 0) {
        TraceSocketError(L"create socket (errno: %d)\n", net::LastError());
        return 0;
    }
    return net::SetKeepAliveTiming(socket_, kKeepAliveIdleMs, kKeepAliveIntervalMs);
}

int TCPClient::Connect(const char *address, std::uint16_t port) {
    return Connect(address, port, Deadline::Never());
}

int TCPClient::Connect(const char *address, std::uint16_t port, const Deadline &deadline) {
    namespace net = vardex::net;
    connected_ = false;
    CreateSocket();  // when it failed, connect below fails too

    peer_ = PeerAddress{};
    peer_.family = kFamilyIpv4;
    peer_.port_be = NetworkOrder16(port);
    if (!address || net::ParseIpv4(address, &peer_.address_be) <= 0) {
        const int error = net::LastError();
        TraceDebug(L"inet_pton error for %s\n", address ? address : "(null)");
        TraceErrorText(error);
        return -1;
    }
    if (!socket_open_ || net::Connect(socket_, peer_.address_be, port, deadline) != 0) {
        TraceSocketError(L"connect  (errno: %d)\n", net::LastError());
        return -1;
    }
    connected_ = true;
    return 0;
}

int TCPClient::Close() {
    // The descriptor is released once; later calls only report failure.
    const int result = socket_open_ ? vardex::net::Close(socket_) : -1;
    socket_open_ = false;
    connected_ = false;
    return result;
}

int TCPClient::Send(const char *buffer, int length, int offset) {
    return Send(buffer, length, offset, Deadline::InMs(vardex::net::kSendStallTimeoutMs));
}

int TCPClient::Send(const char *buffer, int length, int offset, const Deadline &deadline) {
    namespace net = vardex::net;
    if (!connected_ || !buffer || length < 0 || offset < 0) return -1;
    // A short send is continued: a frame sent in part would leave both sides waiting.
    const long sent = net::SendAll(socket_, buffer + offset, static_cast<std::size_t>(length), deadline);
    if (sent < 0) {
        TraceSocketError(L"connect  (errno: %d)\n", net::LastError());
        connected_ = false;
        return -1;
    }
    return static_cast<int>(sent);
}

int TCPClient::Receive(long long timeout_us, char *sender_room, char *destination, int max_bytes) {
    return Receive(Deadline::In(std::chrono::microseconds(timeout_us > 0 ? timeout_us : 0)), sender_room,
                   destination, max_bytes);
}

namespace {

// Receive's result and trace for what the socket call gave.
int ReceiveResult(long count) {
    namespace net = vardex::net;
    if (count == net::kReceiveTimedOut) return 0;  // a wait that found nothing
    if (count <= 0) {
        const int error = net::LastError();
        TraceDebug(L"Socket Recv Error\n");
        if (count < 0) TraceErrorText(error);
    }
    return static_cast<int>(count);
}

}  // namespace

int TCPClient::Receive(const Deadline &deadline, char *sender_room, char *destination, int max_bytes) {
    // A closed socket reads as a wait that found nothing, as select on it would.
    if (!socket_open_ || !destination) return 0;
    const std::size_t room = std::min<std::size_t>(max_bytes > 0 ? static_cast<std::size_t>(max_bytes) : 0,
                                                   receive_size_);
    if (room == 0) return -1;
    // What has arrived is taken at once; the wait comes only when nothing has.
    return ReceiveResult(vardex::net::ReceiveWithin(socket_, destination, room, deadline, kReceiveTimeoutMs));
}

int TCPClient::ReceiveWaiting(char *destination, int max_bytes, const Deadline &until) {
    if (!socket_open_ || !destination || max_bytes <= 0) return 0;
    const long count =
        vardex::net::ReceiveWithin(socket_, destination, static_cast<std::size_t>(max_bytes), until, 0);
    if (count == vardex::net::kReceiveTimedOut) return 0;
    return count > 0 ? static_cast<int>(count) : -1;
}
