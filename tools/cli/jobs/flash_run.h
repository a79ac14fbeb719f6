// What the flash jobs of one run share: the invocation, the private
// directory, the plan and the image, prepared once before connecting.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cli/planning/image_source.h"
#include "cli/planning/invocation.h"
#include "cli/planning/write_plan.h"
#include "cli/runs/work_dir.h"

namespace vardex::cli {

// What every programmer of a run shares.
struct FlashRun {
    const Invocation *inv = nullptr;
    const WorkDir *work = nullptr;
    WritePlan plan;                              // write: the region and the --erase sectors
    std::shared_ptr<const ImageSource> image;    // write, verify
    bool binary_file = false;                    // the image is inv.path as it stands
    std::uint64_t image_size = 0;                // bytes in the image
    std::string image_sha256;                    // of IMAGE as given
    std::vector<Range> ranges;                   // read, erase: what to touch; empty: the whole flash
    bool many_targets = false;
};

}  // namespace vardex::cli
