// The command line, parsed with CLI11 into an Invocation. --help and
// COMMAND --help describe everything, with examples.
#pragma once

#include <optional>

#include "cli/planning/invocation.h"

namespace vardex::cli {

// The invocation, or nullopt when the tool must end with *exit_status (0
// after --help, 2 after a usage error, which has been printed).
std::optional<Invocation> ParseArguments(int argc, char **argv, int *exit_status);

}  // namespace vardex::cli
