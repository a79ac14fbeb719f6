// TCPClient on POSIX descriptors: the options the kernel reports back, and
// descriptor numbers.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "support/loopback.h"
#include "support/scripted_programmer.h"
#include "support/transport_helpers.h"

namespace {

using namespace vardex::test;

int IntOption(int fd, int level, int option) {
    // EXPECT_EQ does not stop the test, so after a failed call this -1 is returned and fails the
    // caller's comparison as well.
    int value = -1;
    socklen_t size = sizeof value;
    EXPECT_EQ(::getsockopt(fd, level, option, &value, &size), 0);
    return value;
}

long long TimeoutOptionUs(int fd, int option) {
    timeval tv{};
    socklen_t size = sizeof tv;
    EXPECT_EQ(::getsockopt(fd, SOL_SOCKET, option, &tv, &size), 0);
    // Both fields are joined into microseconds: 0 s and 100000 us give 100000.
    return tv.tv_sec * 1000000LL + tv.tv_usec;
}

TEST(TcpClient, ConnectSetsTheSocketOptions) {
    ScriptedProgrammer programmer;
    InspectableClient client;
    EXPECT_FALSE(client.connected());
    ASSERT_EQ(client.Connect(programmer.address().c_str(), kProgrammerPort), 0);
    EXPECT_TRUE(client.connected());
    const int fd = static_cast<int>(client.descriptor());
    EXPECT_EQ(IntOption(fd, IPPROTO_TCP, TCP_NODELAY), 1);
    EXPECT_EQ(IntOption(fd, SOL_SOCKET, SO_KEEPALIVE), 1);
    // Seconds: the first probe goes out after 10 idle seconds, further ones every 2.
    EXPECT_EQ(IntOption(fd, IPPROTO_TCP, TCP_KEEPIDLE), 10);
    EXPECT_EQ(IntOption(fd, IPPROTO_TCP, TCP_KEEPINTVL), 2);
    // The kernel keeps these in clock ticks, so they come back rounded up.
    const long long send_us = TimeoutOptionUs(fd, SO_SNDTIMEO);
    // With a 4 ms tick a 1 ms setting reads back as 4000, within the bounds. A 0, which means no
    // time-out, fails.
    EXPECT_GE(send_us, 1000);
    EXPECT_LE(send_us, 20000);
    const long long receive_us = TimeoutOptionUs(fd, SO_RCVTIMEO);
    EXPECT_GE(receive_us, 100000);
    EXPECT_LE(receive_us, 120000);
}
TEST(TcpClient, DestroyingAfterCloseDoesNotCloseAReusedDescriptor) {
    // A bare listener: no server thread takes descriptors while this runs.
    std::string address;
    // The kernel completes the connection from the listen queue, so nobody has to accept it.
    const vardex::net::Socket listener = ListenOnFreeLoopback(&address);
    // Declared outside the block because it has to be checked after the client is destroyed.
    int reused = -1;
    {
        InspectableClient client;
        ASSERT_EQ(client.Connect(address.c_str(), kProgrammerPort), 0);
        const int fd = static_cast<int>(client.descriptor());
        client.Close();
        reused = ::dup(STDERR_FILENO);  // takes the lowest free number: the one just released
        // If the number was not reused, the check below would prove nothing, so the test stops
        // here.
        ASSERT_EQ(reused, fd);
    }
    // The client's destructor has run by now. Had it closed the old number again, this descriptor
    // would be gone and fcntl would return -1.
    EXPECT_NE(::fcntl(reused, F_GETFD), -1);
    ::close(reused);
    vardex::net::Close(listener);
}
TEST(TcpClient, WorksOnDescriptorsAbove1024) {
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    // 1200 leaves room for the fillers up to 1100 and the sockets opened after them.
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < 1200) GTEST_SKIP() << "descriptor limit too low";
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < 1200) {
        // Only the soft limit is raised, never past the hard one: a hard limit of 2048 gives 2048,
        // an unlimited one 4096.
        limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? 4096 : std::min<rlim_t>(limit.rlim_max, 4096);
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);
    }
    ScriptedProgrammer programmer;
    // The reply is the request frame itself, hence 12 bytes both ways.
    programmer.Push(Raw(FromHex(kRequest)));
    std::vector<int> fillers;
    while (fillers.empty() || fillers.back() < 1100) fillers.push_back(::dup(STDERR_FILENO));

    InspectableClient client;
    ASSERT_EQ(client.Connect(programmer.address().c_str(), kProgrammerPort), 0);
    // An fd_set commonly holds descriptors below 1024, so a wait built on select could not handle
    // this one.
    EXPECT_GT(client.descriptor(), 1024);
    ASSERT_EQ(SendRequest(client), 12);
    char reply[16];
    EXPECT_EQ(client.Receive(kLongWaitUs, nullptr, reply, sizeof reply), 12);
    client.Close();
    for (int fd : fillers) ::close(fd);
}
}  // namespace
