// Named flash regions: --layout FILE holds lines "START:END NAME" (hex, 0x
// optional, END inclusive; '#' starts a comment), and --region NAME picks
// the ones a command touches.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/planning/flash_range.h"

namespace vardex::cli {

struct NamedRegion {
    std::string name;
    Range range;
};

// The regions of a layout text, or nullopt with "line N: what is wrong".
std::optional<std::vector<NamedRegion>> ParseLayoutText(const std::string &text, std::string *error);

// The regions called `names`, in address order. Unknown names, a name given
// twice and regions that overlap are errors.
std::optional<std::vector<NamedRegion>> SelectRegions(const std::vector<NamedRegion> &layout,
                                                      const std::vector<std::string> &names, std::string *error);

}  // namespace vardex::cli
