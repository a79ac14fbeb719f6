// SHA-256 for the run report: which image went to which board. The digest is
// the system's: OpenSSL on Linux, CNG (BCrypt) on Windows, chosen by CMake.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace vardex::tools {

class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256 &) = delete;
    Sha256 &operator=(const Sha256 &) = delete;
    void Update(const void *data, std::size_t length);
    // The digest; the object must not be updated afterwards.
    std::array<std::uint8_t, 32> Finish();
    // The same, as lower-case hex.
    std::string FinishHex();

private:
    struct Context;
    std::unique_ptr<Context> context_;
};

// Lower-case hex digest of a byte range.
std::string Sha256Hex(const void *data, std::size_t length);
// Lower-case hex digest of a host file; empty when it cannot be read.
std::string Sha256HexOfFile(const std::string &path);

}  // namespace vardex::tools
