/*
 * Turns unit results into their stored names and back through one table, which also yields the
 * ordered list of results that end a unit. A new result needs a row in that table: the row makes
 * its name readable and gives it a place among the final results.
 */
#include "unit_record.h"

namespace vardex::cli::records {

namespace {

struct ResultName {
    UnitResult result;
    const char *name;
};

const ResultName kNames[] = {
    {UnitResult::kStarted, "started"},           {UnitResult::kPassed, "passed"},
    {UnitResult::kNoConnection, "no connection"}, {UnitResult::kEraseFailed, "erase failed"},
    {UnitResult::kProgramFailed, "program failed"}, {UnitResult::kVerifyFailed, "verify failed"},
    {UnitResult::kRefused, "refused"},           {UnitResult::kTimedOut, "timed out"},
    {UnitResult::kInterrupted, "interrupted"},   {UnitResult::kHostFailed, "host failed"},
};

}  // namespace

const char *UnitResultName(UnitResult result) {
    for (const ResultName &entry : kNames) {
        if (entry.result == result) return entry.name;
    }
    // Reached only by a result with no row in kNames, which then reads like a unit never
    // completed.
    return "started";
}

std::optional<UnitResult> UnitResultFromName(const std::string &name) {
    for (const ResultName &entry : kNames) {
        if (name == entry.name) return entry.result;
    }
    return std::nullopt;
}

const std::vector<UnitResult> &FinalResults() {
    static const std::vector<UnitResult> results = [] {
        std::vector<UnitResult> all;
        for (const ResultName &entry : kNames) {
            if (entry.result != UnitResult::kStarted) all.push_back(entry.result);
        }
        return all;
    }();
    return results;
}

}  // namespace vardex::cli::records
