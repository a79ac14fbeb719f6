// A private temporary directory: one that only this user may read.
#pragma once

#include <string>

namespace vardex::tools {

// A new directory named vardex-<random> under parent that only this user may
// read; empty when none could be made.
std::string MakePrivateDirectory(const std::string &parent);

// This process's id: files in a private directory carry it in their names.
unsigned long ProcessId();

}  // namespace vardex::tools
