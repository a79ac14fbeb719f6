/*
 * Converts GBK to UTF-8 in two steps through UTF-16, as Windows offers no direct conversion.
 */
#include "gbk_text.h"

#include <windows.h>

#include <vector>

namespace vardex::tools {

// Code page 936 is Windows' GBK; a byte it cannot take becomes U+FFFD.
std::string GbkToUtf8(const std::string &text) {
    // The conversion call rejects a length of zero, so empty text returns early.
    if (text.empty()) return "";
    const int size = static_cast<int>(text.size());
    // Without an output buffer the call only reports the size needed; the second call converts.
    const int units = ::MultiByteToWideChar(936, 0, text.data(), size, nullptr, 0);
    // If the conversion fails, the text is returned unconverted rather than lost.
    if (units <= 0) return text;
    std::vector<wchar_t> wide(static_cast<std::size_t>(units));
    ::MultiByteToWideChar(936, 0, text.data(), size, wide.data(), units);
    const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), units, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return text;
    std::string out(static_cast<std::size_t>(bytes), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), units, out.data(), bytes, nullptr, nullptr);
    return out;
}

}  // namespace vardex::tools
