#include "common/link_calls.h"

#include <winsock2.h>

#include <algorithm>
#include <climits>
#include <vector>

namespace vardex::tools {

// Windows has no per-thread timer slack; its waits end on the scheduler's tick.
void UseFineTimerSlack() {}

// Winsock has no arrival stamps for TCP: the time the receive returned.
void StampArrivals(LinkSocket) {}

long ReceiveStamped(LinkSocket socket, void *buffer, std::size_t length,
                    std::chrono::steady_clock::time_point *arrived) {
    const int n = ::recv(static_cast<SOCKET>(socket), static_cast<char *>(buffer),
                         static_cast<int>(std::min<std::size_t>(length, INT_MAX)), 0);
    *arrived = std::chrono::steady_clock::now();
    return n;
}

bool SendPieces(LinkSocket socket, const Piece *pieces, std::size_t count) {
    constexpr std::size_t kMostBuffers = 1024;
    thread_local std::vector<WSABUF> buffers;
    buffers.clear();
    for (std::size_t i = 0; i < count; ++i)
        if (pieces[i].length)
            buffers.push_back({static_cast<ULONG>(pieces[i].length), static_cast<CHAR *>(const_cast<void *>(pieces[i].data))});
    std::size_t first = 0;
    while (first < buffers.size()) {
        DWORD sent = 0;
        const DWORD n = static_cast<DWORD>(std::min(buffers.size() - first, kMostBuffers));
        if (::WSASend(static_cast<SOCKET>(socket), buffers.data() + first, n, &sent, 0, nullptr, nullptr) != 0)
            return false;
        // Past the buffers sent whole; a buffer sent in part keeps its rest.
        while (first < buffers.size() && sent >= buffers[first].len) sent -= buffers[first++].len;
        if (sent) {
            buffers[first].buf += sent;
            buffers[first].len -= sent;
        }
    }
    return true;
}

}  // namespace vardex::tools
