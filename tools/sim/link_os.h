// The OS calls of the simulated link: when a request arrived, a timer that
// wakes at its time, and one send of many replies without joining them first.
#pragma once

#include <chrono>
#include <cstddef>

#include "runtime/platform/net.h"

namespace vardex::sim {

// Timed waits of the calling thread end at their time, not up to the kernel's
// default slack later (50 µs on Linux): the slack becomes 1 ns.
void UseFineTimerSlack();

// Asks the kernel to stamp the socket's incoming bytes with their arrival.
void StampArrivals(vardex::net::Socket socket);
// One receive, as net::Receive, and when the bytes arrived: the kernel's stamp
// of the newest of them where StampArrivals took effect, else the time the
// receive returned (later than the arrival by the thread's wake-up).
long ReceiveStamped(vardex::net::Socket socket, void *buffer, std::size_t length,
                    std::chrono::steady_clock::time_point *arrived);

struct Piece {
    const void *data;
    std::size_t length;
};

// Sends the pieces back to back, in order, as one stream of bytes; as few
// system calls as the kernel takes them in. false when the connection is gone.
bool SendPieces(vardex::net::Socket socket, const Piece *pieces, std::size_t count);

}  // namespace vardex::sim
