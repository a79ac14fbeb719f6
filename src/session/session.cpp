/*
 * Fills the one message buffer a session owns and starts its connection. Reply payloads, refusals,
 * replacement texts and appended texts all pass through ReplyTextToMessage, so each is converted
 * to the callers' encoding and cut with room for its NUL. Callers receive a pointer into that
 * buffer, not a copy, so the next message overwrites what they hold.
 */
#include "session/session.h"

#include <algorithm>
#include <cstring>

#include "session/reply_text.h"

namespace vardex::session {

int Session::Connect(const char *address, std::uint16_t port, unsigned int connect_timeout_ms) {
    address_ = address;
    port_ = port;
    connect_timeout_ms_ = connect_timeout_ms;
    const Deadline deadline = connect_timeout_ms != 0 ? Deadline::InMs(connect_timeout_ms) : Deadline::Never();
    const int result = transport_.Connect(address_.c_str(), port, deadline);
    connected_once_ = result == 0;
    return result;
}

void Session::ReplyText(const Reply &reply, std::size_t offset, char **message) {
    ReplyTextToMessage(reply.payload, reply.payload_size, offset, message_, sizeof message_);
    PointAtMessage(message);
}

int Session::Refuse(const std::string &text, char **message) {
    SetMessage(text.c_str());
    PointAtMessage(message);
    return kRefused;
}

namespace {

// UTF-8 text into message[0, capacity) in the callers' encoding, as a reply text is.
void PutLibraryText(char *message, std::size_t capacity, const char *text) {
    const char *utf8 = text ? text : "";
    ReplyTextToMessage(reinterpret_cast<const std::uint8_t *>(utf8), std::strlen(utf8), 0, message, capacity);
}

}  // namespace

void Session::SetMessage(const char *text) { PutLibraryText(message_, sizeof message_, text); }

void Session::AppendMessage(const char *text) {
    // The search stops one byte short of the end, so a full buffer gives at = 4095 and a capacity
    // of 1: only the NUL fits, and nothing is written past the buffer.
    const char *end = std::find(message_, message_ + sizeof message_ - 1, '\0');
    const std::size_t at = static_cast<std::size_t>(end - message_);
    PutLibraryText(message_ + at, sizeof message_ - at, text);
}

void Session::ClearMessage() { std::fill(message_, message_ + sizeof message_, '\0'); }

void Session::PointAtMessage(char **message) {
    if (message != nullptr) *message = message_;
}

}  // namespace vardex::session
