// The requests of one transfer in flight: up to the session's transfer window
// are sent ahead of their replies, which the programmer answers in order. With
// a window of 1 each request waits for its reply, exactly as DecodeBuffer does.
//
// Requests are held until a reply must be waited for: the refills for every
// reply already in the receive buffer then go out together, in one send,
// frame after frame in the order they were given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "session/session.h"

namespace vardex::files {

class RequestWindow {
public:
    explicit RequestWindow(session::Session &session) : session_(session), limit_(session.transfer_window()) {}

    // Another request may go out now.
    bool HasRoom() const { return !send_failed_ && in_flight_ + held_count_ < limit_; }
    // Nothing awaits a reply.
    bool Empty() const { return in_flight_ == 0 && held_count_ == 0 && !send_failed_; }
    // Gives a request to send. When it cannot be sent, no further request goes
    // out and the failed one's turn in Next() is a failed exchange.
    void Send(const std::uint8_t *frame, std::size_t length);
    // The reply to the oldest request awaiting one (not when Empty()). The
    // requests held go out first when that reply is not in the receive buffer
    // yet, or is the last one in flight: the window never runs dry mid-transfer.
    session::Reply Next();
    // Ends the transfer at `last`, the reply Next() gave: the requests held go
    // out and the replies still in flight are taken off the connection so that
    // the next call starts clean; after a failed exchange nothing more is sent
    // and nothing more can come. false when one of them did not come or more
    // came than were asked for (the connection is then made again before the
    // next request).
    bool Abandon(const session::Reply &last);

private:
    // Sends the requests held, in one send.
    void SendHeld();

    session::Session &session_;
    const unsigned limit_;
    unsigned in_flight_ = 0;
    std::vector<std::uint8_t> held_;  // whole request frames, back to back
    unsigned held_count_ = 0;
    bool send_failed_ = false;
};

}  // namespace vardex::files
