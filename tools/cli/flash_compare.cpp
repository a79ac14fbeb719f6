#include "flash_compare.h"

#include <vector>

#include "cli/jobs/flash_run.h"
#include "cli/jobs/flash_windows.h"
#include "cli/planning/numbers.h"

namespace vardex::cli {

std::optional<Outcome> CompareWithImage(TargetContext &context, const FlashRun &run, const std::string &command,
                                        const ImageSource &image, Difference *difference) {
    PhaseProgress progress(context, "verify", image.size());
    Difference found;
    std::vector<std::uint8_t> expected;
    auto compare = [&](std::uint64_t address, const std::uint8_t *flash, std::size_t length, std::string *error) {
        expected.assign(flash, flash + length);
        if (!image.Overlay(address, expected.data(), length, error)) return false;
        for (std::size_t i = 0; i < length; ++i) {
            if (expected[i] == flash[i]) continue;
            if (found.count++ == 0) found.first = address + i;
        }
        return true;
    };
    std::uint64_t origin = 0;
    for (const Range &range : image.ranges()) {
        progress.SetOrigin(origin);
        if (auto failure = ReadFlashRange(context, run, command, range, kTransferWindow, progress, compare)) {
            return failure;
        }
        origin += range.length;
    }
    if (difference) *difference = found;
    if (found.count == 0) return std::nullopt;
    Outcome outcome = Judge(context.address, command, 0, "");
    outcome.verdict = Verdict::kFailed;
    outcome.summary = "differs at " + Hex32(found.first) + " (" + std::to_string(found.count) +
                      (found.count == 1 ? " byte differs)" : " bytes differ)");
    outcome.details["first_difference"] = static_cast<Json::UInt64>(found.first);
    outcome.details["differing_bytes"] = static_cast<Json::UInt64>(found.count);
    outcome.advice = "write the image again (the default write erases and programs only what differs)";
    return outcome;
}

}  // namespace vardex::cli
