// The tool's own state directory, where a write keeps the bytes it saves
// before an erase: $XDG_STATE_HOME/vardex (else ~/.local/state/vardex) on
// POSIX, %LOCALAPPDATA%\vardex on Windows.
#pragma once

#include <string>

namespace vardex::tools {

// The directory, made (only this user may read it) when missing, as the
// library takes host paths (UTF-8 on POSIX, the ANSI code page on Windows);
// empty with *error saying why when there is none.
std::string StateDirectory(std::string *error);

}  // namespace vardex::tools
