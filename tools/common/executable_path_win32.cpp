/*
 * Asks Windows for the path of the process's main module.
 */
#include "executable_path.h"

#include <windows.h>

namespace vardex::tools {

std::string ExecutablePath() {
    char path[MAX_PATH];
    const DWORD n = ::GetModuleFileNameA(nullptr, path, sizeof path);
    // A result equal to the buffer size means the path was cut.
    return n > 0 && n < sizeof path ? std::string(path, n) : "";
}

}  // namespace vardex::tools
