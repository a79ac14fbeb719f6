// Runs a parsed invocation and gives the exit status. When a programmer had
// to be abandoned (--timeout), the process ends inside instead.
#pragma once

#include "cli/planning/invocation.h"

namespace vardex::cli {

int Execute(const Invocation &inv);

// One command on inv.targets (not version or demo); usage errors are printed.
int RunCommand(const Invocation &inv);

}  // namespace vardex::cli
