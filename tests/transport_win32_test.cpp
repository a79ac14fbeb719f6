// TCPClient on Winsock: the options the system reports back.
#include <gtest/gtest.h>

#include <winsock2.h>

#include "support/loopback.h"
#include "support/scripted_programmer.h"
#include "support/transport_helpers.h"

namespace {

using namespace vardex::test;

DWORD Option(vardex::net::Socket s, int level, int option) {
    DWORD value = 0xFFFFFFFF;
    int size = sizeof value;
    EXPECT_EQ(::getsockopt(static_cast<SOCKET>(s), level, option, reinterpret_cast<char *>(&value), &size), 0);
    return value;
}

// Winsock keeps both time-outs as the 32-bit millisecond counts given.
TEST(TcpClient, ConnectSetsTheSocketOptions) {
    ScriptedProgrammer programmer;
    InspectableClient client;
    ASSERT_EQ(client.Connect(programmer.address().c_str(), kProgrammerPort), 0);
    const vardex::net::Socket s = client.descriptor();
    EXPECT_NE(Option(s, IPPROTO_TCP, TCP_NODELAY) & 0xFF, 0u);
    EXPECT_NE(Option(s, SOL_SOCKET, SO_KEEPALIVE) & 0xFF, 0u);
    EXPECT_EQ(Option(s, SOL_SOCKET, SO_SNDTIMEO), 1u);
    EXPECT_EQ(Option(s, SOL_SOCKET, SO_RCVTIMEO), 100u);
}

// A receive wait of 500 s exceeds what select takes as microseconds alone.
TEST(TcpClient, LongReceiveWaitIsAcceptedAndEndsWithData) {
    ScriptedProgrammer programmer;
    programmer.Push(Raw(FromHex(kRequest)));
    TCPClient client;
    ASSERT_EQ(client.Connect(programmer.address().c_str(), kProgrammerPort), 0);
    ASSERT_EQ(SendRequest(client), 12);
    char reply[16];
    EXPECT_EQ(client.Receive(500LL * 1000 * 1000, nullptr, reply, sizeof reply), 12);
}

}  // namespace
