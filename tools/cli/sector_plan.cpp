/*
 * Turns a region to write into the whole sectors that must be erased and programmed. PlanAutoWrite
 * widens the region to sector bounds, lays the image over the bytes read back, and lets
 * ChangedSectorRuns compare the result with the flash. Sectors that the read-back does not fully
 * cover are added without a comparison.
 */
#include "sector_plan.h"

#include <algorithm>
#include <cstring>

namespace vardex::cli {

Range SectorCover(Range range) {
    std::uint64_t first = range.start / kSectorSize * kSectorSize;
    // Rounds the end up: start 5000 and length 4000 end at 9000, which gives 12288, so the cover
    // is 4096 to 12288.
    std::uint64_t end = (range.end() + kSectorSize - 1) / kSectorSize * kSectorSize;
    return {first, end - first};
}

std::vector<Range> ChangedSectorRuns(std::uint64_t address, const std::uint8_t *wanted, const std::uint8_t *flash,
                                     std::uint64_t length) {
    std::vector<Range> runs;
    for (std::uint64_t offset = 0; offset < length; offset += kSectorSize) {
        std::uint64_t size = std::min<std::uint64_t>(kSectorSize, length - offset);
        if (std::equal(wanted + offset, wanted + offset + size, flash + offset)) continue;
        if (!runs.empty() && runs.back().end() == address + offset) {
            // Adds a whole sector even if the last comparison was shorter, which keeps run lengths
            // multiples of the sector size.
            runs.back().length += kSectorSize;
        } else {
            runs.push_back({address + offset, kSectorSize});
        }
    }
    return runs;
}

AutoWritePlan PlanAutoWrite(Range region, const std::uint8_t *image, const std::vector<std::uint8_t> &flash) {
    AutoWritePlan plan;
    plan.cover = SectorCover(region);
    plan.wanted = flash;
    // Bytes missing from a short read-back count as erased (0xFF).
    plan.wanted.resize(plan.cover.length, 0xFF);
    if (region.length > 0) {
        std::memcpy(plan.wanted.data() + (region.start - plan.cover.start), image, region.length);
    }
    // A sector the read-back does not wholly hold differs.
    std::uint64_t held = std::min<std::uint64_t>(flash.size(), plan.cover.length) / kSectorSize * kSectorSize;
    // With 6000 bytes read back for a cover of 8192, held is 4096: one sector is compared and the
    // second goes into rest.
    plan.runs = ChangedSectorRuns(plan.cover.start, plan.wanted.data(), flash.data(), held);
    if (held < plan.cover.length) {
        Range rest{plan.cover.start + held, plan.cover.length - held};
        if (!plan.runs.empty() && plan.runs.back().end() == rest.start) {
            plan.runs.back().length += rest.length;
        } else {
            plan.runs.push_back(rest);
        }
    }
    for (const Range &run : plan.runs) plan.changed_sectors += run.length / kSectorSize;
    return plan;
}

}  // namespace vardex::cli
