/*
 * Turns a finished outcome into the closing part of a unit's record. The verdict alone settles
 * most results; for refused and failed ones the words of the summary tell which step went wrong.
 * Byte counts come from the outcome's JSON details, and a count that is not there becomes 0.
 */
#include "unit_outcome.h"

#include "cli/planning/flash_range.h"

namespace vardex::cli::production {

namespace {

using records::UnitResult;

bool Mentions(const std::string &text, const char *word) { return text.find(word) != std::string::npos; }

// A step of the write job that failed, from its summary ("erasing ...
// failed", "verifying ... failed") and details.
UnitResult FailedStep(const Outcome &outcome, UnitResult otherwise) {
    const std::string &step = outcome.summary;
    // Must come before the program test: "the programmer's check failed" also contains "program"
    // and would otherwise count as a programming failure.
    if (outcome.details.isMember("first_difference") || Mentions(step, "check") || Mentions(step, "verif")) {
        return UnitResult::kVerifyFailed;
    }
    if (Mentions(step, "erasing") || Mentions(step, "erase")) return UnitResult::kEraseFailed;
    if (Mentions(step, "programming") || Mentions(step, "program")) return UnitResult::kProgramFailed;
    return otherwise;
}

// Lets callers ask for a count the job did not report, without a test of their own.
std::uint64_t Count(const Outcome &outcome, const char *field) {
    return outcome.details.isMember(field) ? outcome.details[field].asUInt64() : 0;
}

}  // namespace

UnitResult ResultOf(const Outcome &outcome) {
    switch (outcome.verdict) {
        case Verdict::kOk: return UnitResult::kPassed;
        case Verdict::kNoConnection: return UnitResult::kNoConnection;
        case Verdict::kTimedOut: return UnitResult::kTimedOut;
        case Verdict::kInterrupted: return UnitResult::kInterrupted;
        case Verdict::kCancelled: return UnitResult::kRefused;
        // Refused and failed share the step search and differ only in the result used when no step
        // is recognised.
        case Verdict::kRefused: return FailedStep(outcome, UnitResult::kRefused);
        case Verdict::kFailed: return FailedStep(outcome, UnitResult::kHostFailed);
    }
    return UnitResult::kHostFailed;
}

records::UnitEnd UnitEndOf(const Outcome &outcome) {
    records::UnitEnd end;
    end.result = ResultOf(outcome);
    end.status_word = outcome.status;
    // The programmer's messages of every step (the job joins them with "; "),
    // then what the tool made of them.
    for (const std::string *text : {&outcome.message, &outcome.summary, &outcome.advice}) {
        if (!text->empty()) end.messages.push_back(*text);
    }
    end.bytes_erased = Count(outcome, "sectors_erased") * kSectorSize;
    end.bytes_programmed = Count(outcome, "sectors_programmed") * kSectorSize;
    // A reported count is used as it stands. Otherwise the whole length counts as verified only if
    // the outcome is ok and the verify was "full"; in other cases the field keeps its default.
    if (outcome.details.isMember("bytes_verified")) {
        end.bytes_verified = Count(outcome, "bytes_verified");
    } else if (outcome.ok() && outcome.details.get("verified", false).asBool() &&
               outcome.details.get("verify", "").asString() == "full") {
        end.bytes_verified = Count(outcome, "length");
    }
    return end;
}

}  // namespace vardex::cli::production
