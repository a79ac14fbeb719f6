// Images for the benchmark: reproducible random bytes, kept as host files in
// the benchmark's scratch directory.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace vardex::bench {

std::vector<char> RandomBytes(std::size_t size, unsigned seed);
// Writes the bytes to `path`; false when it cannot.
bool WriteHostFile(const std::string &path, const std::vector<char> &bytes);

}  // namespace vardex::bench
