// `vardex version` and --version: the tool's version and the library's build date.
#pragma once

#include "invocation.h"

namespace vardex::cli {

int ShowVersion(const Invocation &inv);

// The tool's version, e.g. "1.0.0".
const char *ToolVersion();

}  // namespace vardex::cli
