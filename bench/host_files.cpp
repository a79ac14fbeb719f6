/*
 * Makes the images that transfers send and writes them to disk, replacing any earlier file of that
 * name.
 */
#include "host_files.h"

#include <fstream>
#include <random>

namespace vardex::bench {

std::vector<char> RandomBytes(std::size_t size, unsigned seed) {
    std::vector<char> bytes(size);
    // The standard fixes mt19937's sequence, so a seed gives the same bytes on every run.
    std::mt19937 rng(seed);
    for (char &b : bytes) b = static_cast<char>(rng());
    return bytes;
}

bool WriteHostFile(const std::string &path, const std::vector<char> &bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

}  // namespace vardex::bench
