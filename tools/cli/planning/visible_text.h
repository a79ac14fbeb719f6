// Text from the programmer (its messages, its pin names) shown on a terminal
// as what it says, never as what it makes the terminal do: control
// characters are written as escapes, so an ESC cannot recolour or move the
// cursor, a CR cannot overwrite the line and a BEL cannot ring. Pure.
#pragma once

#include <string>

namespace vardex::cli {

// `text` (UTF-8) with each C0 control, DEL and C1 control written as an
// escape: \r \n \t \a \b \f \v \e by name, the others as \xNN (C0, DEL) or
// \u0080..\u009f (C1), as are U+2028, U+2029 and the direction controls
// U+202A..U+202E, U+2066..U+2069. A byte that is not part of valid UTF-8 is
// shown as \xNN too. Everything else, backslashes included, stays as it is.
std::string VisibleText(const std::string &text);

}  // namespace vardex::cli
