/*
 * Walks the text once, copying printable characters and replacing those that could affect a
 * terminal. ASCII is decided from the byte alone, while anything higher is decoded as UTF-8 so
 * that a whole character is kept or escaped together. Every branch advances the offset, so
 * malformed input cannot stall the loop.
 */
#include "visible_text.h"

#include <cstdint>
#include <cstdio>

#include <utf8.h>

namespace vardex::cli {

namespace {

std::string HexEscape(unsigned char byte) {
    char text[8];
    std::snprintf(text, sizeof text, "\\x%02x", byte);
    return text;
}

std::string ByteEscape(unsigned char byte) {
    switch (byte) {
        case '\a': return "\\a";
        case '\b': return "\\b";
        case '\t': return "\\t";
        case '\n': return "\\n";
        case '\v': return "\\v";
        case '\f': return "\\f";
        case '\r': return "\\r";
        case 0x1b: return "\\e";
        default: break;
    }
    return HexEscape(byte);
}

}  // namespace

std::string VisibleText(const std::string &text) {
    std::string shown;
    shown.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const auto byte = static_cast<unsigned char>(text[at]);
        if (byte < 0x20 || byte == 0x7f) {
            shown += ByteEscape(byte);
            ++at;
        } else if (byte < 0x80) {
            shown += text[at++];
        } else {
            // utfcpp refuses overlong forms, surrogates and cut sequences.
            auto next = text.begin() + static_cast<std::ptrdiff_t>(at);
            std::uint32_t code = 0;
            try {
                code = utf8::next(next, text.end());
            } catch (const utf8::exception &) {
                // Just one byte is consumed, so decoding resumes at the very next one and valid
                // text after damage survives: e2 82 41 becomes \xe2\x82A.
                shown += HexEscape(byte);
                ++at;
                continue;
            }
            // The decoder has moved next past the character, so the difference is its length in
            // bytes.
            const auto length = static_cast<std::size_t>(next - text.begin()) - at;
            // C1 controls, and the line separators and direction overrides
            // that would reorder or break what the terminal shows.
            const bool hidden = code <= 0x9f || code == 0x2028 || code == 0x2029 || (code >= 0x202a && code <= 0x202e) ||
                                (code >= 0x2066 && code <= 0x2069);
            // ASCII was handled above, so codes up to 0x9f are C1 controls here. The largest
            // hidden code is 0x2069, so four hex digits suffice and the escape fits its buffer.
            if (hidden) {
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(code));
                shown += escape;
            } else {
                shown.append(text, at, length);
            }
            at += length;
        }
    }
    return shown;
}

}  // namespace vardex::cli
