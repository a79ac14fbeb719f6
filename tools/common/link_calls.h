// The OS calls of the simulated link: when a request arrived, a timer that
// wakes at its time, and one send of many replies without joining them first.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace vardex::tools {

// A connected socket: a descriptor on POSIX, a SOCKET on Windows.
using LinkSocket = std::intptr_t;

// Timed waits of the calling thread end at their time, not up to the kernel's
// default slack later (50 µs on Linux): the slack becomes 1 ns.
void UseFineTimerSlack();

// Asks the kernel to stamp the socket's incoming bytes with their arrival.
void StampArrivals(LinkSocket socket);
// One receive (bytes received, 0 peer closed, -1 error), and when the bytes arrived: the kernel's stamp
// of the newest of them where StampArrivals took effect, else the time the
// receive returned (later than the arrival by the thread's wake-up).
long ReceiveStamped(LinkSocket socket, void *buffer, std::size_t length,
                    std::chrono::steady_clock::time_point *arrived);

struct Piece {
    const void *data;
    std::size_t length;
};

// Sends the pieces back to back, in order, as one stream of bytes; as few
// system calls as the kernel takes them in. false when the connection is gone.
bool SendPieces(LinkSocket socket, const Piece *pieces, std::size_t count);

}  // namespace vardex::tools
