// Which 4 KiB sectors of a piece of flash must change, and how: pure
// planning for the safe write, no I/O.
#pragma once

#include <cstdint>
#include <vector>

namespace vardex::files {

constexpr std::uint32_t kSectorSize = 4096;

// A flash address range [start, start + length), bytes.
struct Range {
    std::uint64_t start = 0;
    std::uint64_t length = 0;
    std::uint64_t end() const { return start + length; }
    bool operator==(const Range &other) const { return start == other.start && length == other.length; }
};

// The whole sectors that hold every byte of `range`.
Range SectorCover(Range range);

// Whether programming `wanted` over `old` needs an erase first: some bit must
// go from 0 to 1 (programming only turns 1s into 0s).
bool NeedsErase(const std::uint8_t *old, const std::uint8_t *wanted, std::size_t length);

// One sector that must change.
struct SectorChange {
    std::uint64_t address = 0;
    bool erase = false;  // some bit must rise
};

// The plan for a sector-aligned piece of flash: `flash` as read back,
// `wanted` what it must hold (the image over the read-back).
struct SectorPlan {
    std::vector<SectorChange> changes;  // in address order
    std::vector<Range> erase_runs;      // adjacent sectors to erase, merged
    std::vector<Range> program_runs;    // adjacent changed sectors, merged, each at most `run_limit`
    std::uint64_t sectors = 0;
    std::uint64_t erased_sectors() const;
};

SectorPlan PlanSectors(std::uint64_t address, const std::uint8_t *wanted, const std::uint8_t *flash,
                       std::uint64_t length, std::uint64_t run_limit);

// The bytes of the sector at `sector` outside `image` that its erase would lose:
// none, one range or two (the sector holds the image's first and last byte).
std::vector<Range> KeptOutside(Range image, std::uint64_t sector);

}  // namespace vardex::files
