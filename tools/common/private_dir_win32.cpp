#include "private_dir.h"

#include <windows.h>

#include <random>

namespace vardex::tools {

// The user's temporary folder is private to the user already; CreateDirectoryW
// fails when the name exists, so a name is never shared.
std::string MakePrivateDirectory(const std::string &parent) {
    std::random_device seed;
    std::mt19937 rng(seed() ^ ::GetCurrentProcessId());
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = parent + "\\vardex-";
        for (int i = 0; i < 6; ++i) name += kLetters[rng() % (sizeof kLetters - 1)];
        if (::CreateDirectoryA(name.c_str(), nullptr)) return name;
        if (::GetLastError() != ERROR_ALREADY_EXISTS) return {};
    }
    return {};
}

unsigned long ProcessId() { return ::GetCurrentProcessId(); }

}  // namespace vardex::tools
