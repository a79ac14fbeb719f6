/*
 * Turns the zero-terminated UTF-8 text in a reply area into OEM code page text in the caller's
 * buffer, and places further text at a chosen position in such a buffer. Conversion goes through
 * UTF-16, and a text too long for the buffer is shortened there, before the narrow conversion.
 * Both public functions return the text length without its NUL, so one result can serve as the
 * next call's position.
 */
#include "session/reply_text.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/platform/platform.h"
#include "runtime/platform/utf8_cut.h"

namespace vardex::session {

namespace {

// UTF-8 to wide, at most kReplyTextWideUnits units with the NUL; empty when
// the conversion fails. Runs after every chunk: sized to the text, not to the
// 4096-unit limit.
std::vector<wchar_t> WideReplyText(const std::string &utf8) {
    const int needed = platform::Utf8ToWide(utf8.c_str(), nullptr, 0);
    if (needed <= 0) return {L'\0'};
    std::vector<wchar_t> wide(static_cast<std::size_t>(needed) + 1, L'\0');
    const int written = platform::Utf8ToWide(utf8.c_str(), wide.data(), needed);
    if (written <= 0) return {L'\0'};
    // Rewrites the NUL of a short text, or cuts a long one at the limit.
    wide[std::min<std::size_t>(written - 1, kReplyTextWideUnits - 1)] = L'\0';
    return wide;
}

// Narrow bytes of one wide character, without a NUL.
std::size_t NarrowSizeOf(wchar_t c) {
    const wchar_t one[2] = {c, L'\0'};
    const int size = platform::WideToOem(one, nullptr, 0);
    return size > 1 ? static_cast<std::size_t>(size - 1) : 0;
}

// How many leading characters of wide fit `room` narrow bytes.
std::size_t CharactersThatFit(const wchar_t *wide, std::size_t room) {
    std::size_t used = 0;
    std::size_t count = 0;
    for (; wide[count] != L'\0'; ++count) {
        // With room 3 and two double-byte characters, the second would make 4, so the count is 1.
        const std::size_t size = NarrowSizeOf(wide[count]);
        if (used + size > room) break;
        used += size;
    }
    return count;
}

}  // namespace

std::size_t ReplyTextToMessage(const std::uint8_t *reply_area, std::size_t area_size, std::size_t offset, char *message,
                               std::size_t capacity) {
    if (capacity == 0) return 0;
    std::string utf8;
    if (reply_area && offset < area_size) {
        const std::uint8_t *begin = reply_area + offset;
        // The search stops at the area's end, so a text without a zero byte is not overrun.
        const std::uint8_t *end = std::find(begin, reply_area + area_size, std::uint8_t{0});
        utf8.assign(begin, end);
    }
    std::vector<wchar_t> wide = WideReplyText(utf8);

    const int needed = platform::WideToOem(wide.data(), nullptr, 0);
    if (needed <= 0) {
        message[0] = '\0';
        return 0;
    }
    // WideToOem writes nothing unless the whole text fits, so the cut must come first; capacity -
    // 1 leaves a byte for the NUL.
    if (static_cast<std::size_t>(needed) > capacity) wide[CharactersThatFit(wide.data(), capacity - 1)] = L'\0';
    const int written = platform::WideToOem(wide.data(), message, static_cast<int>(capacity));
    if (written <= 0) {
        message[0] = '\0';
        return 0;
    }
    return static_cast<std::size_t>(written - 1);
}

std::size_t PutMessageText(char *message, std::size_t capacity, std::size_t at, const char *text) {
    if (capacity == 0) return 0;
    // With capacity 10 and at 12, at becomes 9 and room 0: only the NUL is written, and 9 is
    // returned.
    if (at > capacity - 1) at = capacity - 1;
    const std::size_t room = capacity - 1 - at;
    const std::size_t length = text ? platform::Utf8CutLength(text, std::strlen(text), room) : 0;
    if (length) std::memcpy(message + at, text, length);
    message[at + length] = '\0';
    return at + length;
}

}  // namespace vardex::session
