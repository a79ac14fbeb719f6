/*
 * Rounds byte ranges out to whole sectors and merges the results, so that planning counts each
 * sector once.
 */
#include "cli/planning/flash_range.h"

#include <algorithm>

namespace vardex::cli {

Range SectorCover(Range range) {
    std::uint64_t first = range.start / kSectorSize * kSectorSize;
    // Rounded up: 4000 bytes at 5000 end at 9000, giving 12288; from 4096 that is 8192 bytes.
    std::uint64_t end = (range.end() + kSectorSize - 1) / kSectorSize * kSectorSize;
    return {first, end - first};
}

std::vector<Range> SectorSpans(const std::vector<Range> &ranges) {
    std::vector<Range> spans;
    for (const Range &range : ranges) {
        Range cover = SectorCover(range);
        if (!spans.empty() && spans.back().end() >= cover.start) {
            // The larger end wins, as a later cover may lie inside the span.
            spans.back().length = std::max(spans.back().end(), cover.end()) - spans.back().start;
        } else {
            spans.push_back(cover);
        }
    }
    return spans;
}

}  // namespace vardex::cli
