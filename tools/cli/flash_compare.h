// Every byte of an image compared with the flash, read back window by
// window: the first differing address and how many bytes differ.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "cli/planning/image_source.h"
#include "cli/runs/outcome.h"
#include "cli/runs/target_run.h"

namespace vardex::cli {

struct FlashRun;

struct Difference {
    std::uint64_t first = 0;
    std::uint64_t count = 0;
};

// nullopt when the flash holds the image exactly; otherwise the failed
// outcome (a difference names its first address and the count, in
// details "first_difference" and "differing_bytes"). *difference, when
// given, receives the difference.
std::optional<Outcome> CompareWithImage(TargetContext &context, const FlashRun &run, const std::string &command,
                                        const ImageSource &image, Difference *difference);

}  // namespace vardex::cli
