// Replacing a file in one step: rename(2) within a directory is atomic.
#include <stdio.h>
#include <unistd.h>

#include "runtime/platform/platform.h"

namespace vardex::platform {

bool ReplaceFile(const char *from, const char *to) {
    return from != nullptr && to != nullptr && ::rename(from, to) == 0;
}

bool RemoveFile(const char *path) { return path != nullptr && ::unlink(path) == 0; }

unsigned long ProcessId() { return static_cast<unsigned long>(::getpid()); }

}  // namespace vardex::platform
