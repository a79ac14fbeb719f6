/*
 * Passes paths through unchanged, since narrow text is the native form on POSIX.
 */
#include "host_path.h"

namespace vardex::tools {

std::filesystem::path HostPath(const std::string &text) { return std::filesystem::path(text); }

std::string HostPathText(const std::filesystem::path &path) { return path.string(); }

}  // namespace vardex::tools
