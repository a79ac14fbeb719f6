// Request frames of the file commands and the parser of a file chunk reply.
// Pure: no I/O. Every integer here is big-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "protocol/requests.h"

namespace vardex::protocol {

// Chunk numbers and counts are 16-bit: a transfer holds at most this many chunks.
constexpr std::size_t kMaxChunks = 65535;

// Start address, length, then the remote name (no NUL).
std::size_t EncodeCreateFile(RequestArea &out, std::int32_t start, std::int32_t length,
                             std::string_view name);
// Chunk number, chunk length, the chunk's bytes; 0 when more than 1024 bytes.
std::size_t EncodeWriteFileChunk(RequestArea &out, std::uint16_t chunk, const std::uint8_t *data,
                                 std::size_t size);
// Chunk number, the chunk size asked for (1024), then the remote name.
std::size_t EncodeReadFileRequest(RequestArea &out, std::uint16_t chunk, std::string_view name);
// Start address, length, window count of "verify.layout", then the image's remote name.
std::size_t EncodeVerifyWindows(RequestArea &out, std::int32_t start, std::int32_t length,
                                std::int32_t windows, std::string_view name);

// A successful READ_FILE reply: the chunk length, then that many bytes.
struct FileChunk {
    enum class Check { Ok, TooLong, Truncated };
    Check check = Check::Ok;
    std::size_t announced = 0;  // the chunk length the reply gives
    std::size_t carried = 0;    // data bytes the reply actually holds
    const std::uint8_t *data = nullptr;
};
// payload: the reply payload; payload_size: its length as the frame announces it.
FileChunk ParseFileChunk(const std::uint8_t *payload, std::size_t payload_size);

}  // namespace vardex::protocol
