// What the flash jobs say about their steps: ranges as text, and the
// outcome of a step that failed.
#pragma once

#include <cstdint>
#include <string>

#include "cli/planning/flash_range.h"
#include "cli/runs/outcome.h"
#include "cli/runs/target_run.h"

namespace vardex::cli {

// "4096 bytes at 0x00010000"
std::string RangeText(Range range);
std::string BareName(const std::string &path);
// "1 sector", "3 sectors"
std::string Plural(std::uint64_t n, const char *one, const char *many);
// "first; second", leaving out an empty one.
std::string JoinMessages(const std::string &first, const std::string &second);

// A library call failed: its verdict, and which step it was.
Outcome StepFailed(TargetContext &context, const std::string &command, const std::string &step, int result,
                   const char *message);
// Something on this host failed: `advice` says what.
Outcome HostFailure(TargetContext &context, const std::string &command, const std::string &advice);

}  // namespace vardex::cli
