// What the model answers to one request: status word, payload and the time the
// device would be busy; and the reply frame built from it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "protocol/status_words.h"

namespace vardex::sim {

// The status words it answers are the wire's.
using protocol::kBadArgument;
using protocol::kDone;
using protocol::kInvalidConfig;
using protocol::kMalformed;
using protocol::kNoSuchFile;
using protocol::kOutOfSequence;
using protocol::kReadOnly;
using protocol::kVerifyMismatch;

struct Answer {
    std::uint16_t status = 0;
    std::vector<std::uint8_t> payload;
    std::chrono::microseconds busy{0};  // device time to simulate before replying
};

// A text answer. offset zero bytes come first (4 for the commands whose text
// starts at payload offset 4). Text that would not fit a reply is cut at a
// UTF-8 character boundary.
Answer TextAnswer(std::uint16_t status, const std::string &text, std::size_t offset = 0);

// The reply frame: the request's command code echoed, the answer's status word.
std::vector<std::uint8_t> BuildReply(std::uint16_t command, const Answer &answer);

// Arbitrary bytes (a remote file name) as valid UTF-8 for a reply text.
std::string Printable(const std::string &bytes);

// "0x0001f000"
std::string HexAddress(std::uint64_t address);

}  // namespace vardex::sim
