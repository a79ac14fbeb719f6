// SHA-256 (FIPS 180-4) for the run report: which image went to which board.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace vardex::cli {

class Sha256 {
public:
    Sha256();
    void Update(const void *data, std::size_t length);
    // The digest; the object must not be updated afterwards.
    std::array<std::uint8_t, 32> Finish();

private:
    void Compress(const std::uint8_t *block);

    std::array<std::uint32_t, 8> state_;
    std::array<std::uint8_t, 64> block_{};
    std::size_t block_fill_ = 0;
    std::uint64_t total_bytes_ = 0;
};

// Lower-case hex digest of a byte range.
std::string Sha256Hex(const void *data, std::size_t length);
// Lower-case hex digest of a host file; empty when it cannot be read.
std::string Sha256HexOfFile(const std::string &path);

}  // namespace vardex::cli
