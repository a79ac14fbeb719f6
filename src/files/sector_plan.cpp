/*
 * Compares what a piece of flash holds with what it must hold, sector by sector, and turns the
 * differences into runs to erase and runs to program. PlanSectors skips equal sectors, asks
 * NeedsErase about the others and merges neighbours through Extend. The other functions do range
 * arithmetic at sector borders. No state survives a call.
 */
#include "files/sector_plan.h"

#include <algorithm>

namespace vardex::files {

// Rounds the start down and the end up: {4100, 10} becomes {4096, 4096}.
Range SectorCover(Range range) {
    std::uint64_t first = range.start / kSectorSize * kSectorSize;
    std::uint64_t end = (range.end() + kSectorSize - 1) / kSectorSize * kSectorSize;
    return {first, end - first};
}

bool NeedsErase(const std::uint8_t *old, const std::uint8_t *wanted, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) {
        // Old 0xF0 with wanted 0x0F leaves 0x0F here, so an erase is needed; an old byte of 0xFF
        // never needs one.
        if (wanted[i] & ~old[i]) return true;
    }
    return false;
}

std::uint64_t SectorPlan::erased_sectors() const {
    std::uint64_t count = 0;
    for (const Range &run : erase_runs) count += run.length / kSectorSize;
    return count;
}

namespace {

// Adds the sector at `address` to the last run when it continues it within `limit`.
void Extend(std::vector<Range> &runs, std::uint64_t address, std::uint64_t limit) {
    if (!runs.empty() && runs.back().end() == address && runs.back().length + kSectorSize <= limit) {
        runs.back().length += kSectorSize;
    } else {
        runs.push_back({address, kSectorSize});
    }
}

}  // namespace

SectorPlan PlanSectors(std::uint64_t address, const std::uint8_t *wanted, const std::uint8_t *flash,
                       std::uint64_t length, std::uint64_t run_limit) {
    SectorPlan plan;
    for (std::uint64_t offset = 0; offset < length; offset += kSectorSize) {
        ++plan.sectors;
        // The last piece may be shorter than a sector; only its bytes are compared, yet the runs
        // count the whole sector.
        const std::size_t size = static_cast<std::size_t>(std::min<std::uint64_t>(kSectorSize, length - offset));
        if (std::equal(wanted + offset, wanted + offset + size, flash + offset)) continue;
        const bool erase = NeedsErase(flash + offset, wanted + offset, size);
        plan.changes.push_back({address + offset, erase});
        // Erase runs merge without a limit, while program runs split: a run_limit of 512 KiB
        // closes a run at 128 sectors.
        if (erase) Extend(plan.erase_runs, address + offset, UINT64_MAX);
        Extend(plan.program_runs, address + offset, std::max<std::uint64_t>(run_limit, kSectorSize));
    }
    return plan;
}

// An image {4100, 100} leaves {4096, 4} and {4200, 3992} of the sector at 4096.
std::vector<Range> KeptOutside(Range image, std::uint64_t sector) {
    std::vector<Range> kept;
    const std::uint64_t end = sector + kSectorSize;
    if (image.start > sector) kept.push_back({sector, std::min(image.start, end) - sector});
    if (image.end() < end && image.end() >= sector) {
        const std::uint64_t from = std::max(image.end(), sector);
        if (kept.empty() || kept.back().end() < from) kept.push_back({from, end - from});
    }
    return kept;
}

}  // namespace vardex::files
