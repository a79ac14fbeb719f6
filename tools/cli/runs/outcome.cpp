/*
 * Turns a library result code into an Outcome with a verdict, a trimmed message and, for a lost
 * connection, advice. The verdict then drives both the printed word and the exit status of the
 * process.
 */
#include "outcome.h"

#include "vardex.h"

namespace vardex::cli {

std::string CleanMessage(const char *message) {
    // A null message counts as empty, since a std::string must not be built from null.
    std::string text = message ? message : "";
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ')) text.pop_back();
    // npos means that nothing but line ends and spaces was there; substr would throw on it.
    std::size_t first = text.find_first_not_of("\r\n ");
    return first == std::string::npos ? "" : text.substr(first);
}

std::string NothingAnswersAdvice(const std::string &target) {
    return "nothing answers at " + target + ":9002 — is the programmer on and connected?";
}

std::string StoppedAnsweringAdvice(const std::string &target) {
    return "the programmer at " + target + ":9002 stopped answering — check it and its network, then run again";
}

Outcome Judge(const std::string &target, const std::string &command, int result, const char *message) {
    Outcome outcome;
    outcome.target = target;
    outcome.command = command;
    outcome.status = result;
    outcome.message = CleanMessage(message);
    if (result == VARDEX_OK) {
        outcome.verdict = Verdict::kOk;
    } else if (result == VARDEX_EXCHANGE_FAILED) {
        outcome.verdict = Verdict::kNoConnection;
        outcome.advice = StoppedAnsweringAdvice(target);
    } else if (result < 0) {
        outcome.verdict = Verdict::kFailed;  // refused by the library before sending
    } else {
        // What remains is a positive code other than VARDEX_OK, taken as the programmer's own
        // status word.
        outcome.verdict = Verdict::kRefused;
    }
    return outcome;
}

const char *VerdictName(Verdict verdict) {
    switch (verdict) {
        case Verdict::kOk: return "ok";
        case Verdict::kRefused: return "refused";
        case Verdict::kFailed: return "failed";
        case Verdict::kCancelled: return "cancelled";
        case Verdict::kNoConnection: return "no connection";
        case Verdict::kTimedOut: return "timed out";
        case Verdict::kInterrupted: return "interrupted";
    }
    // Reached only by a value outside the enum; a new enumerator needs its own case here and in
    // ExitStatusOf.
    return "failed";
}

int ExitStatusOf(Verdict verdict) {
    switch (verdict) {
        case Verdict::kOk: return kExitOk;
        case Verdict::kRefused:
        case Verdict::kFailed: return kExitRefused;
        // A declined question shares status 2 with usage errors.
        case Verdict::kCancelled: return kExitUsage;
        case Verdict::kNoConnection:
        case Verdict::kTimedOut: return kExitNoConnection;
        // Gives 130 for SIGTERM too, because the verdict does not carry the signal number.
        case Verdict::kInterrupted: return 128 + 2;  // as for SIGINT
    }
    return kExitRefused;
}

}  // namespace vardex::cli
