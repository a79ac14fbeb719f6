// Remote file names: the programmer knows a file by the bare name and
// extension of the host path it came from.
#pragma once

#include <cstddef>
#include <string>

namespace vardex::files {

// Longest remote file name in bytes, without its NUL.
constexpr std::size_t kMaxRemoteNameLength = 259;

// The message left for the caller when a path's name does not fit.
constexpr const char *kNameTooLongMessage = "file name longer than 259 bytes; nothing was sent";
// The message left for the caller when no path was given.
constexpr const char *kNoPathMessage = "no file path given; nothing was sent";

// Splits `path` the way the Windows path splitter does (an optional drive
// "X:", directories ended by '/' or '\\', then name and extension; the
// extension runs from the last dot of the final component and keeps the dot)
// and puts name + extension into *name. Bytes are taken as they are, with no
// code-page conversion. A path ending in a separator gives the empty name.
// false, *name cleared, for a null path or a name longer than 259 bytes.
bool ExtractFileName(const char *path, std::string *name);

}  // namespace vardex::files
