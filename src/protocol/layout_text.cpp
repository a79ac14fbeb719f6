/*
 * Turns flash regions into layout text and layout text back into regions. The two writers compute
 * inclusive bounds in 64 bits and pass each region through RegionLine, so both produce the same
 * line form. ParseLayout goes the other way: it splits the bytes into lines and ParseLine reads
 * the two addresses and the name. Nothing is kept between calls.
 */
#include "protocol/layout_text.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace vardex::protocol {

namespace {

// Region arithmetic is done in 64 bits; an address is written as its low 32 bits.
std::string RegionLine(std::int64_t first, std::int64_t last, const char *name) {
    char line[260];
    // The size bound cuts an overlong name at 259 characters, and the newline is then lost too.
    std::snprintf(line, sizeof line, "%08" PRIx32 ":%08" PRIx32 " %s\n", static_cast<std::uint32_t>(first),
                  static_cast<std::uint32_t>(last), name);
    return line;
}

// 1 to 8 hex digits from text[*pos], up to `stop`.
bool ParseHex(const std::string &text, std::size_t *pos, char stop, std::uint32_t *value) {
    std::size_t digits = 0;
    std::uint32_t v = 0;
    for (; *pos < text.size() && text[*pos] != stop; ++*pos, ++digits) {
        const char c = text[*pos];
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else return false;
        v = v << 4 | static_cast<std::uint32_t>(d);
    }
    // Counting digits catches overflow: a ninth digit would already have shifted the first one out
    // of v. Reaching the end of the text means the stop character is missing.
    if (digits == 0 || digits > 8 || *pos == text.size()) return false;
    ++*pos;  // the stop character
    *value = v;
    return true;
}

bool ParseLine(const std::string &line, LayoutLine *out) {
    std::size_t pos = 0;
    if (!ParseHex(line, &pos, ':', &out->start) || !ParseHex(line, &pos, ' ', &out->end)) return false;
    // The name is the whole rest of the line, so it may contain spaces.
    out->name = line.substr(pos);
    return !out->name.empty();
}

}  // namespace

std::string RomLayoutText(int start, int length, int total) {
    const std::int64_t first = start;
    // Start 4096, length 8192, total 16384 give last 12287, hence 0:1000 Header, 1000:2fff Mura
    // and 3000:3fff ReadOnly, in hex with zero padding.
    const std::int64_t last = first + length - 1;
    const std::int64_t flash_last = static_cast<std::int64_t>(total) - 1;
    std::string text;
    if (first > 0) text += RegionLine(0, first, "Header");
    text += RegionLine(first, last, "Mura");
    if (last < flash_last) text += RegionLine(last + 1, flash_last, "ReadOnly");
    return text;
}

std::string VerifyLayoutText(int start, int length, int *windows) {
    constexpr std::int64_t kWindow = 2048;
    const std::int64_t first = start;
    const std::int64_t last = first + length - 1;
    const std::int64_t middle = first + (static_cast<std::int64_t>(length) - kWindow) / 2;
    const std::int64_t starts[3] = {first, middle, last - kWindow};
    const std::int64_t ends[3] = {first + kWindow - 1, middle + kWindow - 1, last};
    std::string text;
    int count = 0;
    for (int i = 0; i < 3; ++i) {
        const std::int64_t end = ends[i] > last ? last : ends[i];
        // For start 0 and length 1024 the middle window would begin at -512, so only V0, cut to
        // 0:3ff, remains. Counting kept windows leaves no gaps in the names.
        if (starts[i] < 0 || end < 1) continue;
        const std::string name = "V" + std::to_string(count++);
        text += RegionLine(starts[i], end, name.c_str());
    }
    // The NUL counts in the string's size; ParseLayout stops at it.
    text.push_back('\0');
    *windows = count;
    return text;
}

bool ParseLayout(const std::uint8_t *text, std::size_t size, std::vector<LayoutLine> *lines,
                 std::string *error) {
    lines->clear();
    if (size == 0) return true;  // an empty file's bytes may be a null pointer
    const void *nul = std::memchr(text, 0, size);
    const std::size_t length = nul ? static_cast<std::size_t>(static_cast<const std::uint8_t *>(nul) - text) : size;
    const std::string all(reinterpret_cast<const char *>(text), length);
    std::size_t begin = 0;
    for (int number = 1; begin < all.size(); ++number) {
        std::size_t end = all.find('\n', begin);
        if (end == std::string::npos) end = all.size();
        std::string line = all.substr(begin, end - begin);
        // Without a final newline this passes the end of the text and stops the loop.
        begin = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Skipped lines still advance number, so an error gives the true line position.
        if (line.empty()) continue;
        LayoutLine parsed;
        if (!ParseLine(line, &parsed)) {
            *error = "line " + std::to_string(number) + " is not \"start:end name\"";
            return false;
        }
        lines->push_back(std::move(parsed));
    }
    return true;
}

}  // namespace vardex::protocol
