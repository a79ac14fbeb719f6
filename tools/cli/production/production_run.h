// `vardex run JOB.toml`: one cycle of the job's write on every site (or
// --cycles N of them), each unit recorded: a "started" row before its first
// byte goes to the flash, completed after. A record that cannot be opened
// stops the run before anything is sent; one that fails during a cycle
// stops the run after that cycle's sites (no site starts without its row).
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "cli/planning/invocation.h"

namespace vardex::cli::production {

int RunJob(const Invocation &inv);

// --unit-tag SITE=TAG: SITE is one of `sites` or its number from 1. Throws
// UsageProblem for an unknown site, a site tagged twice or an empty tag.
std::map<std::size_t, std::string> UnitTagsOf(const std::vector<std::string> &given,
                                              const std::vector<std::string> &sites);

}  // namespace vardex::cli::production
