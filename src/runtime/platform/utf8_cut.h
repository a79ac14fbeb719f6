// Where to cut UTF-8 text so that it fits a field without splitting a character.
#pragma once

#include <cstddef>

namespace vardex::platform {

// The bytes of text[0, size) to keep in at most `limit` bytes: all of them
// when they fit, else the most that end before a character's lead byte.
inline std::size_t Utf8CutLength(const char *text, std::size_t size, std::size_t limit) {
    if (size <= limit) return size;
    std::size_t cut = limit;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return cut;
}

}  // namespace vardex::platform
