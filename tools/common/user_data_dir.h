// Where a user's programs keep their data: $XDG_DATA_HOME, else
// ~/.local/share (POSIX); %LOCALAPPDATA% (Windows). The tool's records
// default to a file under it.
#pragma once

#include <string>

namespace vardex::tools {

// "" when the system names no such folder (no HOME, no LOCALAPPDATA).
std::string UserDataDir();

}  // namespace vardex::tools
