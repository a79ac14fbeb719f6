// The configuration text that `vardex config` sends, checked the way a
// programmer reads it: one JSON object, strict (no comments, no trailing
// commas, nothing after the object, no duplicate names), within the size one
// request frame carries. Pure: no library, no OS.
#pragma once

#include <cstddef>
#include <string>

#include "vardex.h"

namespace vardex::cli {

// The most bytes one configuration request carries.
constexpr std::size_t kConfigTextMax = VARDEX_CONFIG_TEXT_MAX;

// Why the text would be refused, or "" when it is a JSON object that fits.
// Never throws: nesting past the reader's limit is a refusal too.
std::string ConfigTextProblem(const std::string &text);

}  // namespace vardex::cli
