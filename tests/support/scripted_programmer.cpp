/*
 * Plays a programmer whose answers a test dictates. A background thread accepts a connection, cuts
 * the incoming bytes into request frames, records each one and then performs the next step: a
 * queued one first, otherwise the responder's. The test's thread and the server's share the queue,
 * the responder, the records and the stop flag under one mutex, and a condition variable announces
 * new requests and the stop. Waits on the network are short polls, so that the destructor can join
 * the thread soon.
 */
#include "support/scripted_programmer.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <stdexcept>

#include "protocol/frame.h"
#include "support/loopback.h"

namespace vardex::test {

namespace {

constexpr long long kPollMs = 50;        // how often the server looks at its stop flag
constexpr int kPieceGapMs = 20;          // pause between pieces so each arrives on its own
constexpr std::size_t kMinRecordedFrame = 4;  // a nonsense length still consumes the length field

}  // namespace

ScriptStep Reply(std::uint16_t status, std::vector<std::uint8_t> payload, std::uint16_t command) {
    ScriptStep step;
    // MakeFrame takes the command before the status, the reverse of this function's order.
    step.bytes = protocol::MakeFrame(command, status, payload);
    return step;
}

ScriptStep ReplyWithText(std::uint16_t status, const std::string &text, std::size_t text_offset) {
    // For text "OK" at offset 2 the payload is 00 00 4F 4B 00.
    std::vector<std::uint8_t> payload(text_offset, 0);
    payload.insert(payload.end(), text.begin(), text.end());
    payload.push_back(0);
    return Reply(status, std::move(payload));
}

ScriptStep Raw(std::vector<std::uint8_t> bytes, std::vector<std::size_t> pieces) {
    ScriptStep step;
    step.bytes = std::move(bytes);
    step.pieces = std::move(pieces);
    return step;
}

ScriptStep Silence() {
    ScriptStep step;
    step.kind = ScriptStep::Kind::Silence;
    return step;
}

ScriptStep CloseConnection() {
    ScriptStep step;
    step.kind = ScriptStep::Kind::Close;
    return step;
}

ScriptedProgrammer::ScriptedProgrammer() {
    listener_ = ListenOnFreeLoopback(&address_);
    // Started last, because the thread uses the listener at once.
    thread_ = std::thread([this] { Run(); });
}

ScriptedProgrammer::~ScriptedProgrammer() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set under the mutex, so a waiter cannot test the flag, miss the notification and then
        // sleep on.
        stopping_ = true;
        // Wakes a send blocked on a client that stopped reading.
        if (active_ != net::kInvalidSocket) net::Shutdown(active_);
    }
    changed_.notify_all();
    // The listener is closed only after the join, as the thread may still be accepting on it.
    thread_.join();
    net::Close(listener_);
}

const std::string &ScriptedProgrammer::address() const { return address_; }

void ScriptedProgrammer::Push(ScriptStep step) {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(std::move(step));
}

void ScriptedProgrammer::SetResponder(std::function<ScriptStep(const std::vector<std::uint8_t> &)> fn) {
    std::lock_guard<std::mutex> lock(mutex_);
    responder_ = std::move(fn);
}

std::vector<std::vector<std::uint8_t>> ScriptedProgrammer::requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

std::vector<std::string> ScriptedProgrammer::requests_hex() const {
    std::vector<std::string> frames;
    // Works on the copy that requests() returns, so the mutex is not held while formatting.
    for (const auto &request : requests()) frames.push_back(Hex(request));
    return frames;
}

bool ScriptedProgrammer::WaitForRequests(std::size_t count, int timeout_ms) const {
    std::unique_lock<std::mutex> lock(mutex_);
    // Counts requests since construction, not since the call; false means that the time ran out
    // first.
    return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                             [&] { return requests_.size() >= count; });
}

bool ScriptedProgrammer::Stopping() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return stopping_;
}

void ScriptedProgrammer::Run() {
    while (!Stopping()) {
        // The timeout brings the loop back to the stop flag when no client comes.
        net::Socket connection = net::Accept(listener_, kPollMs);
        if (connection == net::kInvalidSocket) continue;
        net::SetNoDelay(connection, true);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            active_ = connection;
        }
        Serve(connection);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Cleared under the mutex before the close, so the destructor cannot shut down a
            // socket number that is already closed and perhaps reused.
            active_ = net::kInvalidSocket;
        }
        net::Close(connection);
    }
}

