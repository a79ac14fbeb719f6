// `vardex version` and --version: the tool's version and the library's build date.
#pragma once

#include "cli/planning/invocation.h"

namespace vardex::cli {

int ShowVersion(const Invocation &inv);

}  // namespace vardex::cli
