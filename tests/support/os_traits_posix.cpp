/*
 * Gives the POSIX answers: narrow text already is UTF-8, so the conversion returns its input, and
 * the other traits are constants apart from the environment setter.
 */
#include "support/os_traits.h"

#include <cerrno>
#include <cstdlib>

namespace vardex::test {

std::string NarrowFromUtf8(const std::string &utf8) { return utf8; }

int MissingFileErrorCode() { return ENOENT; }

bool LibrarySharesTheHostsLoggingRegistry() { return true; }

bool ReplacedFilesMayRefuseReaders() { return false; }

void SetEnv(const char *name, const char *value) {
    if (value) ::setenv(name, value, 1);
    else ::unsetenv(name);
}

}  // namespace vardex::test
