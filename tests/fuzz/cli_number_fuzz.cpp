// The tool's numbers (--start, --length ...): any text is a number or none,
// nothing throws, and a number read back from its hex form is the same.
#include <cstdint>
#include <cstdio>
#include <string>

#include "cli/planning/numbers.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size < 8) return 0;
    std::uint64_t max = 0;
    for (int i = 0; i < 8; ++i) max = max << 8 | data[i];
    const std::string text(reinterpret_cast<const char *>(data + 8), size - 8);
    const auto value = vardex::cli::ParseNumber(text);
    std::string error;
    const auto bounded = vardex::cli::ParseNumberUpTo(text, max, &error);
    if (!value) {
        FUZZ_CHECK(!bounded && !error.empty());
        return 0;
    }
    FUZZ_CHECK(bounded.has_value() == (*value <= max));
    if (bounded) FUZZ_CHECK(*bounded == *value);
    char hex[32];
    std::snprintf(hex, sizeof hex, "0x%llx", static_cast<unsigned long long>(*value));
    const auto again = vardex::cli::ParseNumber(hex);
    FUZZ_CHECK(again && *again == *value);
    return 0;
}
