// Command frames, built and parsed in plain buffers; no I/O here.
//
//   bytes 0-1   sync FF FF
//   bytes 2-3   frame length, big-endian: 8-byte header + payload + 4-byte tail
//   bytes 4-5   command code, big-endian
//   bytes 6-7   status word, big-endian (00 00 in a request)
//   bytes 8..   payload
//   last 4      tail 00 00 5A A5
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

enum CMD : std::uint16_t {
    CMD_ERASE = 1,
    CMD_WRITE = 2,
    CMD_READ = 3,
    CMD_VERIFY = 4,
    CMD_GPIO = 5,
    CMD_CREATE_FILE = 6,
    CMD_WRITE_FILE = 7,
    CMD_READ_FILE = 8,
    CMD_GPIO_STATE = 9,
    CMD_CONFIG_JSON = 10,
    CMD_READ_STATUS = 11,
    CMD_WRITE_STATUS = 12,
    CMD_PROG_CTRL_EN = 13,
};

namespace vardex::protocol {

constexpr std::size_t kHeaderSize = 8;
constexpr std::size_t kTailSize = 4;
constexpr std::size_t kOverhead = kHeaderSize + kTailSize;  // 12: a frame without payload
constexpr std::size_t kRequestCapacity = 4096;              // each request is built in 4096 bytes
constexpr std::size_t kMaxRequestPayload = kRequestCapacity - kOverhead;  // 4084
constexpr std::size_t kReceiveCapacity = 8192;              // the client's receive buffer
constexpr std::size_t kReplyAreaSize = 4096;                // the most of a reply payload an operation reads
constexpr std::size_t kChunkSize = 1024;                    // file transfer chunk

// Byte order helpers on raw bytes.
void PutBe16(std::uint8_t *p, std::uint16_t v);
void PutBe32(std::uint8_t *p, std::uint32_t v);
void PutLe32(std::uint8_t *p, std::uint32_t v);
std::uint16_t GetBe16(const std::uint8_t *p);
std::uint32_t GetBe32(const std::uint8_t *p);
std::uint32_t GetLe32(const std::uint8_t *p);

// Writes a whole frame into out (room for payload_len + 12 bytes). Returns the
// frame length, or 0 when it would not fit out_capacity or 65535 bytes.
std::size_t BuildFrame(std::uint8_t *out, std::size_t out_capacity, std::uint16_t command,
                       std::uint16_t status, const std::uint8_t *payload, std::size_t payload_len);
std::vector<std::uint8_t> MakeFrame(std::uint16_t command, std::uint16_t status,
                                    const std::vector<std::uint8_t> &payload);

struct FrameHeader {
    std::uint16_t sync;
    std::uint16_t length;
    std::uint16_t command;
    std::uint16_t status;
};
// Reads the header from at least 8 bytes.
FrameHeader ReadHeader(const std::uint8_t *frame);

// Where a byte stream stands: more bytes needed, a whole frame of `length`
// bytes is there, or the announced length is outside [min_length, max_length].
enum class FrameState { NeedMore, Complete, BadLength };
struct FrameCheck {
    FrameState state;
    std::size_t length;  // announced length once the header has arrived, else 0
};
FrameCheck CheckFrame(const std::uint8_t *data, std::size_t size, std::size_t min_length,
                      std::size_t max_length);

// Payload view of a whole frame of `frame_len` bytes.
inline const std::uint8_t *PayloadOf(const std::uint8_t *frame) { return frame + kHeaderSize; }
inline std::size_t PayloadLength(std::size_t frame_len) {
    return frame_len >= kOverhead ? frame_len - kOverhead : 0;
}

}  // namespace vardex::protocol
