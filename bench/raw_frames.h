// The request frames of a file transfer, built by hand, and a reader that cuts
// whole frames from a socket's byte stream: the benchmark's own, independent
// of the library's encoding. Header fields are big-endian; READ's start and
// length are little-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vardex::bench {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kChunkSize = 1024;
constexpr std::size_t kHeaderSize = 8;
constexpr std::size_t kFrameOverhead = 12;  // header and tail marker

enum Command : std::uint16_t {
    kRead = 3,
    kCreateFile = 6,
    kWriteFile = 7,
    kReadFile = 8,
};

std::uint16_t Be16(const std::uint8_t *p);

// Each encoder replaces *frame with the whole request frame.
void CreateFileFrame(std::uint32_t start, std::uint32_t length, const std::string &name, Bytes *frame);
void WriteFileFrame(std::uint16_t chunk, const void *data, std::size_t size, Bytes *frame);
void ReadRangeFrame(const std::string &name, std::uint32_t start, std::uint32_t length, Bytes *frame);
void ReadFileFrame(std::uint16_t chunk, const std::string &name, Bytes *frame);
// A reply frame (the command code echoed).
void ReplyFrame(std::uint16_t command, std::uint16_t status, const void *payload, std::size_t size, Bytes *frame);

// Whole frames from a socket, in order, however the stream is cut.
class FrameReader {
public:
    FrameReader();
    // The next frame (valid until the next call) and its length; null when the
    // peer closed or the stream broke.
    const std::uint8_t *Next(int socket, std::size_t *length);
    // true when a whole frame is here already: Next returns it without a receive.
    bool HoldsFrame() const;

private:
    Bytes buffer_;
    std::size_t begin_ = 0, end_ = 0;
};

}  // namespace vardex::bench
