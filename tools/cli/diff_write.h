// The default write: read the flash back where the image goes, and per
// 4 KiB sector: leave it when it already holds the image, program it
// without erasing when the new bytes only clear bits (NOR programming turns
// 1s into 0s), erase it first only when some bit must go from 0 to 1.
// Adjacent changed sectors are programmed as one run. The comparison runs
// as the read-back arrives: neither the image nor the read-back is held
// whole (a run in flight is at most kRunLimit bytes).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/planning/image_source.h"
#include "cli/runs/outcome.h"
#include "sector_plan.h"
#include "cli/runs/target_run.h"

namespace vardex::cli {

struct FlashRun;

// The most bytes programmed in one go (and held for it).
constexpr std::uint64_t kRunLimit = 512 * 1024;

struct WriteCounts {
    std::uint64_t sectors = 0;             // compared
    std::uint64_t sectors_changed = 0;     // = programmed
    std::uint64_t sectors_erased = 0;
    std::uint64_t bytes_programmed = 0;
    std::vector<Range> runs;               // programmed, in address order
    std::string message;                   // the programmer's text after the last run
};

// Whether programming `wanted` over `old` needs an erase first: some bit
// must go from 0 to 1.
bool NeedsErase(const std::uint8_t *old, const std::uint8_t *wanted, std::size_t length);

// The sector covers of the image's ranges, merged where they touch.
std::vector<Range> SectorSpans(const std::vector<Range> &ranges);

// Writes `image` the safe way; `sample_verify` has the programmer check each
// run afterwards. nullopt on success (counts in *counts); otherwise the
// failed outcome.
std::optional<Outcome> DiffWrite(TargetContext &context, const FlashRun &run, const ImageSource &image,
                                 bool sample_verify, WriteCounts *counts);

}  // namespace vardex::cli
