// What the tests expect differently of each OS, so that one table of cases
// holds on all of them.
#pragma once

#include <string>

namespace vardex::test {

// The library's narrow text for callers (UTF-8 on POSIX, the OEM code page on
// Windows) of utf8 (valid UTF-8), converted by the system itself.
std::string NarrowFromUtf8(const std::string &utf8);

// true where the narrow encoding is UTF-8, so byte counts of UTF-8 hold.
inline bool NarrowIsUtf8() { return NarrowFromUtf8("\xE4\xB8\xAD") == "\xE4\xB8\xAD"; }

// The platform's error code for a file that does not exist (ENOENT,
// ERROR_FILE_NOT_FOUND).
int MissingFileErrorCode();

// Windows refuses to open a file for reading at the moment another thread puts
// a new file in its place (POSIX readers see the old file or the new one).
bool ReplacedFilesMayRefuseReaders();

// A loaded shared library shares the host's logging library (POSIX: one
// libspdlog); a Windows DLL carries its own.
bool LibrarySharesTheHostsLoggingRegistry();

// Sets a variable of this process's environment, or unsets it when value is
// null (setenv, _putenv_s).
void SetEnv(const char *name, const char *value);

}  // namespace vardex::test
