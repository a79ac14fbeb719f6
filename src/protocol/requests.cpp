/*
 * Builds request frames by laying out each command's payload in a local buffer and passing it to
 * BuildFrame through Encode. Small helpers cover the recurring shapes: no payload, two big-endian
 * words, or bare name bytes. The returned length comes from BuildFrame, except where an encoder
 * refuses an oversized payload first and returns 0. No state is shared, so the encoders may be
 * called in any order.
 */
#include "protocol/requests.h"

#include <cstring>

namespace vardex::protocol {

namespace {

std::size_t Encode(RequestArea &out, CMD command, const std::uint8_t *payload, std::size_t size) {
    return BuildFrame(out.data(), out.size(), command, 0, payload, size);
}

std::size_t EncodeNoPayload(RequestArea &out, CMD command) {
    return Encode(out, command, nullptr, 0);
}

std::size_t EncodeBe32Pair(RequestArea &out, CMD command, std::uint32_t first,
                           std::uint32_t second) {
    std::uint8_t payload[8];
    PutBe32(payload, first);
    PutBe32(payload + 4, second);
    return Encode(out, command, payload, sizeof payload);
}

// The length travels separately, so the view need not end in a NUL.
std::size_t EncodeName(RequestArea &out, CMD command, std::string_view name) {
    return Encode(out, command, reinterpret_cast<const std::uint8_t *>(name.data()), name.size());
}

}  // namespace

std::size_t EncodeGpio(RequestArea &out, int pin, int state) {
    // The casts drop the high bits: pin 260 would be sent as 4.
    const std::uint8_t payload[3] = {static_cast<std::uint8_t>(pin), 0x01,
                                     static_cast<std::uint8_t>(state)};
    return Encode(out, CMD_GPIO, payload, sizeof payload);
}

std::size_t EncodeProgCtrlEn(RequestArea &out, std::uint32_t mask, float value) {
    static_assert(sizeof(float) == sizeof(std::uint32_t),
                  "float must be IEEE-754 single precision");
    std::uint32_t bits;
    // Copying the bytes keeps the bit pattern where a cast would convert the number: 1.0f becomes
    // 3f800000 and is sent as 3f 80 00 00.
    std::memcpy(&bits, &value, sizeof bits);
    return EncodeBe32Pair(out, CMD_PROG_CTRL_EN, mask, bits);
}

std::size_t EncodeReadStatus(RequestArea &out, std::int32_t count) {
    std::uint8_t payload[4];
    // A negative count goes out in two's complement, -1 as ff ff ff ff.
    PutBe32(payload, static_cast<std::uint32_t>(count));
    return Encode(out, CMD_READ_STATUS, payload, sizeof payload);
}

std::size_t EncodeWriteStatus(RequestArea &out, std::int32_t count, std::uint8_t reg0,
                              std::uint8_t reg1) {
    std::uint8_t payload[6];
    PutBe32(payload, static_cast<std::uint32_t>(count));
    payload[4] = reg0;
    payload[5] = reg1;
    return Encode(out, CMD_WRITE_STATUS, payload, sizeof payload);
}

std::size_t EncodeEraseAll(RequestArea &out) { return EncodeNoPayload(out, CMD_ERASE); }

// Shares its command with EncodeEraseAll; only the eight payload bytes tell a range from a whole
// erase.
std::size_t EncodeEraseRange(RequestArea &out, std::int32_t start, std::int32_t length) {
    return EncodeBe32Pair(out, CMD_ERASE, static_cast<std::uint32_t>(start),
                          static_cast<std::uint32_t>(length));
}

std::size_t EncodeWriteAll(RequestArea &out) { return EncodeNoPayload(out, CMD_WRITE); }

std::size_t EncodeWriteRange(RequestArea &out, std::int32_t start, std::int32_t length) {
    std::uint8_t payload[8];
    // Little-endian, unlike the erase range: start 4096 is sent as 00 10 00 00.
    PutLe32(payload, static_cast<std::uint32_t>(start));
    PutLe32(payload + 4, static_cast<std::uint32_t>(length));
    return Encode(out, CMD_WRITE, payload, sizeof payload);
}

std::size_t EncodeReadAll(RequestArea &out, std::string_view name) {
    return EncodeName(out, CMD_READ, name);
}

std::size_t EncodeReadRange(RequestArea &out, std::string_view name, std::int32_t start,
                            std::int32_t length) {
    constexpr std::size_t kAfterName = 2 + 4 + 4;  // NUL, zero byte, start, length
    // Subtracting from the limit cannot wrap, whereas adding to a huge name size could. This check
    // must stay ahead of the memcpy into the fixed buffer.
    if (name.size() > kMaxRequestPayload - kAfterName) return 0;
    std::uint8_t payload[kMaxRequestPayload] = {};
    std::memcpy(payload, name.data(), name.size());
    std::uint8_t *after = payload + name.size();  // after[0] and after[1] stay 0
    // For a 5-byte name the zeros sit at offsets 5 and 6, start at 7 to 10 and length at 11 to 14,
    // 15 bytes in all.
    PutLe32(after + 2, static_cast<std::uint32_t>(start));
    PutLe32(after + 6, static_cast<std::uint32_t>(length));
    return Encode(out, CMD_READ, payload, name.size() + kAfterName);
}

std::size_t EncodeVerify(RequestArea &out, std::string_view name) {
    return EncodeName(out, CMD_VERIFY, name);
}

std::size_t EncodeConfigJson(RequestArea &out, std::string_view text) {
    if (text.size() > kMaxRequestPayload) return 0;
    return EncodeName(out, CMD_CONFIG_JSON, text);
}

std::size_t EncodeGpioState(RequestArea &out) { return EncodeNoPayload(out, CMD_GPIO_STATE); }

}  // namespace vardex::protocol
