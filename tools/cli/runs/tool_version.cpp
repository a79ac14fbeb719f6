/*
 * Hands out the version text fixed at build time, or "0" when the build defines none.
 */
#include "tool_version.h"

#ifndef VARDEX_VERSION
#define VARDEX_VERSION "0"
#endif

namespace vardex::cli {

const char *ToolVersion() { return VARDEX_VERSION; }

}  // namespace vardex::cli
