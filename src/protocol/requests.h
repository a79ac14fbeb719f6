// Request frames of the single-frame commands. Each encoder writes one whole
// frame into a zeroed request area and returns its length in bytes (0 when the
// payload would not fit). Pure: no I/O.
//
// Byte order: big-endian everywhere, except the start address and length of
// CMD_WRITE and CMD_READ, which are little-endian.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "protocol/frame.h"

namespace vardex::protocol {

using RequestArea = std::array<std::uint8_t, kRequestCapacity>;

// ---- device control ----
// Pin and state travel as their low 8 bits: pin, 01, state.
std::size_t EncodeGpio(RequestArea &out, int pin, int state);
// Mask, then the IEEE-754 single-precision bits of value.
std::size_t EncodeProgCtrlEn(RequestArea &out, std::uint32_t mask, float value);
std::size_t EncodeReadStatus(RequestArea &out, std::int32_t count);
// Count, then exactly two register bytes whatever the count.
std::size_t EncodeWriteStatus(RequestArea &out, std::int32_t count, std::uint8_t reg0,
                              std::uint8_t reg1);

// ---- flash range ----
std::size_t EncodeEraseAll(RequestArea &out);
std::size_t EncodeEraseRange(RequestArea &out, std::int32_t start, std::int32_t length);
std::size_t EncodeWriteAll(RequestArea &out);
std::size_t EncodeWriteRange(RequestArea &out, std::int32_t start, std::int32_t length);
// The remote name runs straight into the tail marker (no NUL).
std::size_t EncodeReadAll(RequestArea &out, std::string_view name);
// Name, its NUL, one zero byte, start, length.
std::size_t EncodeReadRange(RequestArea &out, std::string_view name, std::int32_t start,
                            std::int32_t length);
std::size_t EncodeVerify(RequestArea &out, std::string_view name);

// ---- configuration and GPIO state ----
// The text bytes unchanged, without a NUL; 0 when longer than 4084 bytes.
std::size_t EncodeConfigJson(RequestArea &out, std::string_view text);
std::size_t EncodeGpioState(RequestArea &out);

}  // namespace vardex::protocol
