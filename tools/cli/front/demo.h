// `vardex demo`: the main path against programmers simulated in this process.
#pragma once

#include "cli/planning/invocation.h"

namespace vardex::cli {

// Runs one invocation as the command line would, and gives its exit status.
using Executor = int (*)(const Invocation &inv);

// Each step of the demo goes through `execute`.
int RunDemo(const Invocation &options, Executor execute);

}  // namespace vardex::cli
