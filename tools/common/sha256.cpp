/*
 * Turns the system's digest into lower-case hex, for a byte range in memory or for a host file
 * read in 64 KiB blocks.
 */
#include "sha256.h"

#include <fstream>
#include <vector>

namespace vardex::tools {

std::string Sha256::FinishHex() {
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    for (std::uint8_t byte : Finish()) {
        text += kDigits[byte >> 4];
        text += kDigits[byte & 15];
    }
    return text;
}

std::string Sha256Hex(const void *data, std::size_t length) {
    Sha256 hash;
    hash.Update(data, length);
    return hash.FinishHex();
}

std::string Sha256HexOfFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return "";
    Sha256 hash;
    std::vector<char> buffer(1 << 16);
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        // The last read usually comes up short and ends the loop, so gcount, not the buffer size,
        // says how many bytes to hash.
        hash.Update(buffer.data(), static_cast<std::size_t>(in.gcount()));
    }
    if (in.bad()) return "";
    return hash.FinishHex();
}

}  // namespace vardex::tools
