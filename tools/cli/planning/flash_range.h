// Flash address ranges and the 4 KiB sectors that hold them, as the tool
// plans its commands before connecting. Pure: no I/O.
#pragma once

#include <cstdint>
#include <vector>

namespace vardex::cli {

constexpr std::uint32_t kSectorSize = 4096;

// A flash address range [start, start + length).
struct Range {
    std::uint64_t start = 0;
    std::uint64_t length = 0;
    std::uint64_t end() const { return start + length; }
    bool operator==(const Range &other) const { return start == other.start && length == other.length; }
};

// The whole sectors that hold every byte of `range`.
Range SectorCover(Range range);

// The sector covers of the ranges (sorted), merged where they touch.
std::vector<Range> SectorSpans(const std::vector<Range> &ranges);

}  // namespace vardex::cli
