// TCPClient against scripted programmers on loopback addresses.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "protocol/frame.h"
#include "support/capture.h"
#include "support/loopback.h"
#include "support/scripted_programmer.h"
#include "support/transport_helpers.h"
#include "transport/client.h"

namespace {

using namespace vardex::test;

// Each case must make Connect return -1 and leave a first trace line that begins with the expected
// text. The errno case is matched only up to the number, so the test does not depend on which
// error the system reports.
TEST(TcpClient, FailedConnectsLeaveItNotConnected) {
    struct Case {
        const char *name;
        std::string address;
        std::wstring trace;
    };
    const std::string unused = UnusedLoopbackAddress();
    const std::vector<Case> cases = {
        {"nothing listens", unused, L"connect  (errno: "},
        {"not an address", "1.2.3", L"inet_pton error for 1.2.3\n"},
        {"trailing text", "127.0.0.1x", L"inet_pton error for 127.0.0.1x\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TraceCapture trace;
        TCPClient client;
        EXPECT_EQ(client.Connect(c.address.c_str(), kProgrammerPort), -1);
        EXPECT_FALSE(client.connected());
        ASSERT_FALSE(trace.lines().empty());
        // rfind with start position 0 can match only at the beginning, so a result of 0 means
        // "starts with"; text found further along gives npos and fails.
        EXPECT_EQ(trace.lines().front().rfind(c.trace, 0), 0u);
        // No frame goes out on a connection that is not there, and nothing is traced for it.
        trace.Clear();
        EXPECT_EQ(SendRequest(client), -1);
        EXPECT_TRUE(trace.lines().empty());
    }
}

// The socket backends' one address parser: a null text is refused like any
// other non-address, and an address comes out in network order.
TEST(Ipv4Parser, TakesWholeDottedQuadsOnly) {
    // bytes holds the address in memory order. Refused rows leave it empty, as the loop moves on
    // before comparing it.
    const struct {
        const char *text;
        int result;
        std::uint8_t bytes[4];
    } cases[] = {
        {"127.0.0.1", 1, {127, 0, 0, 1}},
        {"255.255.255.255", 1, {255, 255, 255, 255}},
        {"10.200.3.0", 1, {10, 200, 3, 0}},
        {nullptr, 0, {}},
        {"", 0, {}},
        {"1.2.3", 0, {}},
        {"1.2.3.4.5", 0, {}},
        {"256.0.0.1", 0, {}},
        {"01.2.3.4", 0, {}},
        {"1..3.4", 0, {}},
        {" 1.2.3.4", 0, {}},
        {"1.2.3.4 ", 0, {}},
        {"+1.2.3.4", 0, {}},
        {"0x7f.0.0.1", 0, {}},
    };
    for (const auto &c : cases) {
        // A filler that equals none of the accepted addresses, so an output the parser never wrote
        // cannot pass for a result.
        std::uint32_t address = 0xA5A5A5A5;
        // Streaming a null char pointer is undefined, so the null case is named by hand.
        EXPECT_EQ(vardex::net::ParseIpv4(c.text, &address), c.result) << (c.text ? c.text : "(null)");
        if (c.result != 1) {
            EXPECT_EQ(address, 0xA5A5A5A5u) << "left as it was";
            continue;
        }
        std::uint8_t bytes[4];
        std::memcpy(bytes, &address, sizeof bytes);
        EXPECT_TRUE(std::equal(bytes, bytes + 4, c.bytes)) << c.text;
    }
}

// A peer that never reads fills both ends' buffers; the send then ends at its
// deadline instead of waiting for the peer, as a failed send.
TEST(TcpClient, SendGivesUpAtItsDeadlineWhenThePeerNeverReads) {
    std::string address;
    // The listener has to stay open until the send has ended. Closing it earlier could reset the
    // pending connection, and the send would then fail for that reason and not at its deadline.
    const vardex::net::Socket listener = ListenOnFreeLoopback(&address);  // never accepts, never reads
    TCPClient client;
    ASSERT_EQ(client.Connect(address.c_str(), kProgrammerPort), 0);
    // 64u << 20 is 67,108,864 bytes, which still fits the int that Send takes as its length.
    const std::vector<char> flood(64u << 20, 'x');  // more than any socket buffers hold
    TraceCapture trace;
    EXPECT_EQ(client.Send(flood.data(), static_cast<int>(flood.size()), 0, vardex::net::Deadline::InMs(200)), -1);
    EXPECT_FALSE(client.connected());
    ASSERT_FALSE(trace.lines().empty());
    // A failed send is traced with the same "connect" wording as a failed connect.
    EXPECT_EQ(trace.lines().front().rfind(L"connect  (errno: ", 0), 0u);
    vardex::net::Close(listener);
}

TEST(TcpClient, SendAndReceiveAfterCloseFailQuietly) {
    ScriptedProgrammer programmer;
    TCPClient client;
    ASSERT_EQ(client.Connect(programmer.address().c_str(), kProgrammerPort), 0);
    EXPECT_EQ(client.Close(), 0);
    EXPECT_FALSE(client.connected());
    TraceCapture trace;
    EXPECT_EQ(SendRequest(client), -1);
    char buffer[16];
    // On a closed client Receive reports 0, where Send and a second Close report -1.
    EXPECT_EQ(client.Receive(kShortWaitUs, nullptr, buffer, sizeof buffer), 0);
    EXPECT_EQ(client.Close(), -1);  // released once only
    EXPECT_TRUE(trace.lines().empty());
}

TEST(TcpClient, SendWithOffsetAndReceiveWithinLimits) {
    ScriptedProgrammer programmer;
    // The length field 00 0E counts the whole frame, 14 bytes, which the two receives below take
    // as 5 and then 9.
    programmer.Push(Raw(FromHex("FF FF 00 0E 00 09 00 00 6F 6B 00 00 5A A5")));
    TCPClient client;
    ASSERT_EQ(client.Connect(programmer.address().c_str(), kProgrammerPort), 0);
    // Four filler bytes precede the 12-byte request. If Send ignored its offset of 4, the
    // programmer would see EE bytes at the front.
    std::vector<std::uint8_t> buffer = FromHex(std::string("EE EE EE EE ") + kRequest);
    EXPECT_EQ(client.Send(reinterpret_cast<const char *>(buffer.data()), 12, 4), 12);
    // Stops the test here if no request came, since requests().at(0) would then throw.
    ASSERT_TRUE(programmer.WaitForRequests(1, 5000));
    EXPECT_EQ(Hex(programmer.requests().at(0)), kRequest);

    char reply[32] = {};
    // The limit of 5 ends this call early; the other nine bytes must stay queued for the next one
    // and not be dropped.
    EXPECT_EQ(client.Receive(kLongWaitUs, nullptr, reply, 5), 5);
    // There is room for 27 bytes, but the call returns with the 9 that are there and does not wait
    // for a full buffer.
    EXPECT_EQ(client.Receive(kLongWaitUs, nullptr, reply + 5, sizeof reply - 5), 9);
    EXPECT_EQ(Hex(std::vector<std::uint8_t>(reply, reply + 14)), "FF FF 00 0E 00 09 00 00 6F 6B 00 00 5A A5");
}

TEST(TcpClient, SilentPeerTimesOutWithoutTraceAndStaysConnected) {
    ScriptedProgrammer programmer;
    programmer.Push(Silence());
    TCPClient client;
    ASSERT_EQ(client.Connect(programmer.address().c_str(), kProgrammerPort), 0);
    ASSERT_EQ(SendRequest(client), 12);
    // Capturing starts after the connect and the request, so the check for an empty trace covers
    // the receive alone.
    TraceCapture trace;
    char buffer[64];
    EXPECT_EQ(client.Receive(kShortWaitUs, nullptr, buffer, sizeof buffer), 0);
    EXPECT_TRUE(trace.lines().empty());
    EXPECT_TRUE(client.connected());
}

TEST(TcpClient, ClosedPeerTracesAndTheNextSendsFail) {
    ScriptedProgrammer programmer;
    programmer.Push(CloseConnection());
    TCPClient client;
    ASSERT_EQ(client.Connect(programmer.address().c_str(), kProgrammerPort), 0);
    ASSERT_EQ(SendRequest(client), 12);
    TraceCapture trace;
    char buffer[64];
    // A time-out also returns 0, so the trace line is what tells a closed peer from a silent one.
    // The client counts as connected after both; only the failed send below changes that.
    EXPECT_EQ(client.Receive(kLongWaitUs, nullptr, buffer, sizeof buffer), 0);
    EXPECT_EQ(trace.lines(), std::vector<std::wstring>{L"Socket Recv Error\n"});
    EXPECT_TRUE(client.connected());

    // The first send may still be taken by the kernel; the peer's reset then
    // fails a later one. None of them may raise SIGPIPE.
    trace.Clear();
    int result = 0;
    // Up to 50 tries, 20 ms apart, give the reset about a second to arrive. If the first send
    // returns 12 and the second -1, the loop ends after two tries.
    for (int attempt = 0; attempt < 50 && result != -1; ++attempt) {
        result = SendRequest(client);
        if (result != -1) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(result, -1);
    EXPECT_FALSE(client.connected());
    ASSERT_FALSE(trace.lines().empty());
    EXPECT_EQ(trace.lines().front().rfind(L"connect  (errno: ", 0), 0u);
}

TEST(TcpClient, LargeSendGoesOutWhole) {
    // Far beyond the socket buffers: with the 1 ms send time-out one send call
    // returns early, so only a continued send delivers it all.
    ScriptedProgrammer programmer;
    // Every frame is answered with silence, because this client never receives.
    programmer.SetResponder([](const std::vector<std::uint8_t> &) { return Silence(); });
    constexpr std::size_t kFrames = 64;
    // 0xFFFF is the largest size a 16-bit length field can state. Bytes 2 and 3 are that field, so
    // setting them to FF FF makes each frame announce its true 65,535 bytes, and 64 of them make a
    // send of 4,194,240 bytes.
    std::vector<std::uint8_t> frame(0xFFFF, 0x5A);
    frame[0] = frame[1] = frame[2] = frame[3] = 0xFF;
    std::vector<std::uint8_t> data;
    for (std::size_t i = 0; i < kFrames; ++i) {
        // The index makes each frame different, so a lost, repeated or swapped frame shows up in
        // the comparison below.
        frame[4] = static_cast<std::uint8_t>(i);
        data.insert(data.end(), frame.begin(), frame.end());
    }
    TCPClient client;
    ASSERT_EQ(client.Connect(programmer.address().c_str(), kProgrammerPort), 0);
    EXPECT_EQ(client.Send(reinterpret_cast<const char *>(data.data()), static_cast<int>(data.size()), 0),
              static_cast<int>(data.size()));
    // Must hold before the loop below, which indexes requests without a bounds check.
    ASSERT_TRUE(programmer.WaitForRequests(kFrames, 20000));
    const auto requests = programmer.requests();
    for (std::size_t i = 0; i < kFrames; ++i) {
        frame[4] = static_cast<std::uint8_t>(i);
        EXPECT_EQ(requests[i], frame) << "frame " << i;
    }
}

}  // namespace
