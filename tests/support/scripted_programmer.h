// A programmer for tests that answers each request frame from a script: whole
// replies, replies in pieces, silence or a closed connection. It listens on a
// loopback address of its own, port 9002, serves one connection at a time and
// records every request frame (cut by its announced length).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "runtime/platform/net.h"

namespace vardex::test {

struct ScriptStep {  // one answer to one request
    enum class Kind { Reply, Silence, Close };
    Kind kind = Kind::Reply;
    std::vector<std::uint8_t> bytes;   // what to send (Kind::Reply)
    std::vector<std::size_t> pieces;   // send in pieces of these sizes (rest in one), empty = whole
};

// A reply frame: FF FF, length, command, status, payload, 00 00 5A A5.
ScriptStep Reply(std::uint16_t status, std::vector<std::uint8_t> payload = {}, std::uint16_t command = 0);
// payload = text_offset zero bytes, then text and its NUL
ScriptStep ReplyWithText(std::uint16_t status, const std::string &text, std::size_t text_offset = 0);
// Exactly these bytes, framed or not.
ScriptStep Raw(std::vector<std::uint8_t> bytes, std::vector<std::size_t> pieces = {});
ScriptStep Silence();          // read the request, never answer
ScriptStep CloseConnection();  // read the request, then close the connection

class ScriptedProgrammer {
public:
    ScriptedProgrammer();  // listens on a free loopback address, port 9002
    ~ScriptedProgrammer();  // stops and joins; never hangs
    ScriptedProgrammer(const ScriptedProgrammer &) = delete;
    ScriptedProgrammer &operator=(const ScriptedProgrammer &) = delete;

    const std::string &address() const;
    void Push(ScriptStep step);  // queued answers, used in order
    // Answer for requests when the queue is empty; default: Reply(0) with no payload.
    void SetResponder(std::function<ScriptStep(const std::vector<std::uint8_t> &request)> fn);
    std::vector<std::vector<std::uint8_t>> requests() const;  // whole request frames so far, in order
    std::vector<std::string> requests_hex() const;            // the same, each as Hex()
    bool WaitForRequests(std::size_t count, int timeout_ms) const;

private:
    void Run();
    void Serve(vardex::net::Socket connection);
    // false when the connection is to be closed.
    bool Answer(vardex::net::Socket connection, const std::vector<std::uint8_t> &request);
    ScriptStep NextStep(const std::vector<std::uint8_t> &request);
    bool Stopping() const;

    std::string address_;
    vardex::net::Socket listener_ = vardex::net::kInvalidSocket;
    vardex::net::Socket active_ = vardex::net::kInvalidSocket;  // the connection being served
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::deque<ScriptStep> queue_;
    std::function<ScriptStep(const std::vector<std::uint8_t> &)> responder_;
    std::vector<std::vector<std::uint8_t>> requests_;
    bool stopping_ = false;
    std::thread thread_;
};

std::string Hex(const std::vector<std::uint8_t> &bytes);    // "FF FF 00 0C ..."
std::vector<std::uint8_t> FromHex(const std::string &hex);  // accepts spaces

}  // namespace vardex::test
