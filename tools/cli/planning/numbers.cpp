/*
 * Converts number text to 64-bit values and formats addresses as hex. ParseNumber strips the
 * suffix, then the prefix, then accumulates digits, refusing anything that would overflow;
 * ParseNumberUpTo adds the range check and the wording for the user.
 */
#include "numbers.h"

#include <cstdio>

namespace vardex::cli {

namespace {

int DigitValue(char c, int base) {
    int value = -1;
    if (c >= '0' && c <= '9') value = c - '0';
    else if (c >= 'a' && c <= 'f') value = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') value = c - 'A' + 10;
    // A letter in a decimal number is refused here: 'a' gives 10, which is not below base 10. The
    // initial -1 passes through unchanged.
    return value < base ? value : -1;
}

}  // namespace

std::optional<std::uint64_t> ParseNumber(std::string_view text) {
    std::uint64_t multiplier = 1;
    if (!text.empty()) {
        char last = text.back();
        if (last == 'K' || last == 'k') multiplier = 1024;
        if (last == 'M' || last == 'm') multiplier = 1024 * 1024;
        // K and M are not hex digits, so removing them first is unambiguous: 0x10K becomes 16 *
        // 1024 = 16384. A lone "K" leaves nothing and is refused below.
        if (multiplier != 1) text.remove_suffix(1);
    }
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        int digit = DigitValue(c, base);
        if (digit < 0) return std::nullopt;
        // The bound is rearranged into a division so that the test itself cannot overflow;
        // checking after the multiplication would see a wrapped value.
        if (value > (UINT64_MAX - static_cast<std::uint64_t>(digit)) / static_cast<std::uint64_t>(base))
            return std::nullopt;
        value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
    }
    if (value > UINT64_MAX / multiplier) return std::nullopt;
    return value * multiplier;
}

std::optional<std::uint64_t> ParseNumberUpTo(std::string_view text, std::uint64_t max,
                                             std::string *error) {
    std::optional<std::uint64_t> value = ParseNumber(text);
    if (!value) {
        *error = "'" + std::string(text) + "' is not a number (decimal, 0x hex, K or M suffix: 4096, 0x1000, 64K, 1M)";
    } else if (*value > max) {
        *error = "'" + std::string(text) + "' is too large (at most " + std::to_string(max) + ")";
        value.reset();
    }
    return value;
}

std::string Hex32(std::uint64_t value) {
    char text[24];
    // Eight digits is a minimum width: larger values print up to sixteen, which still fit the
    // buffer.
    std::snprintf(text, sizeof text, "0x%08llx", static_cast<unsigned long long>(value));
    return text;
}

}  // namespace vardex::cli
