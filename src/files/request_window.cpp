#include "files/request_window.h"

namespace vardex::files {

void RequestWindow::Send(const std::uint8_t *frame, std::size_t length) {
    if (session_.SendRequest(frame, length)) {
        ++in_flight_;
    } else {
        send_failed_ = true;
    }
}

session::Reply RequestWindow::Next() {
    if (in_flight_ == 0) {
        send_failed_ = false;
        return session::Reply{};
    }
    --in_flight_;
    return session_.NextReply(in_flight_ > 0);
}

bool RequestWindow::Abandon(const session::Reply &last) {
    const bool clean = last.frame_length == 0 || session_.DiscardReplies(in_flight_);
    in_flight_ = 0;
    send_failed_ = false;
    return clean;
}

}  // namespace vardex::files
