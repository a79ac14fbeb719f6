// Where the running program's file is, for what is installed beside it
// (the docs under PREFIX/share/doc/vardex when the tool is PREFIX/bin/vardex).
#pragma once

#include <string>

namespace vardex::tools {

// The running program's absolute path; empty when the system does not say.
std::string ExecutablePath();

}  // namespace vardex::tools
