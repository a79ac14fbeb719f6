/*
 * Tries XDG_DATA_HOME, then HOME, then the home directory in the password entry of the real user;
 * the folder is neither created nor checked.
 */
#include "user_data_dir.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace vardex::tools {

std::string UserDataDir() {
    const char *data_home = std::getenv("XDG_DATA_HOME");
    if (data_home && *data_home == '/') return data_home;  // a relative one is to be ignored
    const char *home = std::getenv("HOME");
    if (!home || !*home) {
        const passwd *user = ::getpwuid(::getuid());
        home = user ? user->pw_dir : nullptr;
    }
    if (!home || !*home) return "";
    return std::string(home) + "/.local/share";
}

}  // namespace vardex::tools
