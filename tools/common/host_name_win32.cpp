/*
 * Returns the computer's NetBIOS name.
 */
#include "host_name.h"

#include <windows.h>

namespace vardex::tools {

std::string HostName() {
    char name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD size = sizeof name;
    if (!::GetComputerNameA(name, &size)) return "";
    // On success, size has become the name's length without its terminator.
    return std::string(name, size);
}

}  // namespace vardex::tools
