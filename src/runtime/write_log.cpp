// The log-file and debug-trace front ends.
#include <spdlog/logger.h>

#include <cstdarg>
#include <cstdio>
#include <cwchar>
#include <memory>
#include <new>

#include "runtime/log.h"
#include "runtime/module_logger.h"
#include "runtime/platform/platform.h"

namespace {

constexpr std::size_t kLogBufferBytes = 409600;
constexpr std::size_t kTraceBufferChars = 4096;

}  // namespace

// A longer text is cut to 409,599 bytes; the line is still written.
void WriteLog(int level, const char *format, ...) {
    if (format == nullptr || level < 0 || level > 5) return;
    std::unique_ptr<char[]> text(new (std::nothrow) char[kLogBufferBytes]);
    if (!text) return;
    va_list args;
    va_start(args, format);
    const int length = std::vsnprintf(text.get(), kLogBufferBytes, format, args);
    va_end(args);
    if (length < 0) return;  // unformattable: an encoding error in a %ls argument
    spdlog::logger *logger = vardex::runtime::ModuleLogger();
    if (logger == nullptr) return;
    try {
        // The text is the single argument of "{}": braces and percent signs stay as formatted.
        logger->log(static_cast<spdlog::level::level_enum>(level), "{}", text.get());
    } catch (...) {
    }
}

// A longer text is cut to 4,094 characters.
int TraceDebug(const wchar_t *format, ...) {
    if (format == nullptr) return 0;
    wchar_t text[kTraceBufferChars] = {};
    va_list args;
    va_start(args, format);
    std::vswprintf(text, kTraceBufferChars - 1, format, args);
    va_end(args);
    text[kTraceBufferChars - 2] = L'\0';
    vardex::platform::DebugOutput(text);
    return 0;
}
