// The fixed Chinese phrases of the library's daily log, with their English
// put beside them for readers who do not read Chinese. Pure.
#pragma once

#include <string>

namespace vardex::cli {

// `line` (UTF-8) with " (English)" after each fixed phrase, e.g.
// "返回值 0" -> "返回值 (result) 0". Everything else stays as it is.
std::string WithEnglishPhrases(const std::string &line);

}  // namespace vardex::cli
