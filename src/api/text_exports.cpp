// The handle-free text conversions and the build date.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "runtime/log.h"
#include "runtime/platform/platform.h"
#include "vardex.h"

namespace {

constexpr int kUtf8ToUnicodeMaxUnits = 4096;

}  // namespace

extern "C" int UnicodeToChar(wchar_t *src, char *dst) {
    const int needed = vardex::platform::WideToOem(src, nullptr, 0);
    if (dst == nullptr) return 0;
    // A failed conversion leaves dst as it was: never measure a text we did not write.
    if (vardex::platform::WideToOem(src, dst, needed) == 0) return 0;
    return static_cast<int>(std::strlen(dst));
}

// A text longer than 4096 units, NUL included, is cut there with no NUL; the
// result 4096 tells the caller.
extern "C" int Utf8ToUnicode(char *src, wchar_t *dst) {
    const int needed = vardex::platform::Utf8ToWide(src, nullptr, 0);
    std::unique_ptr<wchar_t[]> converted(new (std::nothrow) wchar_t[static_cast<std::size_t>(needed) + 1]);
    if (!converted) return 0;
    const int written = vardex::platform::Utf8ToWide(src, converted.get(), needed);
    const int copied = std::min(written, kUtf8ToUnicodeMaxUnits);
    if (copied > 0 && dst != nullptr) std::copy(converted.get(), converted.get() + copied, dst);
    return dst != nullptr ? copied : 0;
}

// The size is the result even when dst is null and nothing is written.
extern "C" int UnicodeToUtf8(wchar_t *src, char *dst) {
    const int needed = vardex::platform::WideToUtf8(src, nullptr, 0);
    if (dst != nullptr) vardex::platform::WideToUtf8(src, dst, needed);
    return needed;
}

extern "C" int GetCompTime(char **date) {
    const char *text = vardex::runtime::BuildDateText();
    if (date != nullptr) *date = const_cast<char *>(text);
    WriteLog(2, "vardex.dll compile  Date: %s", text);
    return 0;
}
