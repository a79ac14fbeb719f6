// The flash commands on one programmer: erase, write (whole, region or
// --auto), read and verify. They run on every programmer of a run at once,
// so they keep to files of their own: read-backs go to per-target files,
// and the layout files of the current directory are shared only between
// programmers that need the same contents (LayoutGates).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "invocation.h"
#include "outcome.h"
#include "shared_key_gate.h"
#include "target_run.h"
#include "work_dir.h"
#include "write_plan.h"

namespace vardex::cli {

// What every programmer of a run shares.
struct FlashRun {
    const Invocation *inv = nullptr;
    const WorkDir *work = nullptr;
    LayoutGates *gates = nullptr;
    WritePlan plan;                                   // write
    std::shared_ptr<const std::vector<std::uint8_t>> image;  // write --auto, verify --full
    std::uint64_t image_size = 0;
    bool many_targets = false;
};

Outcome RunErase(TargetContext &context, const FlashRun &run);
Outcome RunWrite(TargetContext &context, const FlashRun &run);
Outcome RunAutoWrite(TargetContext &context, const FlashRun &run);
// write: --auto or the plain write, as the invocation asks.
Outcome RunWriteJob(TargetContext &context, const FlashRun &run);
Outcome RunRead(TargetContext &context, const FlashRun &run);
Outcome RunVerify(TargetContext &context, const FlashRun &run);

// Where `read OUT` puts one programmer's data: OUT, or OUT.<address> when
// the run has several programmers.
std::string ReadDestination(const std::string &out, const std::string &address, bool many_targets);

// The size question of FlashWrite2, as the user sees it.
std::string LargerImageQuestion(const std::string &image, const WritePlan &plan);
constexpr const char *kLargerImageKey = "image larger than region";

}  // namespace vardex::cli
