#include "support/os_traits.h"

#include <cerrno>

namespace vardex::test {

std::string NarrowFromUtf8(const std::string &utf8) { return utf8; }

int MissingFileErrorCode() { return ENOENT; }

bool LibrarySharesTheHostsLoggingRegistry() { return true; }

bool ReplacedFilesMayRefuseReaders() { return false; }

}  // namespace vardex::test
