// The layout text the library uploads and the programmer reads ("rom.layout",
// "verify.layout"): one region a line, "ssssssss:eeeeeeee NAME\n", the
// addresses as eight lower-case hex digits, the end inclusive, ASCII.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vardex::protocol {

constexpr const char *kRomLayoutName = "rom.layout";
constexpr const char *kVerifyLayoutName = "verify.layout";

// The region being programmed [start, start + length), preceded by a header
// region [0, start] when start > 0 (it ends on the region's first byte, as the
// programmer expects), and followed by the rest of a flash of `total` bytes
// when some is left.
std::string RomLayoutText(int start, int length, int total);
// Up to three 2 KiB sample windows of [start, start + length): at the start,
// in the middle and at the end. *windows receives their count; the text ends
// with one NUL byte.
std::string VerifyLayoutText(int start, int length, int *windows);

struct LayoutLine {
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    std::string name;
};

// Parses text up to its first NUL; empty lines are skipped, CR LF is accepted,
// an address takes 1 to 8 hex digits of either case. false with *error naming
// the first line that is not a region.
bool ParseLayout(const std::uint8_t *text, std::size_t size, std::vector<LayoutLine> *lines,
                 std::string *error);

}  // namespace vardex::protocol
