// net::ReceiveWithin: recv first, waiting only while nothing has arrived, for
// no less than the time given, whether the wait happens inside recv (the
// socket's own receive time-out) or in a poll.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <thread>

#include "runtime/platform/net.h"
#include "support/loopback.h"

namespace {

namespace net = vardex::net;
using Clock = std::chrono::steady_clock;

// A connected pair on loopback: `client` with the given receive time-out.
struct SocketPair {
    explicit SocketPair(int socket_wait_ms) {
        std::string address;
        listener = vardex::test::ListenOnFreeLoopback(&address);
        client = net::CreateTcpSocket();
        std::uint32_t ip = 0;
        net::ParseIpv4(address.c_str(), &ip);
        if (net::Connect(client, ip, vardex::test::kProgrammerPort) == 0) server = net::Accept(listener, 5000);
        if (socket_wait_ms > 0) net::SetReceiveTimeoutMs(client, socket_wait_ms);
    }
    ~SocketPair() {
        net::Close(server);
        net::Close(client);
        net::Close(listener);
    }
    net::Socket listener = net::kInvalidSocket, client = net::kInvalidSocket, server = net::kInvalidSocket;
};

long long MillisecondsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

struct WaitCase {
    const char *name;
    long long timeout_ms;
    int socket_wait_ms;
};

void PrintTo(const WaitCase &c, std::ostream *os) { *os << c.name; }

class ReceiveWithin : public testing::TestWithParam<WaitCase> {};

TEST_P(ReceiveWithin, WaitsTheWholeTimeForNothingAndReturnsDataAsItComes) {
    const WaitCase &c = GetParam();
    SocketPair pair(c.socket_wait_ms);
    ASSERT_NE(pair.server, net::kInvalidSocket);
    char buffer[16];

    auto start = Clock::now();
    EXPECT_EQ(net::ReceiveWithin(pair.client, buffer, sizeof buffer, net::Deadline::InMs(c.timeout_ms), c.socket_wait_ms),
              net::kReceiveTimedOut);
    EXPECT_GE(MillisecondsSince(start), c.timeout_ms) << "never gives up early";

    // Bytes that come during the wait end it; later ones are taken without a wait.
    std::thread late([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        net::SendAll(pair.server, "abc", 3);
    });
    EXPECT_EQ(net::ReceiveWithin(pair.client, buffer, sizeof buffer, net::Deadline::InMs(60000), c.socket_wait_ms), 3);
    late.join();
    net::SendAll(pair.server, "de", 2);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(net::ReceiveWithin(pair.client, buffer, sizeof buffer, net::Deadline::InMs(0), c.socket_wait_ms), 2);

    net::Shutdown(pair.server);
    EXPECT_EQ(net::ReceiveWithin(pair.client, buffer, sizeof buffer, net::Deadline::InMs(60000), c.socket_wait_ms), 0) << "peer closed";
}

INSTANTIATE_TEST_SUITE_P(
    Waits, ReceiveWithin,
    testing::Values(WaitCase{"InsideRecvThenPollForTheRest", 250, 100}, WaitCase{"ShorterThanTheSocketsOwn", 30, 100},
                    WaitCase{"SocketWithoutItsOwnTimeOut", 120, 0}),
    [](const auto &info) { return std::string(info.param.name); });

}  // namespace
