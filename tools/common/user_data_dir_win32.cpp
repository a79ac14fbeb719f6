/*
 * Hands back LOCALAPPDATA unchanged; unset and empty look alike.
 */
#include "user_data_dir.h"

#include <cstdlib>

namespace vardex::tools {

std::string UserDataDir() {
    const char *local = std::getenv("LOCALAPPDATA");
    return local && *local ? local : "";
}

}  // namespace vardex::tools
