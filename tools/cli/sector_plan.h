// Which 4 KiB sectors of a piece of flash differ from what it must hold
// (the default write compares block by block). Pure: no I/O.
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

// The sectors of [address, address + length) where `wanted` and `flash`
// differ, adjacent ones merged; address is sector aligned.
std::vector<Range> ChangedSectorRuns(std::uint64_t address, const std::uint8_t *wanted, const std::uint8_t *flash,
                                     std::uint64_t length);

struct AutoWritePlan {
    Range cover;                         // sectors read back and compared
    std::vector<std::uint8_t> wanted;    // what the cover must hold afterwards
    std::vector<Range> runs;             // adjacent differing sectors, in address order
    std::uint64_t changed_sectors = 0;
};

// `flash` holds the cover of `region` as read back; the image's byte 0 goes to
// region.start. Bytes of the cover outside the region keep their flash value,
// so erasing a whole sector never loses them.
AutoWritePlan PlanAutoWrite(Range region, const std::uint8_t *image, const std::vector<std::uint8_t> &flash);

}  // namespace vardex::cli
