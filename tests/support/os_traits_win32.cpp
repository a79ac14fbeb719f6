/*
 * Gives the Windows answers, where narrow text is in the OEM code page, so the conversion has to
 * pass through UTF-16.
 */
#include "support/os_traits.h"

#include <windows.h>

namespace vardex::test {

// Each conversion is called twice, first for the size and then for the text. The length -1 makes
// the sizes count the terminating NUL, so "abc" gives 4 units, and the final resize drops it.
std::string NarrowFromUtf8(const std::string &utf8) {
    const int units = ::MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(units), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, &wide[0], units);
    const int bytes = ::WideCharToMultiByte(CP_OEMCP, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<std::size_t>(bytes), '\0');
    ::WideCharToMultiByte(CP_OEMCP, 0, wide.c_str(), -1, &narrow[0], bytes, nullptr, nullptr);
    narrow.resize(narrow.size() - 1);
    return narrow;
}

int MissingFileErrorCode() { return ERROR_FILE_NOT_FOUND; }

bool LibrarySharesTheHostsLoggingRegistry() { return false; }

bool ReplacedFilesMayRefuseReaders() { return true; }

// An empty value removes the variable.
void SetEnv(const char *name, const char *value) { ::_putenv_s(name, value ? value : ""); }

}  // namespace vardex::test
