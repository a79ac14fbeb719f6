/*
 * Starts simulated programmers for tests and talks to a programmer over a plain TCP connection,
 * below the level of the library's own client. RawConnection sends arbitrary bytes and cuts what
 * comes back into frames, keeping surplus bytes in pending_ for the next read. The free functions
 * build request frames and take replies apart, so a typical case passes a built frame to
 * Exchange() and the result to ReplyStatus() or ReplyText().
 */
#include "support/sim_fixture.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "protocol/frame.h"

namespace vardex::test {

namespace net = vardex::net;
namespace protocol = vardex::protocol;

std::unique_ptr<vardex::sim::Server> StartSim(vardex::sim::Options options) {
    options.listen = "127.0.0.1";  // replaced below; checked like the rest
    options.port = kProgrammerPort;
    // Checked once before the loop, since refused options would fail on every attempt.
    std::string error = vardex::sim::CheckOptions(options);
    if (!error.empty()) {
        std::fprintf(stderr, "simulated programmer options refused: %s\n", error.c_str());
        std::abort();
    }
    for (int attempt = 0; attempt < 20; ++attempt) {
        // Pick a free address the way the other test servers do, then let the
        // programmer bind it; another test may take it in between, so retry.
        std::string address;
        // The probe socket must be closed first, or it would itself hold the address that the
        // server is to bind.
        net::Close(ListenOnFreeLoopback(&address));
        options.listen = address;
        options.port = kProgrammerPort;
        auto server = std::make_unique<vardex::sim::Server>(options);
        if (server->Start(&error)) return server;
    }
    std::fprintf(stderr, "no simulated programmer could start: %s\n", error.c_str());
    std::abort();
}

RawConnection::RawConnection(const std::string &address, std::uint16_t port) {
    std::uint32_t address_be = 0;
    if (net::ParseIpv4(address.c_str(), &address_be) != 1) return;
    socket_ = net::CreateTcpSocket();
    if (socket_ == net::kInvalidSocket) return;
    // A failed connect drops the socket, so later calls find no connection instead of using a dead
    // one.
    if (net::Connect(socket_, address_be, port) != 0) Close();
}

RawConnection::~RawConnection() { Close(); }

bool RawConnection::Send(const std::vector<std::uint8_t> &bytes) {
    return connected() && net::SendAll(socket_, bytes.data(), bytes.size()) == static_cast<long>(bytes.size());
}

std::vector<std::uint8_t> RawConnection::ReadFrame(int timeout_ms) {
    using Clock = std::chrono::steady_clock;
    // One deadline covers the whole frame, so data that trickles in cannot extend the wait: with
    // 1000 ms given and 300 used, the next wait gets 700.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    // Holds the size of each receive made by this call; a frame already complete in pending_
    // leaves it empty.
    pieces_.clear();
    while (connected()) {
        // Checked before reading, because an earlier receive may have brought this frame along
        // with the last one.
        const protocol::FrameCheck check = protocol::CheckFrame(pending_.data(), pending_.size(), 0, 0xFFFF);
        if (check.state == protocol::FrameState::Complete && check.length >= protocol::kOverhead) {
            std::vector<std::uint8_t> frame(pending_.begin(), pending_.begin() + static_cast<long>(check.length));
            // Only this frame is removed; bytes after it belong to the next call.
            pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(check.length));
            return frame;
        }
        if (check.state == protocol::FrameState::Complete) return {};  // not a frame
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0 || net::WaitReadable(socket_, left) != 1) return {};
        std::uint8_t buffer[8192];
        const long n = net::Receive(socket_, buffer, sizeof buffer);
        if (n <= 0) return {};
        pieces_.push_back(static_cast<std::size_t>(n));
        pending_.insert(pending_.end(), buffer, buffer + n);
    }
    return {};
}

std::vector<std::uint8_t> RawConnection::Exchange(const std::vector<std::uint8_t> &request, int timeout_ms) {
    return Send(request) ? ReadFrame(timeout_ms) : std::vector<std::uint8_t>{};
}

bool RawConnection::WaitForClose(int timeout_ms) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (connected()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0 || net::WaitReadable(socket_, left) != 1) return false;
        // Data that still arrives is read and thrown away, since the close shows only after it. An
        // error on receive counts as closed too.
        std::uint8_t buffer[4096];
        const long n = net::Receive(socket_, buffer, sizeof buffer);
        if (n <= 0) return true;
    }
    return true;
}

bool RawConnection::StaysSilent(int ms) {
    // Bytes received earlier but not yet returned also break the silence, and so does a close,
    // which makes the socket readable.
    return pending_.empty() && connected() && net::WaitReadable(socket_, ms) == 0;
}

void RawConnection::Close() {
    if (socket_ != net::kInvalidSocket) net::Close(socket_);
    // Reset so that a second call, such as the destructor's after an explicit one, does nothing.
    socket_ = net::kInvalidSocket;
}

std::uint16_t ReplyStatus(const std::vector<std::uint8_t> &frame) {
    // The status follows the marker, length and command, two bytes each. A frame too short to have
    // one gives 0xFFFF.
    return frame.size() >= protocol::kHeaderSize ? protocol::GetBe16(frame.data() + 6) : 0xFFFF;
}

std::vector<std::uint8_t> ReplyPayload(const std::vector<std::uint8_t> &frame) {
    // Without this check, the two iterators below would cross on a frame shorter than its header
    // and tail.
    if (frame.size() < protocol::kOverhead) return {};
    return std::vector<std::uint8_t>(frame.begin() + protocol::kHeaderSize, frame.end() - protocol::kTailSize);
}

std::string ReplyText(const std::vector<std::uint8_t> &frame, std::size_t offset) {
    const std::vector<std::uint8_t> payload = ReplyPayload(frame);
    if (offset >= payload.size()) return {};
    std::string text(payload.begin() + static_cast<long>(offset), payload.end());
    // Text without a NUL is returned whole, as find() then gives npos. Payload 00 00 4F 4B 00 at
    // offset 2 gives "OK".
    return text.substr(0, text.find('\0'));
}

std::vector<std::uint8_t> CreateFrame(std::uint32_t start, std::uint32_t length, const std::string &name) {
    // Start and length take four bytes each, and the name follows without a NUL, so its end is the
    // end of the payload.
    std::vector<std::uint8_t> payload(8);
    protocol::PutBe32(payload.data(), start);
    protocol::PutBe32(payload.data() + 4, length);
    payload.insert(payload.end(), name.begin(), name.end());
    return protocol::MakeFrame(CMD_CREATE_FILE, 0, payload);
}

std::vector<std::uint8_t> ChunkFrame(std::uint16_t number, const std::vector<std::uint8_t> &data) {
    std::vector<std::uint8_t> payload(4);
    protocol::PutBe16(payload.data(), number);
    // The count has 16 bits, so data must not exceed 65535 bytes.
    protocol::PutBe16(payload.data() + 2, static_cast<std::uint16_t>(data.size()));
    payload.insert(payload.end(), data.begin(), data.end());
    return protocol::MakeFrame(CMD_WRITE_FILE, 0, payload);
}

}  // namespace vardex::test
