/*
 * Refuses names that are not a single plain path component, returning the first reason found.
 */
#include "remote_name.h"

namespace vardex::sim {

std::string CheckRemoteName(const std::string &name) {
    if (name.empty()) return "empty file name";
    if (name.size() > kMaxRemoteNameLength)
        return "file name of " + std::to_string(name.size()) + " bytes is longer than 259";
    if (name.find('\0') != std::string::npos) return "file name contains a NUL byte";
    if (name.find('/') != std::string::npos || name.find('\\') != std::string::npos)
        return "file name contains a path separator";
    // Two dots are refused anywhere, so "a..b" fails as well; a single dot only as the whole name,
    // so "a.b" passes.
    if (name.find("..") != std::string::npos || name == ".") return "file name contains a dot path";
    return {};
}

}  // namespace vardex::sim
