// Text in the GBK code page (936), as the library's daily log holds it,
// turned into UTF-8 for a terminal or a pipe.
#pragma once

#include <string>

namespace vardex::tools {

// `text` (GBK, ASCII included) as UTF-8. A byte that starts no GBK character
// becomes U+FFFD; nothing is dropped silently.
std::string GbkToUtf8(const std::string &text);

}  // namespace vardex::tools
