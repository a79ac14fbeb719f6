// String forms of the platform's UTF-8 <-> wide conversions, for diagnostics.
#pragma once

#include <string>

#include "runtime/platform/platform.h"

namespace vardex::runtime {

// Empty when the text does not convert.
inline std::wstring WideFromUtf8(const std::string &utf8) {
    const int needed = platform::Utf8ToWide(utf8.c_str(), nullptr, 0);
    if (needed <= 0) return {};
    std::wstring wide(static_cast<std::size_t>(needed), L'\0');
    const int written = platform::Utf8ToWide(utf8.c_str(), &wide[0], needed);
    wide.resize(written > 0 ? static_cast<std::size_t>(written - 1) : 0);
    return wide;
}

inline std::string Utf8FromWide(const std::wstring &wide) {
    const int needed = platform::WideToUtf8(wide.c_str(), nullptr, 0);
    if (needed <= 0) return {};
    std::string utf8(static_cast<std::size_t>(needed), '\0');
    const int written = platform::WideToUtf8(wide.c_str(), &utf8[0], needed);
    utf8.resize(written > 0 ? static_cast<std::size_t>(written - 1) : 0);
    return utf8;
}

}  // namespace vardex::runtime
