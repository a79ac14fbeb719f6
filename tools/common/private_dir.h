// A private temporary directory: one that only this user may read.
#pragma once

#include <string>

namespace vardex::cli {

// A new directory named vardex-<random> under parent that only this user may
// read; empty when none could be made.
std::string MakePrivateDirectory(const std::string &parent);

}  // namespace vardex::cli
