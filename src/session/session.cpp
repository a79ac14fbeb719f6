#include "session/session.h"

#include <algorithm>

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

void Session::SetMessage(const char *text) { PutMessageText(message_, sizeof message_, 0, text); }

void Session::AppendMessage(const char *text) {
    const char *end = std::find(message_, message_ + sizeof message_ - 1, '\0');
    PutMessageText(message_, sizeof message_, static_cast<std::size_t>(end - message_), text);
}

void Session::ClearMessage() { std::fill(message_, message_ + sizeof message_, '\0'); }

void Session::PointAtMessage(char **message) {
    if (message != nullptr) *message = message_;
}

}  // namespace vardex::session
