// The tool's text image parsers, Intel HEX and S-record: any file gives
// segments or an error naming its line, nothing throws; segments are sorted,
// apart and inside the chip, and each written back as HEX parses to itself.
//
// Input: byte 0 picks the format (even: Intel HEX, odd: S-record), the rest
// is the file.
#include <cstdint>
#include <vector>

#include "cli/planning/image_format.h"
#include "fuzz_check.h"

namespace cli = vardex::cli;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size < 1) return 0;
    constexpr std::uint64_t kChip = 16u << 20;
    const cli::ImageFormat format = data[0] % 2 ? cli::ImageFormat::SRecord : cli::ImageFormat::IntelHex;
    const std::vector<std::uint8_t> file(data + 1, data + size);
    const cli::ImageParseResult parsed = cli::ParseImage(file, format, kChip);
    if (!parsed.ok()) {
        FUZZ_CHECK(parsed.segments.empty());
        FUZZ_CHECK(!parsed.error->Describe().empty());
        return 0;
    }
    for (std::size_t i = 0; i < parsed.segments.size(); ++i) {
        const cli::ImageSegment &segment = parsed.segments[i];
        FUZZ_CHECK(!segment.bytes.empty());
        FUZZ_CHECK(segment.end() <= kChip);
        if (i > 0) FUZZ_CHECK(parsed.segments[i - 1].end() < segment.address);
        const std::string hex = cli::WriteIntelHex(segment.address, segment.bytes);
        const cli::ImageParseResult again =
            cli::ParseImage(std::vector<std::uint8_t>(hex.begin(), hex.end()), cli::ImageFormat::IntelHex, kChip);
        FUZZ_CHECK(again.ok() && again.segments.size() == 1 && again.segments[0] == segment);
    }
    return 0;
}
