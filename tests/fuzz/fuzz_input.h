// A fuzz input read front to back: numbers big-endian, then runs of bytes.
// Past the end a number reads as 0 and a run is empty.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

class FuzzInput {
public:
    FuzzInput(const std::uint8_t *data, std::size_t size) : data_(data), size_(size) {}

    std::size_t remaining() const { return size_ - at_; }
    unsigned Byte() { return at_ < size_ ? data_[at_++] : 0; }
    unsigned Be16() {
        const unsigned high = Byte();
        return high << 8 | Byte();
    }
    std::vector<std::uint8_t> Bytes(std::size_t count) {
        const std::size_t n = std::min(count, remaining());
        std::vector<std::uint8_t> run(data_ + at_, data_ + at_ + n);
        at_ += n;
        return run;
    }

private:
    const std::uint8_t *data_;
    std::size_t size_;
    std::size_t at_ = 0;
};