void ScriptedProgrammer::Serve(net::Socket connection) {
    std::vector<std::uint8_t> pending;
    std::uint8_t chunk[4096];
    while (!Stopping()) {
        // Four bytes are needed to read the length at offset 2. The loop handles several requests
        // that arrive in one read, and a partial one stays in pending for the next.
        while (pending.size() >= 4) {
            // An announced length of 0 would erase nothing and repeat forever; raised to 4, it
            // consumes the field and moves on.
            std::size_t length = std::max<std::size_t>(protocol::GetBe16(pending.data() + 2), kMinRecordedFrame);
            if (pending.size() < length) break;
            std::vector<std::uint8_t> request(pending.begin(), pending.begin() + length);
            pending.erase(pending.begin(), pending.begin() + length);
            {
                std::lock_guard<std::mutex> lock(mutex_);
                // Recorded before the answer is sent, so a client that has its reply can rely on
                // finding its request here.
                requests_.push_back(request);
            }
            changed_.notify_all();
            if (!Answer(connection, request)) return;
        }
        int ready = net::WaitReadable(connection, kPollMs);
        if (ready == 0) continue;
        if (ready < 0) return;
        long n = net::Receive(connection, chunk, sizeof chunk);
        if (n <= 0) return;
        pending.insert(pending.end(), chunk, chunk + n);
    }
}

bool ScriptedProgrammer::Answer(net::Socket connection, const std::vector<std::uint8_t> &request) {
    ScriptStep step = NextStep(request);
    if (step.kind == ScriptStep::Kind::Close) return false;
    if (step.kind == ScriptStep::Kind::Silence) return true;

    std::size_t sent = 0;
    // Pieces {3, 5} of a 12-byte reply send 3, then 5, and the code after the loop sends the
    // remaining 4. A piece larger than what is left is cut to fit.
    for (std::size_t piece : step.pieces) {
        if (sent >= step.bytes.size()) break;
        piece = std::min(piece, step.bytes.size() - sent);
        if (piece == 0) continue;
        if (net::SendAll(connection, step.bytes.data() + sent, piece) < 0) return false;
        sent += piece;
        std::unique_lock<std::mutex> lock(mutex_);
        // The pause also watches for the stop; notifications about requests do not shorten it,
        // because the predicate looks only at the flag.
        if (changed_.wait_for(lock, std::chrono::milliseconds(kPieceGapMs), [&] { return stopping_; }))
            return false;
    }
    if (sent < step.bytes.size() &&
        net::SendAll(connection, step.bytes.data() + sent, step.bytes.size() - sent) < 0)
        return false;
    return true;
}

ScriptStep ScriptedProgrammer::NextStep(const std::vector<std::uint8_t> &request) {
    std::function<ScriptStep(const std::vector<std::uint8_t> &)> responder;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!queue_.empty()) {
            ScriptStep step = std::move(queue_.front());
            queue_.pop_front();
            return step;
        }
        // Copied so that it runs without the mutex: a responder may then call Push() or requests()
        // without deadlock.
        responder = responder_;
    }
    return responder ? responder(request) : Reply(0);
}

std::string Hex(const std::vector<std::uint8_t> &bytes) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i) text += ' ';
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 0x0F];
    }
    return text;
}

std::vector<std::uint8_t> FromHex(const std::string &hex) {
    // Gives 0 to 15, or throws for a character that is no hex digit.
    auto digit = [&](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        throw std::invalid_argument("not a hex digit in \"" + hex + "\"");
    };
    std::vector<std::uint8_t> bytes;
    // Holds the first digit of a pair, or -1 between pairs. For "5A" it becomes 5, then 5 << 4 |
    // 10 gives 0x5A. Spaces are skipped even inside a pair.
    int high = -1;
    for (char c : hex) {
        if (std::isspace(static_cast<unsigned char>(c))) continue;
        int value = digit(c);
        if (high < 0) {
            high = value;
        } else {
            bytes.push_back(static_cast<std::uint8_t>(high << 4 | value));
            high = -1;
        }
    }
    if (high >= 0) throw std::invalid_argument("odd number of hex digits in \"" + hex + "\"");
    return bytes;
}

}  // namespace vardex::test
