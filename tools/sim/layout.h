// Layout files the library uploads ("rom.layout", "verify.layout"): one region a
// line, "ssssssss:eeeeeeee NAME", addresses in hex, the end inclusive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vardex::sim {

struct LayoutLine {
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    std::string name;
};

// Parses text up to its first NUL; empty lines are skipped, CR LF is accepted.
// false with *error naming the first line that is not a region.
bool ParseLayout(const std::uint8_t *text, std::size_t size, std::vector<LayoutLine> *lines,
                 std::string *error);

}  // namespace vardex::sim
