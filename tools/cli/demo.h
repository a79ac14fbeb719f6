// `vardex demo`: the main path against programmers simulated in this process.
#pragma once

#include "invocation.h"

namespace vardex::cli {

int RunDemo(const Invocation &options);

}  // namespace vardex::cli
