/*
 * Scans a directory for what dead runs left behind, taking the owner's pid from each name. Removal
 * needs a well-formed name, a process that no longer runs and a directory of this user's. Errors
 * reported through the error codes end the scan or leave an entry in place without telling the
 * caller.
 */
#include "private_dir.h"

#include <cctype>
#include <filesystem>
#include <system_error>

namespace vardex::tools {

namespace {

constexpr const char kPrefix[] = "vardex-";

// The pid in "vardex-<pid>-<random>", or 0 for a name of another shape.
unsigned long OwnerPid(const std::string &name) {
    const std::size_t prefix = sizeof kPrefix - 1;
    if (name.compare(0, prefix, kPrefix) != 0) return 0;
    const std::size_t dash = name.find('-', prefix);
    // Ten digits hold any 32-bit pid. "vardex-812-a1" has its dash at 10 and gives 812;
    // "vardex--a1" and "vardex-812-" give 0.
    if (dash == std::string::npos || dash == prefix || dash - prefix > 10 || dash + 1 == name.size()) return 0;
    unsigned long pid = 0;
    for (std::size_t i = prefix; i < dash; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(name[i]))) return 0;
        pid = pid * 10 + static_cast<unsigned long>(name[i] - '0');
    }
    return pid;
}

}  // namespace

void RemoveAbandonedDirectories(const std::string &parent) {
    std::error_code error;
    std::filesystem::directory_iterator entries(parent, error), end;
    for (; !error && entries != end; entries.increment(error)) {
        const std::string path = entries->path().string();
        const unsigned long pid = OwnerPid(entries->path().filename().string());
        if (pid == 0 || pid == ProcessId() || ProcessRuns(pid) || !IsOwnDirectory(path)) continue;
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);  // never follows a link inside
    }
}

}  // namespace vardex::tools
