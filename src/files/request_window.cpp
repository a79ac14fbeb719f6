/*
 * Sends request frames ahead and matches replies to them by order and count alone. Frames given to
 * Send count as in flight only once SendHeld has put them on the connection. A failed send is
 * remembered, and Next returns it as an empty Reply after the replies still owed have been taken.
 */
#include "files/request_window.h"

namespace vardex::files {

void RequestWindow::Send(const std::uint8_t *frame, std::size_t length) {
    // An encoder that could not fit its payload hands over 0 bytes.
    if (frame == nullptr || length == 0) {
        send_failed_ = true;
        return;
    }
    held_.insert(held_.end(), frame, frame + length);
    ++held_count_;
}

void RequestWindow::SendHeld() {
    if (held_count_ == 0) return;
    if (session_.SendRequests(held_.data(), held_.size(), held_count_)) {
        in_flight_ += held_count_;
    } else {
        send_failed_ = true;
    }
    held_.clear();
    held_count_ = 0;
}

session::Reply RequestWindow::Next() {
    if (in_flight_ <= 1 || !session_.ReplyBuffered()) SendHeld();
    if (in_flight_ == 0) {
        send_failed_ = false;
        return session::Reply{};
    }
    --in_flight_;
    // The count is lowered first, so the argument tells whether more replies are due after this
    // one.
    return session_.NextReply(in_flight_ > 0);
}

bool RequestWindow::Abandon(const session::Reply &last) {
    bool clean = true;
    if (last.frame_length == 0) {
        held_.clear();  // the connection is made again first: these would answer nothing
        held_count_ = 0;
    } else {
        const bool held = held_count_ > 0;
        send_failed_ = false;
        SendHeld();
        clean = !(held && send_failed_) && session_.DiscardReplies(in_flight_);
    }
    in_flight_ = 0;
    send_failed_ = false;
    return clean;
}

}  // namespace vardex::files
