/*
 * Both classes keep one block between calls: the reader refills it once it is used up, the writer
 * empties it at 64 KiB, and a final Flush must write the remainder.
 */
#include "files/file_blocks.h"

#include <algorithm>
#include <cstring>

namespace vardex::files {

bool BlockReader::Read(unsigned char *to, std::size_t size) {
    while (size > 0) {
        if (taken_ == block_.size() && !Refill()) return false;
        const std::size_t n = std::min(size, block_.size() - taken_);
        std::memcpy(to, block_.data() + taken_, n);
        taken_ += n;
        to += n;
        size -= n;
    }
    return true;
}

bool BlockReader::Refill() {
    if (left_in_file_ == 0) return false;
    // With a total of 100000 the requests are 65536, then 34464 bytes.
    block_.resize(std::min(kFileBlockSize, left_in_file_));
    const long long got = file_.Read(block_.data(), block_.size());
    if (got <= 0) return false;
    // A short read shrinks the block, so Read never copies stale bytes.
    block_.resize(static_cast<std::size_t>(got));
    taken_ = 0;
    left_in_file_ -= static_cast<std::size_t>(got);
    return true;
}

bool BlockWriter::Write(const unsigned char *data, std::size_t size) {
    if (block_.capacity() < kFileBlockSize) block_.reserve(kFileBlockSize);
    block_.insert(block_.end(), data, data + size);
    return block_.size() < kFileBlockSize || Flush();
}

bool BlockWriter::Flush() {
    if (block_.empty()) return true;
    const bool written = file_.Write(block_.data(), block_.size());
    // Dropped even after a failed write, so a repeated Flush finds nothing and returns true.
    block_.clear();
    return written;
}

}  // namespace vardex::files
