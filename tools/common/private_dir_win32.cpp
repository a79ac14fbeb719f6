#include "private_dir.h"

#include <windows.h>

#include "new_file.h"

namespace vardex::tools {

// The user's temporary folder is private to the user already; CreateDirectoryA
// fails when the name exists, so a name is never shared.
std::string MakePrivateDirectory(const std::string &parent) {
    const std::string stem = parent + "\\vardex-" + std::to_string(ProcessId()) + "-";
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string token = RandomHex(6);
        if (token.empty()) return {};
        const std::string name = stem + token;
        if (::CreateDirectoryA(name.c_str(), nullptr)) return name;
        if (::GetLastError() != ERROR_ALREADY_EXISTS) return {};
    }
    return {};
}

unsigned long ProcessId() { return ::GetCurrentProcessId(); }

bool ProcessRuns(unsigned long pid) {
    HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    if (process == nullptr) return ::GetLastError() == ERROR_ACCESS_DENIED;  // another user's
    DWORD code = 0;
    const bool running = ::GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
    ::CloseHandle(process);
    return running;
}

// The user's temporary folder holds only the user's own; a reparse point
// (a link or junction) is never taken for a directory of ours.
bool IsOwnDirectory(const std::string &path) {
    const DWORD attributes = ::GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
           !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

}  // namespace vardex::tools
