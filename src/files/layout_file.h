// The layout files in the current directory that name regions of the flash:
// "rom.layout" for a region programming run, "verify.layout" for a sampled
// verification. Lines "%08x:%08x NAME\n", addresses inclusive, ASCII.
#pragma once

#include <string>

namespace vardex::files {

constexpr const char *kRomLayoutName = "rom.layout";
constexpr const char *kVerifyLayoutName = "verify.layout";

// The region being programmed [start, start + length), preceded by a header
// region [0, start] when start > 0 (it ends on the region's first byte, as the
// programmer expects), and followed by the rest of a flash of `total` bytes
// when some is left.
std::string RomLayoutText(int start, int length, int total);
// Up to three 2 KiB sample windows of [start, start + length): at the start,
// in the middle and at the end. *windows receives their count; the text ends
// with one NUL byte.
std::string VerifyLayoutText(int start, int length, int *windows);

// Writes "rom.layout"; false when it could not be put in place (the reason
// went to standard output).
bool CreateLayoutFile(int start, int length, int total);
// Writes "verify.layout"; the number of windows, or -1 when the file could not
// be written (*error, when given, then says why).
int CreateVerifylayout(int start, int length, std::string *error = nullptr);

}  // namespace vardex::files
