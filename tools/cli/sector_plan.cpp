#include "sector_plan.h"

#include <algorithm>
#include <cstring>

namespace vardex::cli {

Range SectorCover(Range range) {
    std::uint64_t first = range.start / kSectorSize * kSectorSize;
    std::uint64_t end = (range.end() + kSectorSize - 1) / kSectorSize * kSectorSize;
    return {first, end - first};
}

AutoWritePlan PlanAutoWrite(Range region, const std::uint8_t *image, const std::vector<std::uint8_t> &flash) {
    AutoWritePlan plan;
    plan.cover = SectorCover(region);
    plan.wanted = flash;
    plan.wanted.resize(plan.cover.length, 0xFF);
    if (region.length > 0) {
        std::memcpy(plan.wanted.data() + (region.start - plan.cover.start), image, region.length);
    }
    for (std::uint64_t offset = 0; offset < plan.cover.length; offset += kSectorSize) {
        bool same = flash.size() >= offset + kSectorSize &&
                    std::equal(plan.wanted.begin() + static_cast<std::ptrdiff_t>(offset),
                               plan.wanted.begin() + static_cast<std::ptrdiff_t>(offset + kSectorSize),
                               flash.begin() + static_cast<std::ptrdiff_t>(offset));
        if (same) continue;
        ++plan.changed_sectors;
        std::uint64_t address = plan.cover.start + offset;
        if (!plan.runs.empty() && plan.runs.back().end() == address) {
            plan.runs.back().length += kSectorSize;
        } else {
            plan.runs.push_back({address, kSectorSize});
        }
    }
    return plan;
}

}  // namespace vardex::cli
