// The path splitter: the programmer knows a file by the bare name and
// extension of the host path it came from.
#pragma once

#include <cstddef>
#include <string>

namespace vardex::protocol {

// Longest remote file name in bytes, without its NUL.
constexpr std::size_t kMaxRemoteNameLength = 259;

// Whether a byte starts a two-byte character of the path's encoding.
using LeadBytePredicate = bool (*)(unsigned char byte);

// Splits `path` the way the Windows path splitter does (an optional drive
// "X:", directories ended by '/' or '\\', then name and extension; the
// extension runs from the last dot of the final component and keeps the dot)
// and puts name + extension into *name. Bytes are taken as they are, with no
// code-page conversion. With `is_lead_byte`, a lead byte and the byte after it
// are one character, never a separator (double-byte code pages, where the
// second byte may be 0x5C); without it every byte stands alone. A path ending
// in a separator gives the empty name.
// false, *name cleared, for a null path or a name longer than 259 bytes.
bool ExtractFileName(const char *path, std::string *name, LeadBytePredicate is_lead_byte = nullptr);

}  // namespace vardex::protocol
