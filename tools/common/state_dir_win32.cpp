/*
 * Makes the vardex folder under LOCALAPPDATA with wide-character calls, and converts to the ANSI
 * code page only for the result and the error text.
 */
#include "common/state_dir.h"

#include <windows.h>

#include <string>

namespace vardex::tools {

namespace {

// The library takes host paths in the ANSI code page.
std::string Ansi(const std::wstring &wide) {
    // With length -1 the size includes the terminating null, which the resize below drops. A
    // failed conversion gives an empty string.
    const int size = ::WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string text(size > 0 ? static_cast<std::size_t>(size) : 1, '\0');
    if (size > 0) ::WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, &text[0], size, nullptr, nullptr);
    text.resize(text.size() - 1);
    return text;
}

}  // namespace

std::string StateDirectory(std::string *error) {
    wchar_t base[MAX_PATH];
    const DWORD length = ::GetEnvironmentVariableW(L"LOCALAPPDATA", base, MAX_PATH);
    // When the value does not fit, the call returns the size it needs, so base holds no usable
    // path.
    if (length == 0 || length >= MAX_PATH) {
        *error = "LOCALAPPDATA names no directory";
        return {};
    }
    const std::wstring path = std::wstring(base) + L"\\vardex";
    if (!::CreateDirectoryW(path.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS) {
        *error = Ansi(path) + ": cannot be made";
        return {};
    }
    return Ansi(path);
}

}  // namespace vardex::tools
