/*
 * Checks a write request and derives the region, the flash size and any sectors to erase. The
 * checks run in order and the first failure decides the message; the erase is worked out last,
 * from a region already known to fit.
 */
#include "cli/planning/write_plan.h"

#include <algorithm>

#include "cli/planning/numbers.h"

namespace vardex::cli {

std::optional<WritePlan> PlanWrite(const WriteRequest &request, std::string *error) {
    if (request.image_size == 0) {
        *error = "the image is empty: nothing to program";
        return std::nullopt;
    }
    if (request.length && *request.length == 0) {
        *error = "--length 0 names no region";
        return std::nullopt;
    }
    WritePlan plan;
    plan.whole_image = !request.start && !request.length && !request.total && !request.auto_write;
    plan.start = request.start.value_or(0);
    plan.length = request.length.value_or(request.image_size);
    plan.programmed = request.image_size;
    plan.image_larger_than_region = request.image_size > plan.length;

    // The larger of region and image counts: start 0x1000, length 0x1000 and an image of 0x1800
    // bytes end at 0x2800. The end is exclusive, so the last byte is one lower.
    std::uint64_t region_end = plan.start + std::max(plan.length, plan.programmed);
    if (region_end - 1 > kLargestAddress) {
        *error = "the region ends at " + Hex32(region_end) + ", beyond the largest address " +
                 Hex32(kLargestAddress);
        return std::nullopt;
    }
    if (request.total && *request.total < region_end) {
        *error = "the region ends at " + Hex32(region_end) + ", beyond --total " + Hex32(*request.total);
        return std::nullopt;
    }
    plan.total = request.total.value_or(std::max(kDefaultTotal, region_end));

    if (request.erase && !request.auto_write) {
        Range named{plan.start, region_end - plan.start};
        Range cover = SectorCover(named);
        plan.erase = cover;
        // Erasing whole sectors can reach past both ends. For 0x1800 to 0x2800, a cover of 0x1000
        // to 0x3000 records 0x800 bytes on each side.
        if (cover.start < named.start) plan.erased_outside.push_back({cover.start, named.start - cover.start});
        if (cover.end() > named.end()) plan.erased_outside.push_back({named.end(), cover.end() - named.end()});
    }
    return plan;
}

}  // namespace vardex::cli
