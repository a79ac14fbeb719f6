// The programmers a command runs on: --ip a,b,c, --targets FILE, $VARDEX_IP.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vardex::cli {

// Four decimal numbers 0..255 joined by dots, no leading zeros, no spaces: the
// only form the library connects to.
bool IsDottedQuad(const std::string &text);

// --ip when given, plus the targets file when given (one address per line,
// commas work too, '#' starts a comment); with neither, $VARDEX_IP or
// 127.0.0.1. Every address must be a dotted quad and appear once; otherwise
// nullopt and the reason in *error.
std::optional<std::vector<std::string>> ResolveTargets(const std::optional<std::string> &ip_option,
                                                       const std::optional<std::string> &targets_file,
                                                       std::string *error);

}  // namespace vardex::cli
