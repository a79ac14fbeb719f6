// The configuration text that `vardex config` sends, checked the way a
// programmer reads it: one JSON object, strict (no comments, no trailing
// commas, nothing after the object, no duplicate names), within the size one
// request frame carries. Pure: no library, no OS.
#pragma once

#include <cstddef>
#include <string>

namespace vardex::cli {

// The most bytes a configuration request carries (its frame is built in 4096
// bytes with the 8-byte header and the 4-byte tail marker).
constexpr std::size_t kConfigTextMax = 4084;

// Why the text would be refused, or "" when it is a JSON object that fits.
// Never throws: nesting past the reader's limit is a refusal too.
std::string ConfigTextProblem(const std::string &text);

}  // namespace vardex::cli
