// The OS calls of the simulated link's reply sender: a timer that wakes at its
// time, and one send of many replies without joining them first.
#pragma once

#include <cstddef>

#include "runtime/platform/net.h"

namespace vardex::sim {

// Timed waits of the calling thread end at their time, not up to the kernel's
// default slack later (50 µs on Linux): the slack becomes 1 ns.
void UseFineTimerSlack();

struct Piece {
    const void *data;
    std::size_t length;
};

// Sends the pieces back to back, in order, as one stream of bytes; as few
// system calls as the kernel takes them in. false when the connection is gone.
bool SendPieces(vardex::net::Socket socket, const Piece *pieces, std::size_t count);

}  // namespace vardex::sim
