// The layout text parser the simulated programmer reads uploads with, on any file body, the empty one (null bytes)
// included.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "protocol/layout_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::vector<std::uint8_t> body(data, data + size);  // exact size: a read past it is caught
    std::vector<vardex::protocol::LayoutLine> lines = {{1, 2, "stale"}};
    std::string error;
    const bool parsed = vardex::protocol::ParseLayout(size ? body.data() : nullptr, size, &lines, &error);
    if (!parsed) {
        FUZZ_CHECK(error.rfind("line ", 0) == 0);
        return 0;
    }
    FUZZ_CHECK(lines.size() <= size / 4);  // "0:0 N" is the shortest region
    for (const vardex::protocol::LayoutLine &line : lines) {
        FUZZ_CHECK(!line.name.empty());
        FUZZ_CHECK(line.name.find('\n') == std::string::npos);
        FUZZ_CHECK(line.name.find('\0') == std::string::npos);
    }
    return 0;
}
