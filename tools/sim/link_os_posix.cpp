/*
 * Shortens the calling thread's timer slack and writes a list of buffers to a socket with gathered
 * sends, going on from the exact byte where the kernel stopped.
 */
#include "link_os.h"

#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <vector>

namespace vardex::sim {

void UseFineTimerSlack() { ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL); }

bool SendPieces(vardex::net::Socket socket, const Piece *pieces, std::size_t count) {
    // Kept per thread, so its capacity is reused from call to call without a lock.
    thread_local std::vector<iovec> vectors;
    vectors.clear();
    for (std::size_t i = 0; i < count; ++i)
        if (pieces[i].length) vectors.push_back({const_cast<void *>(pieces[i].data), pieces[i].length});
    std::size_t first = 0;
    while (first < vectors.size()) {
        msghdr message{};
        message.msg_iov = vectors.data() + first;
        message.msg_iovlen = std::min<std::size_t>(vectors.size() - first, IOV_MAX);
        // MSG_NOSIGNAL turns a closed peer into an EPIPE error; without it SIGPIPE would by
        // default end the process.
        const ssize_t n = ::sendmsg(static_cast<int>(socket), &message, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // Past the pieces sent whole; a piece sent in part keeps its rest.
        std::size_t sent = static_cast<std::size_t>(n);
        while (first < vectors.size() && sent >= vectors[first].iov_len) sent -= vectors[first++].iov_len;
        // Pieces of 10 and 20 bytes with 15 sent: first is 1, and the 15 bytes left of it start 5
        // further on.
        if (sent) {
            vectors[first].iov_base = static_cast<char *>(vectors[first].iov_base) + sent;
            vectors[first].iov_len -= sent;
        }
    }
    return true;
}

}  // namespace vardex::sim
