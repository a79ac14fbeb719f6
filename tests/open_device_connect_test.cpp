// OpenDevice connects whenever the system's own handshake does: a slow handshake
// is waited for, not cut short by the socket's 1 ms send time-out.
// VardexOpenDeviceTimeout gives OpenDevice's results with the handshake bounded.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "runtime/platform/net.h"
#include "support/loopback.h"
#include "support/sim_fixture.h"
#include "vardex.h"

namespace {

namespace net = vardex::net;
using namespace vardex::test;
using Clock = std::chrono::steady_clock;

// The kernel retransmits an unanswered SYN after 1 s.
constexpr auto kHeldOff = std::chrono::milliseconds(500);

// Closes the sockets on every way out of a test, including the early return of a failed ASSERT.
struct Sockets {
    std::vector<net::Socket> all;
    ~Sockets() {
        for (net::Socket s : all) net::Close(s);
    }
};

// A failed open may still have made a client, so the pointer decides about closing, not the
// result.
struct Handle {
    CProgClient *client = nullptr;
    ~Handle() {
        if (client) CloseDevice(&client);
    }
};

TEST(OpenDeviceConnect, WaitsForAHandshakeThatCompletesAfterALostSyn) {
    // Backlog 0 holds one connection: with it queued and not accepted, the
    // kernel drops the next SYN, as a lossy link would.
    std::string address;
    const net::Socket listener = ListenOnFreeLoopback(&address, 0);
    std::uint32_t address_be = 0;
    ASSERT_EQ(net::ParseIpv4(address.c_str(), &address_be), 1);
    const net::Socket filler = net::CreateTcpSocket();
    Sockets sockets{{listener, filler}};
    // The kernel finishes this handshake without an accept and queues the connection, which fills
    // the backlog.
    ASSERT_EQ(net::Connect(filler, address_be, kProgrammerPort), 0);

    // Written by the thread and read only after join, so no lock is needed.
    net::Socket accepted_filler = net::kInvalidSocket, accepted_client = net::kInvalidSocket;
    std::thread programmer([&] {
        std::this_thread::sleep_for(kHeldOff);
        // Taking the filler out at 500 ms frees the queue before the SYN is sent again at about 1
        // s. OpenDevice then returns after about 1 s, well above the 500 ms checked below.
        accepted_filler = net::Accept(listener, 5000);
        accepted_client = net::Accept(listener, 10000);  // the retransmitted SYN gets in now
    });

    const auto begin = Clock::now();
    Handle handle;
    const int result = OpenDevice(&handle.client, address.c_str());
    const auto waited = Clock::now() - begin;
    // Join before the first ASSERT: returning with a joinable std::thread would call
    // std::terminate.
    programmer.join();
    sockets.all.insert(sockets.all.end(), {accepted_filler, accepted_client});

    ASSERT_EQ(result, 0);
    EXPECT_GE(waited, kHeldOff) << "the handshake was not held off, so this proves nothing";
    EXPECT_NE(accepted_filler, net::kInvalidSocket);
    EXPECT_NE(accepted_client, net::kInvalidSocket);
}

TEST(OpenDeviceConnect, BoundedConnectGivesUpOnAHandshakeThatNeverCompletes) {
    // The same held-off handshake, and nobody ever accepts.
    std::string address;
    const net::Socket listener = ListenOnFreeLoopback(&address, 0);
    std::uint32_t address_be = 0;
    ASSERT_EQ(net::ParseIpv4(address.c_str(), &address_be), 1);
    const net::Socket filler = net::CreateTcpSocket();
    Sockets sockets{{listener, filler}};
    ASSERT_EQ(net::Connect(filler, address_be, kProgrammerPort), 0);

    Handle handle;
    // The 300 ms run out before the first retransmission at 1 s, and the queue stays full anyway
    // because the filler is never accepted.
    EXPECT_EQ(VardexOpenDeviceTimeout(&handle.client, address.c_str(), 300), -1);
    EXPECT_NE(handle.client, nullptr) << "the handle is made even when the connect fails, as by OpenDevice";
}

TEST(OpenDeviceConnect, BoundedConnectHasOpenDevicesResults) {
    auto sim = StartSim();
    // The result and the connection are separate columns: "1.2.3" gives 0 and a handle, yet no
    // connection. A bound of 0 ms means no bound, not an immediate time-out.
    const struct {
        const char *name;
        std::string address;
        unsigned milliseconds;
        int result;
        bool connected;
    } cases[] = {
        {"a programmer answers", sim->address(), 5000, 0, true},
        {"no bound: the system's own", sim->address(), 0, 0, true},
        {"nothing listens", UnusedLoopbackAddress(), 5000, -1, false},
        {"not an address", "1.2.3", 5000, 0, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Handle handle;
        EXPECT_EQ(VardexOpenDeviceTimeout(&handle.client, c.address.c_str(), c.milliseconds), c.result);
        ASSERT_NE(handle.client, nullptr);
        char *message = nullptr;
        // An erase succeeds only over a live connection, so it shows whether the handle really has
        // one.
        EXPECT_EQ(FlashErase2(handle.client, 0, 4096, 0, &message) == 0, c.connected) << message;
    }
    // With no place for the handle the call fails, although a programmer is listening at that
    // address.
    EXPECT_EQ(VardexOpenDeviceTimeout(nullptr, sim->address().c_str(), 5000), -1);
}

TEST(OpenDeviceConnect, RapidOpenCloseCyclesAllConnect) {
    auto sim = StartSim();
    constexpr int kCycles = 3000;
    int failed = 0;
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        CProgClient *client = nullptr;
        // Failures are counted, not asserted, so that one message gives the total for all cycles.
        if (OpenDevice(&client, sim->address().c_str()) != 0) ++failed;
        // Closing after a failed open as well keeps one bad cycle from leaking its client into the
        // later ones.
        if (client) CloseDevice(&client);
    }
    EXPECT_EQ(failed, 0) << "of " << kCycles << " cycles";
}

}  // namespace
