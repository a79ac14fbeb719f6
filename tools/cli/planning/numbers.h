// Numbers on the command line: decimal or 0x hex, with an optional K (1024) or
// M (1048576) suffix, e.g. 4096, 0x1000, 64K, 1M, 0x10K.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vardex::cli {

std::optional<std::uint64_t> ParseNumber(std::string_view text);

// Like ParseNumber, and at most `max`; otherwise the reason, for the user.
std::optional<std::uint64_t> ParseNumberUpTo(std::string_view text, std::uint64_t max,
                                             std::string *error);

// "0x0001f000"
std::string Hex32(std::uint64_t value);

}  // namespace vardex::cli
