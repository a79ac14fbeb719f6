// Host file I/O for transfers in blocks of 64 KiB, so that the system calls
// between a reply and the next request are one in 64 chunks, not one each.
#pragma once

#include <cstddef>
#include <vector>

#include "runtime/platform/platform.h"

namespace vardex::files {

constexpr std::size_t kFileBlockSize = 64 * 1024;

// Hands out the first `total` bytes of an opened file, chunk by chunk.
class BlockReader {
public:
    BlockReader(platform::HostFile &file, std::size_t total) : file_(file), left_in_file_(total) {}
    // Fills `size` bytes at `to`; false when the file ends early or cannot be
    // read (file.error() then says why).
    bool Read(unsigned char *to, std::size_t size);

private:
    bool Refill();

    platform::HostFile &file_;
    std::size_t left_in_file_;
    std::vector<unsigned char> block_;
    std::size_t taken_ = 0;  // bytes of block_ handed out
};

// Collects chunks and writes them to an opened file a block at a time.
class BlockWriter {
public:
    explicit BlockWriter(platform::HostFile &file) : file_(file) {}
    // false when a block could not be written (file.error() says why).
    bool Write(const unsigned char *data, std::size_t size);
    // Writes what is held; false when it could not.
    bool Flush();

private:
    platform::HostFile &file_;
    std::vector<unsigned char> block_;
};

}  // namespace vardex::files
