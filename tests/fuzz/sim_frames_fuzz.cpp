// The simulator's whole frame handling: a fresh programmer takes a fuzzed byte
// stream over TCP in fuzzed pieces, under fuzzed fault triggers, and whatever
// it answers is a sequence of whole, well-formed reply frames.
//
// Input: byte 0 drop/stall triggers, byte 1 an injected status, byte 2 the
// piece size (0: one piece), then the stream.
#include <sys/socket.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fuzz_check.h"
#include "protocol/frame.h"
#include "runtime/platform/net.h"
#include "sim/server.h"
#include "support/sim_fixture.h"

namespace net = vardex::net;
namespace protocol = vardex::protocol;

namespace {

constexpr std::size_t kHeaderBytes = 3;

vardex::sim::Options OptionsFrom(const std::uint8_t *config) {
    vardex::sim::Options options;
    options.flash_size = 64 * 1024;
    if (config[0] & 0x08) options.drop_after = config[0] & 0x07;
    if (config[0] & 0x80) options.stall_after = (config[0] >> 4) & 0x07;
    if (config[1] & 0x80) options.status_at[1 + ((config[1] >> 4) & 0x07)] = config[1] & 0x0F;
    return options;
}

void SendInPieces(net::Socket s, const std::uint8_t *data, std::size_t size, std::size_t piece) {
    for (std::size_t at = 0; at < size; at += piece) {
        const std::size_t n = std::min(piece, size - at);
        if (net::SendAll(s, data + at, n) != static_cast<long>(n)) return;  // the programmer closed
    }
    ::shutdown(s, SHUT_WR);
}

// Every frame the programmer sent, whole; a cut last frame only on a reset.
void CheckReplies(const std::vector<std::uint8_t> &stream, bool reset) {
    std::size_t at = 0;
    while (stream.size() - at >= protocol::kOverhead) {
        const std::uint8_t *frame = stream.data() + at;
        FUZZ_CHECK(frame[0] == 0xFF && frame[1] == 0xFF);
        const std::size_t length = protocol::GetBe16(frame + 2);
        FUZZ_CHECK(length >= protocol::kOverhead && length <= protocol::kRequestCapacity);
        if (stream.size() - at < length) break;
        const std::uint8_t *tail = frame + length - protocol::kTailSize;
        FUZZ_CHECK(tail[0] == 0x00 && tail[1] == 0x00 && tail[2] == 0x5A && tail[3] == 0xA5);
        at += length;
    }
    if (!reset) FUZZ_CHECK(at == stream.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size < kHeaderBytes) return 0;
    auto server = vardex::test::StartSim(OptionsFrom(data));
    std::uint32_t address = 0;
    FUZZ_CHECK(net::ParseIpv4(server->address().c_str(), &address) == 1);
    const net::Socket s = net::CreateTcpSocket();
    FUZZ_CHECK(net::Connect(s, address, vardex::test::kProgrammerPort) == 0);

    const std::size_t piece = data[2] ? data[2] : size;
    std::thread sender(SendInPieces, s, data + kHeaderBytes, size - kHeaderBytes, piece);
    std::vector<std::uint8_t> replies;
    bool reset = false;
    std::uint8_t buffer[8192];
    for (;;) {
        const long n = net::Receive(s, buffer, sizeof buffer);
        if (n < 0) reset = true;
        if (n <= 0) break;
        replies.insert(replies.end(), buffer, buffer + n);
    }
    sender.join();
    net::Close(s);
    server.reset();
    CheckReplies(replies, reset);
    return 0;
}
