/*
 * Linux side of the link's socket calls, built on prctl, recvmsg with control messages, and
 * sendmsg. Stamping is an option of the socket, so StampArrivals has to run on it before
 * ReceiveStamped can find a stamp in the control data; without one, the clock read after the
 * receive stands. Sending gathers the pieces into one iovec array and advances through it until
 * the kernel has taken every byte.
 */
#include "common/link_calls.h"

#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <time.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

namespace vardex::tools {

void UseFineTimerSlack() { ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL); }

void StampArrivals(LinkSocket socket) {
    const int on = 1;
    ::setsockopt(static_cast<int>(socket), SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
}

long ReceiveStamped(LinkSocket socket, void *buffer, std::size_t length,
                    std::chrono::steady_clock::time_point *arrived) {
    iovec data{buffer, length};
    // Aligned for cmsghdr because the CMSG macros read the buffer through such a pointer;
    // CMSG_SPACE adds the header and padding around one timespec.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t n;
    do {
        n = ::recvmsg(static_cast<int>(socket), &message, 0);
    } while (n < 0 && errno == EINTR);
    const auto now = std::chrono::steady_clock::now();
    *arrived = now;
    for (cmsghdr *c = CMSG_FIRSTHDR(&message); n > 0 && c; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_TIMESTAMPNS) continue;
        // The stamp is wall-clock time; its age carries over to the steady clock.
        timespec stamp{}, wall{};
        std::memcpy(&stamp, CMSG_DATA(c), sizeof stamp);
        ::clock_gettime(CLOCK_REALTIME, &wall);
        // The nanosecond part may be negative and needs no borrow: wall 10 s 100 ns less stamp 9 s
        // 999999900 ns is 1 s - 999999800 ns = 200 ns.
        const auto age = std::chrono::seconds(wall.tv_sec - stamp.tv_sec) +
                         std::chrono::nanoseconds(wall.tv_nsec - stamp.tv_nsec);
        // The wall clock can be set between the stamp and this reading, so an age outside 0 to 1 s
        // is dropped.
        if (age > std::chrono::nanoseconds::zero() && age < std::chrono::seconds(1))
            *arrived = now - std::chrono::duration_cast<std::chrono::steady_clock::duration>(age);
    }
    return static_cast<long>(n);
}

bool SendPieces(LinkSocket socket, const Piece *pieces, std::size_t count) {
    thread_local std::vector<iovec> vectors;
    vectors.clear();
    // Empty pieces are left out, so a call with nothing to send returns true without a system
    // call.
    for (std::size_t i = 0; i < count; ++i)
        if (pieces[i].length) vectors.push_back({const_cast<void *>(pieces[i].data), pieces[i].length});
    std::size_t first = 0;
    while (first < vectors.size()) {
        msghdr message{};
        message.msg_iov = vectors.data() + first;
        message.msg_iovlen = std::min<std::size_t>(vectors.size() - first, IOV_MAX);
        // MSG_NOSIGNAL turns a closed connection into an error here instead of a SIGPIPE that
        // would end the process.
        const ssize_t n = ::sendmsg(static_cast<int>(socket), &message, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // Past the pieces sent whole; a piece sent in part keeps its rest.
        std::size_t sent = static_cast<std::size_t>(n);
        while (first < vectors.size() && sent >= vectors[first].iov_len) sent -= vectors[first++].iov_len;
        // Pieces of 100 and 50 bytes with 120 sent: the first is passed, 20 remain, and the second
        // goes on 20 bytes in with 30 left.
        if (sent) {
            vectors[first].iov_base = static_cast<char *>(vectors[first].iov_base) + sent;
            vectors[first].iov_len -= sent;
        }
    }
    return true;
}

}  // namespace vardex::tools
