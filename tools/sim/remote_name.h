// Names of the files the programmer keeps: bare file names only.
#pragma once

#include <cstddef>
#include <string>

namespace vardex::sim {

constexpr std::size_t kMaxRemoteNameLength = 259;

// Empty when name is acceptable, else the reason it is refused.
std::string CheckRemoteName(const std::string &name);

}  // namespace vardex::sim
