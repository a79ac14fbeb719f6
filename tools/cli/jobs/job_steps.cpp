/*
 * Builds the shared wording and outcomes of the flash jobs. The text helpers compose sentences;
 * StepFailed and HostFailure both start from Judge, so a failure keeps the form of a judged
 * result.
 */
#include "job_steps.h"

#include <filesystem>

#include "cli/planning/numbers.h"
#include "common/host_path.h"
#include "vardex.h"

namespace vardex::cli {

std::string RangeText(Range range) { return std::to_string(range.length) + " bytes at " + Hex32(range.start); }

// The last path component: "out/a.bin" gives "a.bin".
std::string BareName(const std::string &path) { return tools::HostPathText(tools::HostPath(path).filename()); }

std::string Plural(std::uint64_t n, const char *one, const char *many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string JoinMessages(const std::string &first, const std::string &second) {
    if (first.empty()) return second;
    if (second.empty()) return first;
    return first + "; " + second;
}

// Judge picks the verdict from `result`; the summary is then replaced with the step's own text.
Outcome StepFailed(TargetContext &context, const std::string &command, const std::string &step, int result,
                   const char *message) {
    Outcome outcome = Judge(context.address, command, result, message);
    outcome.summary = step;
    return outcome;
}

Outcome HostFailure(TargetContext &context, const std::string &command, const std::string &advice) {
    Outcome outcome = Judge(context.address, command, VARDEX_OK, "");
    // Judged as VARDEX_OK because no library call failed, so the verdict is set by hand.
    outcome.verdict = Verdict::kFailed;
    outcome.advice = advice;
    return outcome;
}

}  // namespace vardex::cli
