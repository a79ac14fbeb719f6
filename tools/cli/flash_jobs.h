// The flash commands on one programmer: erase, write, read and verify. They
// run on every programmer of a run at once (each handle is independent), so
// they keep to files of their own: reads land in per-target files.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "image_format.h"
#include "image_source.h"
#include "invocation.h"
#include "outcome.h"
#include "target_run.h"
#include "work_dir.h"
#include "write_plan.h"

namespace vardex::cli {

// The name the library gives the image of FlashWriteMEM on the programmer.
constexpr const char *kMemoryImageName = "flash_image.bin";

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

Outcome RunErase(TargetContext &context, const FlashRun &run);
Outcome RunWriteJob(TargetContext &context, const FlashRun &run);
Outcome RunRead(TargetContext &context, const FlashRun &run);
Outcome RunVerify(TargetContext &context, const FlashRun &run);

// FlashWriteMEM of `range` from `data`.
// Neither says a stage: the caller's phase names what they are part of.
int ProgramFromMemory(TargetContext &context, const FlashRun &run, Range range, const std::uint8_t *data,
                      char **message);
// The programmer's three-window check of `range` against its file `name`.
int SampleVerify(TargetContext &context, const FlashRun &run, const std::string &name, Range range, char **message);

// The format `read` writes: --format, else by OUT's extension.
ImageFormat OutputFormat(const Invocation &inv);

// Where `read OUT` puts one programmer's data: OUT, or OUT.<address>
// when the run has several programmers (stdout stays stdout).
std::string ReadDestination(const std::string &out, const std::string &address, bool many_targets);

// The size question of FlashWrite2, as the user sees it.
std::string LargerImageQuestion(const std::string &image, const WritePlan &plan);
constexpr const char *kLargerImageKey = "image larger than region";

}  // namespace vardex::cli
