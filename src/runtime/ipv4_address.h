// The one IPv4 address check of the module and its tools: a whole dotted quad,
// four numbers 0..255 joined by dots, no leading zeros, no spaces. The pattern
// is built once while the module loads.
#pragma once

namespace vardex::runtime {

// false for null, and for a longer text that merely contains an address.
bool IsIpv4Address(const char *text);

}  // namespace vardex::runtime
