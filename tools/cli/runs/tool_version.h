// The tool's version, for `vardex version` and the report.
#pragma once

namespace vardex::cli {

// e.g. "1.0.0"
const char *ToolVersion();

}  // namespace vardex::cli
