// `vardex job check JOB.toml`: reads and checks the job, its image and its
// regions without touching a programmer, and prints what a run would do
// and the job's digest. Exit 0, or 2 with the problem (and its line).
#pragma once

#include "cli/planning/invocation.h"

namespace vardex::cli::production {

int CheckJob(const Invocation &inv);

}  // namespace vardex::cli::production
