// The flash commands on one programmer: erase, write, read and verify. They
// run on every programmer of a run at once (each handle is independent), so
// they keep to files of their own: reads land in per-target files.
#pragma once

#include <cstdint>
#include <string>

#include "cli/planning/image_format.h"
#include "cli/planning/invocation.h"
#include "cli/planning/write_plan.h"
#include "cli/runs/outcome.h"
#include "cli/runs/target_run.h"
#include "flash_run.h"

namespace vardex::cli {


Outcome RunErase(TargetContext &context, const FlashRun &run);
Outcome RunWriteJob(TargetContext &context, const FlashRun &run);
Outcome RunRead(TargetContext &context, const FlashRun &run);
Outcome RunVerify(TargetContext &context, const FlashRun &run);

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
constexpr const char *kWholeChipEraseKey = "whole-chip erase";

}  // namespace vardex::cli
