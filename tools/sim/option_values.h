// Texts of the command line that need more than a plain number.
#pragma once

#include <cstdint>
#include <string>

namespace vardex::sim {

// "16777216", "0x1000000", "16M", "64K" (K and M are 1024 and 1048576). false
// when text is not such a size.
bool ParseSize(const std::string &text, std::uint64_t *size);

// "K=CODE": frame number K (1 or more) and a status word 0..65535.
bool ParseStatusAt(const std::string &text, long long *frame, std::uint16_t *status);

}  // namespace vardex::sim
