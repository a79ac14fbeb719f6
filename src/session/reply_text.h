// The reply-text step as pure functions on byte areas: a reply's UTF-8 text
// becomes the narrow text handed to callers.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vardex::session {

// Wide text of the reply-text step: at most this many units, NUL included.
constexpr std::size_t kReplyTextWideUnits = 4096;

// The UTF-8 text at reply_area[offset] (up to its NUL or the end of the area)
// becomes the library's narrow text in message (capacity bytes), cut at a
// character boundary so that its NUL fits. Malformed UTF-8 is replaced, not
// refused. Returns the message length without its NUL.
std::size_t ReplyTextToMessage(const std::uint8_t *reply_area, std::size_t area_size, std::size_t offset, char *message,
                               std::size_t capacity);

// Copies text into message (capacity bytes) from byte `at`, cut at a UTF-8
// character boundary so that the NUL fits. Returns the new message length.
std::size_t PutMessageText(char *message, std::size_t capacity, std::size_t at, const char *text);

}  // namespace vardex::session
