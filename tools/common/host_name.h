// This machine's name, for the run report: which station ran a programmer.
#pragma once

#include <string>

namespace vardex::tools {

// "" when the system does not say.
std::string HostName();

}  // namespace vardex::tools
