/*
 * Converts between narrow text in the process's code page and the UTF-16 that Windows paths use,
 * each way by measuring first and then filling a string of that size.
 */
#include "host_path.h"

#include <windows.h>

namespace vardex::tools {

// CP_ACP: UTF-8 where the manifest's active code page holds (Windows 10 1903
// and later), the system's ANSI code page before.
std::filesystem::path HostPath(const std::string &text) {
    if (text.empty()) return {};
    const int units = ::MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    // Text that cannot be converted is left to the library's own narrow conversion.
    if (units <= 0) return std::filesystem::path(text);
    std::wstring wide(static_cast<std::size_t>(units), L'\0');
    ::MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), &wide[0], units);
    return std::filesystem::path(wide);
}

std::string HostPathText(const std::filesystem::path &path) {
    const std::wstring &wide = path.native();
    if (wide.empty()) return {};
    // The length is passed explicitly, so the count includes no terminator and the string gets no
    // stray zero at its end.
    const int bytes =
        ::WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    // Unlike HostPath, a failure here gives empty text.
    if (bytes <= 0) return {};
    std::string text(static_cast<std::size_t>(bytes), '\0');
    ::WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), &text[0], bytes, nullptr, nullptr);
    return text;
}

}  // namespace vardex::tools
