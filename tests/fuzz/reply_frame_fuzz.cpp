// A reply as the exchange takes it: cut by its announced length, its payload in
// the zeroed reply area, then the reply-text step into message buffers of every
// size the cut rule meets.
#include <array>
#include <cstdint>
#include <cstring>

#include "fuzz_check.h"
#include "protocol/frame.h"
#include "session/reply_text.h"

namespace protocol = vardex::protocol;
using Area = std::array<std::uint8_t, protocol::kReplyAreaSize>;

namespace {

void CheckReplyText(const Area &area, std::size_t offset, std::size_t capacity) {
    char message[protocol::kReplyAreaSize];
    std::memset(message, 'x', sizeof message);
    const std::size_t length = vardex::session::ReplyTextToMessage(area.data(), area.size(), offset, message, capacity);
    FUZZ_CHECK(length < capacity);
    FUZZ_CHECK(message[length] == '\0');
    FUZZ_CHECK(std::strlen(message) == length);
    if (capacity < sizeof message) FUZZ_CHECK(message[capacity] == 'x');  // nothing past the buffer
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const protocol::FrameCheck check =
        protocol::CheckFrame(data, size, protocol::kOverhead, protocol::kReceiveCapacity);
    if (check.state != protocol::FrameState::Complete) return 0;
    FUZZ_CHECK(check.length >= protocol::kOverhead && check.length <= size);
    const protocol::FrameHeader header = protocol::ReadHeader(data);
    FUZZ_CHECK(header.length == check.length);

    Area area{};
    const std::size_t payload = std::min(protocol::PayloadLength(header.length), protocol::kReplyAreaSize);
    std::memcpy(area.data(), protocol::PayloadOf(data), payload);

    // The status word picks the message size, so the cut at a character
    // boundary meets every room from one byte up.
    const std::size_t capacity = 1 + header.status % protocol::kReplyAreaSize;
    for (std::size_t offset : {std::size_t{0}, std::size_t{4}}) {
        CheckReplyText(area, offset, protocol::kReplyAreaSize);
        CheckReplyText(area, offset, capacity);
    }
    return 0;
}
