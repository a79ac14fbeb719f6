/*
 * Builds the payloads and frames of replies, and makes bytes and addresses printable for their
 * texts.
 */
#include "reply.h"

#include <fmt/format.h>
#include <utf8.h>

#include <iterator>

#include "protocol/frame.h"
#include "runtime/platform/utf8_cut.h"

namespace vardex::sim {

namespace {

// Replies stay within the 4096 bytes of a request frame.
constexpr std::size_t kMaxReplyPayload = vardex::protocol::kMaxRequestPayload;

}  // namespace

Answer TextAnswer(std::uint16_t status, const std::string &text, std::size_t offset) {
    Answer answer;
    answer.status = status;
    answer.payload.assign(offset, 0);
    // The zero bytes count against the limit, so the text gets what offset leaves. offset must not
    // exceed kMaxReplyPayload, as the unsigned difference would wrap.
    const std::size_t n = vardex::platform::Utf8CutLength(text.data(), text.size(), kMaxReplyPayload - offset);
    answer.payload.insert(answer.payload.end(), text.begin(), text.begin() + static_cast<long>(n));
    return answer;
}

std::vector<std::uint8_t> BuildReply(std::uint16_t command, const Answer &answer) {
    std::vector<std::uint8_t> frame(answer.payload.size() + vardex::protocol::kOverhead);
    // The buffer is sized for payload plus overhead, then cut to the length BuildFrame returns.
    frame.resize(vardex::protocol::BuildFrame(frame.data(), frame.size(), command, answer.status,
                                              answer.payload.data(), answer.payload.size()));
    return frame;
}

std::string Printable(const std::string &bytes) {
    std::string out;
    // Invalid sequences become U+FFFD; valid text passes unchanged.
    utf8::replace_invalid(bytes.begin(), bytes.end(), std::back_inserter(out));
    return out;
}

// Eight digits are a minimum: 0x1f000 gives 0x0001f000, while addresses above 32 bits print
// longer.
std::string HexAddress(std::uint64_t address) { return fmt::format("0x{:08x}", address); }

}  // namespace vardex::sim
