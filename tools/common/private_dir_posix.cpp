#include "private_dir.h"

#include <cerrno>
#include <cstdlib>
#include <vector>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vardex::tools {

// mkdtemp makes it with mode 0700, under a name nobody can guess ahead.
std::string MakePrivateDirectory(const std::string &parent) {
    const std::string pattern = parent + "/vardex-" + std::to_string(ProcessId()) + "-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    return ::mkdtemp(buffer.data()) ? std::string(buffer.data()) : std::string();
}

unsigned long ProcessId() { return static_cast<unsigned long>(::getpid()); }

// Signal 0 only asks: EPERM means it runs under another user.
bool ProcessRuns(unsigned long pid) {
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

bool IsOwnDirectory(const std::string &path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid();
}

}  // namespace vardex::tools
