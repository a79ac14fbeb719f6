// A usage error: the command line cannot be run as given. One line on
// stderr saying what is wrong and where help is; with --json also one JSON
// object on stdout. The exit status is 2.
#pragma once

#include <stdexcept>
#include <string>

namespace vardex::cli {

// Thrown by the checks made before connecting.
struct UsageProblem : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// `command` is the command as far as it was understood ("" before one was
// named); the line points to its --help.
void ReportUsageError(const std::string &command, const std::string &text, bool json);

// " (vardex write --help)", or " (vardex --help)" without a command.
std::string HelpPointer(const std::string &command);

}  // namespace vardex::cli
