// The production commands on the command line: run JOB, job check JOB and
// records yield|list|show|export.
#pragma once

#include <CLI/CLI.hpp>

#include "cli/planning/invocation.h"

namespace vardex::cli {

void AddProductionCommands(CLI::App &app, Invocation &inv);

}  // namespace vardex::cli
