// The --layout file: any text gives regions or "line N: why", nothing throws;
// every region is a real range with a name, and choosing regions by name
// gives them in address order without overlap, or says why not.
#include <cstdint>
#include <string>
#include <vector>

#include "cli/planning/layout_regions.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string text(reinterpret_cast<const char *>(data), size);
    std::string error;
    const auto layout = vardex::cli::ParseLayoutText(text, &error);
    if (!layout) {
        FUZZ_CHECK(!error.empty());
        return 0;
    }
    std::vector<std::string> names;
    for (const auto &region : *layout) {
        FUZZ_CHECK(!region.name.empty());
        FUZZ_CHECK(region.range.length > 0);
        FUZZ_CHECK(region.range.end() > region.range.start);
        names.push_back(region.name);
    }
    std::string why;
    const auto chosen = vardex::cli::SelectRegions(*layout, names, &why);
    if (!chosen) {
        FUZZ_CHECK(!why.empty());
        return 0;
    }
    for (std::size_t i = 1; i < chosen->size(); ++i) {
        FUZZ_CHECK((*chosen)[i - 1].range.end() <= (*chosen)[i].range.start);
    }
    return 0;
}
