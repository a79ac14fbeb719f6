// The layout files in the current directory that name regions of the flash:
// "rom.layout" for a region programming run, "verify.layout" for a sampled
// verification. Lines "%08x:%08x NAME\n", addresses inclusive, ASCII.
#pragma once

#include <string>

#include "protocol/layout_text.h"

namespace vardex::files {

// The text of both files is the wire's, written where the programmer's reader is.
using protocol::kRomLayoutName;
using protocol::kVerifyLayoutName;
using protocol::RomLayoutText;
using protocol::VerifyLayoutText;

// Writes "rom.layout"; false when it could not be put in place (the reason
// went to standard output).
bool CreateLayoutFile(int start, int length, int total);
// Writes "verify.layout"; the number of windows, or -1 when the file could not
// be written (*error, when given, then says why).
int CreateVerifylayout(int start, int length, std::string *error = nullptr);

}  // namespace vardex::files
