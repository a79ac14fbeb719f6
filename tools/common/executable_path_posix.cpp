/*
 * Finds the program's own path by reading the link that Linux keeps under /proc.
 */
#include "executable_path.h"

#include <climits>

#include <unistd.h>

namespace vardex::tools {

std::string ExecutablePath() {
    char path[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path);
    // readlink adds no terminator and cuts silently, so a completely filled buffer is rejected.
    return n > 0 && static_cast<std::size_t>(n) < sizeof path ? std::string(path, static_cast<std::size_t>(n)) : "";
}

}  // namespace vardex::tools
