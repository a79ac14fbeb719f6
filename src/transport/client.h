// The transport of a connection object: one blocking IPv4 TCP socket.
#pragma once

#include <chrono>
#include <cstdint>

#include "runtime/platform/net.h"

// IPv4 socket address as the peer field holds it: family, port and address in
// network order, 8 zero bytes.
struct PeerAddress {
    std::uint16_t family = 0;
    std::uint16_t port_be = 0;
    std::uint32_t address_be = 0;
    std::uint8_t zero[8] = {};
};

class Client {
public:
    Client();
    virtual ~Client();
    // 0 connected, -1 not.
    virtual int Connect(const char *address, std::uint16_t port) = 0;
    // The result of closing the socket.
    virtual int Close() = 0;
    // Sends `length` bytes from buffer + offset. Bytes sent, or -1 (not connected,
    // or the send failed; the connection is then marked not connected).
    virtual int Send(const char *buffer, int length, int offset) = 0;
    // Waits up to timeout_us for data, then reads at most `max_bytes` (never more
    // than the receive size) into destination. Bytes received; 0 on time-out or
    // when the peer closed; -1 on error. sender_room is 16 bytes, may be null.
    virtual int Receive(long long timeout_us, char *sender_room, char *destination,
                        int max_bytes) = 0;
    virtual int CreateSocket() = 0;

protected:
    vardex::net::Socket socket_ = 0;
    PeerAddress peer_{};
    std::uint32_t receive_size_ = 4096;
};

// The calls of Client, and the same bounded by one deadline that the session
// hands down to the socket's poll.
class TCPClient : public Client {
public:
    using Deadline = vardex::net::Deadline;

    TCPClient();
    ~TCPClient() override;
    // With the system's own connect time-out.
    int Connect(const char *address, std::uint16_t port) override;
    // Gives up when the deadline passes (traced as a failed connect).
    int Connect(const char *address, std::uint16_t port, const Deadline &deadline);
    int Close() override;
    // Within 500 s of now while the peer takes nothing.
    int Send(const char *buffer, int length, int offset) override;
    // Within the deadline, or -1 as for a failed send.
    int Send(const char *buffer, int length, int offset, const Deadline &deadline);
    int Receive(long long timeout_us, char *sender_room, char *destination, int max_bytes) override;
    int Receive(const Deadline &deadline, char *sender_room, char *destination, int max_bytes);
    // Takes what has arrived by `until` (by default: already), at most
    // max_bytes: bytes received, 0 when nothing came, -1 when the peer closed
    // or the receive failed (not traced: the exchange that follows finds out).
    int ReceiveWaiting(char *destination, int max_bytes, const Deadline &until = Deadline::In(std::chrono::seconds(0)));
    int CreateSocket() override;
    bool connected() const { return connected_; }
    // The most bytes one receive asks for: 4096 unless widened, at most `bytes`.
    void SetReceiveSize(std::uint32_t bytes) { receive_size_ = bytes; }

protected:
    bool connected_ = false;
    bool socket_open_ = false;
};
