// Simulated programmers for tests: one on a free loopback address of its own,
// and a raw-frame connection to talk to it byte by byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "runtime/platform/net.h"
#include "sim/server.h"
#include "support/loopback.h"

namespace vardex::test {

// A running simulated programmer on a free random 127.a.b.c address, port 9002
// (options.listen and options.port are replaced). It stops when destroyed.
// Aborts the test binary when CheckOptions refuses the options or no address
// can be bound.
std::unique_ptr<vardex::sim::Server> StartSim(vardex::sim::Options options = {});

// A TCP connection that sends raw bytes and collects whole reply frames; every
// wait is bounded.
class RawConnection {
public:
    explicit RawConnection(const std::string &address, std::uint16_t port = kProgrammerPort);
    ~RawConnection();
    RawConnection(const RawConnection &) = delete;
    RawConnection &operator=(const RawConnection &) = delete;

    bool connected() const { return socket_ != vardex::net::kInvalidSocket; }
    bool Send(const std::vector<std::uint8_t> &bytes);
    // One whole frame, cut by its announced length; empty on time-out or close.
    std::vector<std::uint8_t> ReadFrame(int timeout_ms = 5000);
    // Send, then ReadFrame.
    std::vector<std::uint8_t> Exchange(const std::vector<std::uint8_t> &request, int timeout_ms = 5000);
    // Sizes of the pieces the last ReadFrame arrived in, one entry per receive.
    const std::vector<std::size_t> &pieces() const { return pieces_; }
    // true when the peer closes within the time (bytes arriving meanwhile are dropped).
    bool WaitForClose(int timeout_ms = 5000);
    // true when nothing arrives for ms milliseconds.
    bool StaysSilent(int ms);
    void Close();

private:
    vardex::net::Socket socket_ = vardex::net::kInvalidSocket;
    std::vector<std::uint8_t> pending_;  // bytes received beyond the last frame
    std::vector<std::size_t> pieces_;
};

// Request frames of a file upload: CREATE_FILE (start, length BE32, name) and
// one WRITE_FILE chunk (number, length BE16, data).
std::vector<std::uint8_t> CreateFrame(std::uint32_t start, std::uint32_t length, const std::string &name);
std::vector<std::uint8_t> ChunkFrame(std::uint16_t number, const std::vector<std::uint8_t> &data);

// Parts of a reply frame.
std::uint16_t ReplyStatus(const std::vector<std::uint8_t> &frame);
std::vector<std::uint8_t> ReplyPayload(const std::vector<std::uint8_t> &frame);
// The payload from offset on, up to its first NUL, as text.
std::string ReplyText(const std::vector<std::uint8_t> &frame, std::size_t offset = 0);

}  // namespace vardex::test
