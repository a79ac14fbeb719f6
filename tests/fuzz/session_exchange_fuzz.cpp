// One connection's exchanges against a fake programmer that answers every
// request with fuzzed bytes in fuzzed pieces and closes when it runs out of
// them. Every operation ends, the message stays a text within its buffer, and
// a read into memory writes nothing past the caller's buffer (an exact heap
// block, so ASan sees any overrun).
//
// Input: byte 0 the operation, byte 1 the transfer window (frames in flight),
// bytes 2-3 the operation's number, then per answer its length and piece size
// (big-endian 16 bits each) and its bytes.
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "commands/commands.h"
#include "files/flows.h"
#include "files/remote_file.h"
#include "fuzz_check.h"
#include "fuzz_input.h"
#include "protocol/frame.h"
#include "protocol/requests.h"
#include "runtime/platform/net.h"
#include "runtime/platform/platform.h"
#include "session/session.h"
#include "support/loopback.h"

namespace net = vardex::net;
namespace protocol = vardex::protocol;
using vardex::session::Session;

namespace {

// A reply cut short is waited for this long, not 500 s; so is a connect again
// after a failed exchange (the fake programmer accepts only the first).
constexpr unsigned kReplyWaitMs = 20;
constexpr long long kRequestWaitMs = 5000;

// Whether the client holds a whole reply (or has given up on it) once these
// bytes arrived: it reads until the length in bytes 2-3 is there, and gives up
// on a length outside 12..8192. Until then the next answer goes out at once
// instead of waiting for a request that cannot come yet.
bool ClientIsDone(const std::vector<std::uint8_t> &sent) {
    if (sent.size() <= protocol::kHeaderSize) return false;
    const std::size_t length = protocol::GetBe16(sent.data() + 2);
    if (length < protocol::kOverhead || length > protocol::kReceiveCapacity) return true;
    return sent.size() >= length;
}

// Whole request frames at the front of `pending`, taken off it.
std::size_t TakeRequests(std::vector<std::uint8_t> &pending) {
    std::size_t count = 0, used = 0;
    for (;;) {
        const protocol::FrameCheck check = protocol::CheckFrame(pending.data() + used, pending.size() - used,
                                                                protocol::kOverhead, protocol::kRequestCapacity);
        if (check.state == protocol::FrameState::NeedMore) break;
        ++count;
        used = check.state == protocol::FrameState::Complete ? used + check.length : pending.size();
    }
    pending.erase(pending.begin(), pending.begin() + static_cast<long>(used));
    return count;
}

// Answers requests, one answer for each (more while the client still waits for
// the rest of a reply), until the input runs out; then closes. A client that
// gives up first ends it too.
void AnswerRequests(net::Socket listener, FuzzInput &input) {
    const net::Socket peer = net::Accept(listener, kRequestWaitMs);
    if (peer == net::kInvalidSocket) return;
    net::SetNoDelay(peer, true);
    std::vector<std::uint8_t> buffer(protocol::kReceiveCapacity), pending;
    std::vector<std::uint8_t> sent;  // the answer to the current request so far
    std::size_t unanswered = 0;
    bool client_done = true;
    while (input.remaining() > 0) {
        if (client_done) {
            while (unanswered == 0) {
                if (net::WaitReadable(peer, kRequestWaitMs) != 1) break;
                const long n = net::Receive(peer, buffer.data(), buffer.size());
                if (n <= 0) break;
                pending.insert(pending.end(), buffer.begin(), buffer.begin() + n);
                unanswered += TakeRequests(pending);
            }
            if (unanswered == 0) break;
            --unanswered;
            sent.clear();
        }
        const std::size_t length = input.Be16() % (protocol::kReceiveCapacity + 17);
        const std::size_t piece = 1 + input.Be16() % 2048;
        const std::vector<std::uint8_t> answer = input.Bytes(length);
        bool delivered = true;
        for (std::size_t at = 0; delivered && at < answer.size(); at += piece) {
            const std::size_t n = std::min(piece, answer.size() - at);
            delivered = net::SendAll(peer, answer.data() + at, n) == static_cast<long>(n);
        }
        if (!delivered) break;
        sent.insert(sent.end(), answer.begin(), answer.end());
        client_done = ClientIsDone(sent);
    }
    net::Close(peer);
}

void ExchangeOnce(Session &session, unsigned) {
    protocol::RequestArea request{};
    const std::size_t size = protocol::EncodeReadStatus(request, 2);
    const vardex::session::Reply reply = session.DecodeBuffer(request.data(), size);
    if (reply.payload == nullptr) {  // failed (a programmer may answer 65535 itself)
        FUZZ_CHECK(reply.status == vardex::kExchangeFailed && reply.payload_size == 0);
        return;
    }
    FUZZ_CHECK(reply.frame_length >= protocol::kOverhead && reply.frame_length <= protocol::kReceiveCapacity);
    FUZZ_CHECK(reply.payload_size <= protocol::kReplyAreaSize);
    char *message = nullptr;
    session.ReplyText(reply, 0, &message);
    FUZZ_CHECK(message == session.message_buffer());
    session.ReplyText(reply, 4, &message);
}

void Download(Session &session, unsigned) {
    char *message = nullptr;
    vardex::files::DownloadFile(session, "download.bin", &message);
}

void ReadGpioStates(Session &session, unsigned) {
    std::map<std::string, int> states;
    char *message = nullptr;
    vardex::commands::ReadGpioStates(session, states, &message);
    vardex::commands::ReadGpioStateObject(session, &states, &message);
}

void ReadStatusRegisters(Session &session, unsigned number) {
    const int count = 1 + static_cast<int>(number % 3);
    unsigned char regs[3] = {};
    char *message = nullptr;
    vardex::commands::ReadStatusRegisters(session, regs, count, &message);
}

void Upload(Session &session, unsigned number) {
    const std::string bytes(number % (5 * 1024), 'u');
    char *message = nullptr;
    vardex::files::UploadBytes(session, "upload.bin", bytes, &message);
}

void ReadRegionToMemory(Session &session, unsigned number) {
    const int length = static_cast<int>(number % (3 * 1024 + 1));
    const std::unique_ptr<char[]> buffer(new char[length ? length : 1]);
    char *message = nullptr;
    vardex::files::ReadRegionToMemory(session, buffer.get(), 0x1000, length, &message);
}

using Operation = void (*)(Session &, unsigned number);
constexpr Operation kOperations[] = {ExchangeOnce, Download, Upload, ReadGpioStates, ReadStatusRegisters,
                                     ReadRegionToMemory};

int IgnoreNotification(const wchar_t *, const wchar_t *, unsigned, void *) { return vardex::platform::kAnswerOk; }
void IgnoreTrace(const wchar_t *, void *) {}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    vardex::platform::SetTraceHandler(IgnoreTrace, nullptr);
    vardex::platform::SetNotifyHandler(IgnoreNotification, nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    FuzzInput input(data, size);
    const Operation operation = kOperations[input.Byte() % std::size(kOperations)];
    const unsigned window = 1 + input.Byte() % 8;
    const unsigned number = input.Be16();
    std::string address;
    const net::Socket listener = vardex::test::ListenOnFreeLoopback(&address, 1);

    Session session;
    session.SetExchangeTimeoutMs(kReplyWaitMs);
    session.SetTransferWindow(window);
    std::thread peer(AnswerRequests, listener, std::ref(input));
    if (session.Connect(address.c_str(), vardex::test::kProgrammerPort) == 0) operation(session, number);
    session.Close();
    peer.join();
    net::Close(listener);

    const char *text = session.message_buffer();
    FUZZ_CHECK(std::memchr(text, '\0', vardex::kMessageSize) != nullptr);
    return 0;
}
