// The module logger, the debug trace and the build date text.
#pragma once

#include <string>

// printf-style; levels 0..5 are trace..critical, any other level writes nothing.
void WriteLog(int level, const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

// Wide printf-style text to the debug trace channel. Always 0.
int TraceDebug(const wchar_t *format, ...);

namespace vardex::runtime {

// "Mmm dd yyyy   hh:mm:ss" from the compiler's build date and time.
const char *BuildDateText();

// Flushes the module logger (unload and tests).
void FlushLog();

// The day file the module logger writes now; empty when logging is off.
std::string LogFileName();

}  // namespace vardex::runtime
