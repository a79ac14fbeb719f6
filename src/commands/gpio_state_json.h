// The programmer's GPIO state answer: a JSON object of names to integer states.
#pragma once

#include <map>
#include <string>

namespace vardex::commands {

// Parses `text` (NUL-terminated) with the JSON reader's default settings and
// sets one map entry per member of the root object, the value converted to a
// signed 32-bit integer (fraction cut toward zero, true 1, false and null 0).
// Entries not named in the text stay as they are.
//
// false when the text does not parse ("parseJsonFromString error!" and the
// reader's text on standard output; map untouched), and when the root is not an
// object or null, or a member does not convert to a 32-bit integer (the same
// line with the reader's reason; entries converted before it are kept).
// Never throws.
bool parseJsonFromString(const char *text, std::map<std::string, int> &states);

// The same parse, all or nothing: *states receives every member only when the
// root is an object whose members all convert; otherwise false, *states
// untouched, *why (when given) says what was wrong. The same diagnostic line.
bool ParseGpioStateObject(const char *text, std::map<std::string, int> *states, std::string *why);

}  // namespace vardex::commands
