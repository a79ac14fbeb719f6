/*
 * Turns command line texts into numbers. Both parsers share one strtoull wrapper that reports how
 * many characters it used, and they decide themselves what may follow the digits. Outputs are
 * written only on success.
 */
#include "option_values.h"

#include <cerrno>
#include <cstdlib>

namespace vardex::sim {

namespace {

bool ParseUnsigned(const std::string &text, int base, unsigned long long *value, std::size_t *used) {
    // strtoull would accept a sign and wrap "-1" to the largest value.
    if (text.empty() || text[0] == '-' || text[0] == '+' || text[0] == ' ') return false;
    // strtoull sets ERANGE on overflow but does not clear an earlier error.
    errno = 0;
    char *end = nullptr;
    *value = std::strtoull(text.c_str(), &end, base);
    *used = static_cast<std::size_t>(end - text.c_str());
    return errno == 0 && *used > 0;
}

}  // namespace

bool ParseSize(const std::string &text, std::uint64_t *size) {
    unsigned long long value = 0;
    std::size_t used = 0;
    // Base 0 takes the base from the prefix: 0x10 is 16, and 010 is octal 8.
    if (!ParseUnsigned(text, 0, &value, &used)) return false;
    const std::string suffix = text.substr(used);
    unsigned long long scale = 1;
    if (suffix == "K" || suffix == "k") scale = 1ull << 10;
    else if (suffix == "M" || suffix == "m") scale = 1ull << 20;
    else if (!suffix.empty()) return false;
    // Tested by division, since the product itself would wrap.
    if (value > ~0ull / scale) return false;
    *size = value * scale;
    return true;
}

bool ParseStatusAt(const std::string &text, long long *frame, std::uint16_t *status) {
    const std::size_t equals = text.find('=');
    if (equals == std::string::npos) return false;
    unsigned long long k = 0, code = 0;
    std::size_t used = 0;
    const std::string left = text.substr(0, equals), right = text.substr(equals + 1);
    // used must reach the end, so "3x=1" fails. The upper bound keeps k within long long.
    if (!ParseUnsigned(left, 10, &k, &used) || used != left.size() || k < 1 || k > (1ull << 62)) return false;
    if (!ParseUnsigned(right, 10, &code, &used) || used != right.size() || code > 0xFFFF) return false;
    *frame = static_cast<long long>(k);
    *status = static_cast<std::uint16_t>(code);
    return true;
}

}  // namespace vardex::sim
