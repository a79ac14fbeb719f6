// The result of one command on one programmer, and how it maps to the exit
// status: 0 success, 1 the programmer refused, 2 usage error, 3 no connection.
#pragma once

#include <string>

#include <json/value.h>

#include "protocol/status_words.h"

namespace vardex::cli {

enum class Verdict {
    kOk,
    kRefused,       // the programmer answered with a nonzero status word
    kFailed,        // something on this host failed (a file could not be written ...)
    kCancelled,     // a question was answered No, or could not be asked
    kNoConnection,  // nothing answers, or the programmer stopped answering
    kTimedOut,      // --timeout passed; the target was abandoned
    kInterrupted,   // Ctrl-C or SIGTERM while the target was running
};

enum ExitStatus : int { kExitOk = 0, kExitRefused = 1, kExitUsage = 2, kExitNoConnection = 3 };

struct Outcome {
    std::string target;
    std::string command;
    Verdict verdict = Verdict::kOk;
    int status = 0;          // the library's result: the status word, or -1
    std::string message;     // the programmer's text (or the library's, for -1)
    std::string summary;     // what was done, for the human line
    std::string advice;      // what to do next, on failure
    Json::Value details{Json::objectValue};  // command-specific fields of the JSON line
    double seconds = 0;
    unsigned long long bytes = 0;  // moved to or from the programmer, for MB/s

    bool ok() const { return verdict == Verdict::kOk; }
};

// Judges a library result (VARDEX_OK, a status word, VARDEX_EXCHANGE_FAILED or
// VARDEX_REFUSED) and its message text.
Outcome Judge(const std::string &target, const std::string &command, int result, const char *message);

// "ok", "refused", "failed", "cancelled", "no connection", "timed out", "interrupted"
const char *VerdictName(Verdict verdict);
int ExitStatusOf(Verdict verdict);

// The programmer's status words, named as the wire's vocabulary names them.
using protocol::StatusWordName;

// The library's message without the line ends some flows append.
std::string CleanMessage(const char *message);

// What to tell the user when nothing answers at `target`.
std::string NothingAnswersAdvice(const std::string &target);
std::string StoppedAnsweringAdvice(const std::string &target);

}  // namespace vardex::cli
