/*
 * Picks the state directory from the environment, creates its missing levels and hands back the
 * path.
 */
#include "common/state_dir.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace vardex::tools {

namespace {

// mkdir -p with mode 0700 for what it makes; true when the directory is there.
bool MakeDirectories(const std::string &path, std::string *error) {
    // Makes each prefix that ends at a slash or at the end of the path: /a/b gives /a, then /a/b.
    // Starting at 1 skips the leading slash.
    for (std::size_t at = 1; at <= path.size(); ++at) {
        if (at != path.size() && path[at] != '/') continue;
        const std::string part = path.substr(0, at);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            *error = part + ": " + std::strerror(errno);
            return false;
        }
    }
    // mkdir reports EEXIST for a plain file too, so the full path must still prove to be a
    // directory.
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
    *error = path + ": not a directory";
    return false;
}

}  // namespace

std::string StateDirectory(std::string *error) {
    const char *state = std::getenv("XDG_STATE_HOME");
    const char *home = std::getenv("HOME");
    std::string path;
    // An empty or relative value counts as unset and falls through to HOME.
    if (state != nullptr && state[0] == '/') {
        path = std::string(state) + "/vardex";
    } else if (home != nullptr && home[0] == '/') {
        path = std::string(home) + "/.local/state/vardex";
    } else {
        *error = "neither XDG_STATE_HOME nor HOME names an absolute directory";
        return {};
    }
    return MakeDirectories(path, error) ? path : std::string();
}

}  // namespace vardex::tools
