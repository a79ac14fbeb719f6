// The path splitter: the programmer knows a file by the bare name and
// extension of the host path it came from.
#pragma once

#include <cstddef>
#include <string>

namespace vardex::protocol {

// Longest remote file name in bytes, without its NUL.
constexpr std::size_t kMaxRemoteNameLength = 259;

// Splits `path` the way the Windows path splitter does (an optional drive
// "X:", directories ended by '/' or '\\', then name and extension; the
// extension runs from the last dot of the final component and keeps the dot)
// and puts name + extension into *name. Bytes are taken as they are, with no
// code-page conversion. A path ending in a separator gives the empty name.
// false, *name cleared, for a null path or a name longer than 259 bytes.
bool ExtractFileName(const char *path, std::string *name);

}  // namespace vardex::protocol
