/*
 * Converts integers to and from bytes in a fixed order, and builds and checks frames without
 * keeping any state. BuildFrame writes the layout into a given buffer, and MakeFrame wraps it for
 * vectors. On the way in, CheckFrame judges only the announced length and ReadHeader only splits
 * the fields, so sync and tail are left to the caller.
 */
#include "protocol/frame.h"

#include <cstring>

namespace vardex::protocol {

void PutBe16(std::uint8_t *p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 8);
    p[1] = static_cast<std::uint8_t>(v);
}

void PutBe32(std::uint8_t *p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 24);
    p[1] = static_cast<std::uint8_t>(v >> 16);
    p[2] = static_cast<std::uint8_t>(v >> 8);
    p[3] = static_cast<std::uint8_t>(v);
}

void PutLe32(std::uint8_t *p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
    p[3] = static_cast<std::uint8_t>(v >> 24);
}

std::uint16_t GetBe16(const std::uint8_t *p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }

// Each byte is widened to 32 bits before shifting; as a plain int, a first byte of 0x80 or more
// shifted by 24 would reach the sign bit.
std::uint32_t GetBe32(const std::uint8_t *p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

std::uint32_t GetLe32(const std::uint8_t *p) {
    return std::uint32_t{p[3]} << 24 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0];
}

std::size_t BuildFrame(std::uint8_t *out, std::size_t out_capacity, std::uint16_t command,
                       std::uint16_t status, const std::uint8_t *payload, std::size_t payload_len) {
    const std::size_t length = payload_len + kOverhead;
    // Checked before the first write, so a refused frame leaves out untouched. The length field
    // has 16 bits: an 8-byte payload gives 20, written 00 14, and 65523 bytes is the longest
    // payload.
    if (length > out_capacity || length > 0xFFFF) return 0;
    out[0] = 0xFF;
    out[1] = 0xFF;
    PutBe16(out + 2, static_cast<std::uint16_t>(length));
    PutBe16(out + 4, command);
    PutBe16(out + 6, status);
    // payload may be null when payload_len is 0.
    if (payload_len) std::memcpy(out + kHeaderSize, payload, payload_len);
    std::uint8_t *tail = out + kHeaderSize + payload_len;
    tail[0] = 0x00;
    tail[1] = 0x00;
    tail[2] = 0x5A;
    tail[3] = 0xA5;
    return length;
}

std::vector<std::uint8_t> MakeFrame(std::uint16_t command, std::uint16_t status,
                                    const std::vector<std::uint8_t> &payload) {
    std::vector<std::uint8_t> frame(payload.size() + kOverhead);
    // A refusal by BuildFrame returns 0 and shrinks the vector to nothing, so a payload over 65523
    // bytes gives an empty result.
    frame.resize(BuildFrame(frame.data(), frame.size(), command, status, payload.data(), payload.size()));
    return frame;
}

FrameHeader ReadHeader(const std::uint8_t *frame) {
    return FrameHeader{GetBe16(frame), GetBe16(frame + 2), GetBe16(frame + 4), GetBe16(frame + 6)};
}

FrameCheck CheckFrame(const std::uint8_t *data, std::size_t size, std::size_t min_length,
                      std::size_t max_length) {
    if (size < 4) return {FrameState::NeedMore, 0};
    const std::size_t length = GetBe16(data + 2);
    // Tested before completeness, so an impossible length fails at once instead of waiting for
    // more bytes. With 10 bytes of a 20-byte frame the answer is NeedMore with length 20.
    if (length < min_length || length > max_length) return {FrameState::BadLength, length};
    if (size < length) return {FrameState::NeedMore, length};
    return {FrameState::Complete, length};
}

}  // namespace vardex::protocol
