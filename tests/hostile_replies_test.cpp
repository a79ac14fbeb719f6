// A reply is only ever taken as the answer to its own request. A hostile
// programmer of the tests' own stands between the library and a simulated
// programmer and plays one fault on the replies of a download: a reply after
// the exchange has timed out, a reply sent twice, an extra reply, a reply to a
// request not yet sent, a frame length outside 12..8192 with frames in
// flight. Whatever it plays, a call that says it succeeded brought its own
// answers, and the next call is answered by its own reply.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "protocol/frame.h"
#include "protocol/frame_reader.h"
#include "runtime/platform/net.h"
#include "support/loopback.h"
#include "support/scripted_programmer.h"
#include "support/sim_fixture.h"
#include "support/transfer_helpers.h"
#include "vardex.h"

namespace {

namespace net = vardex::net;
namespace protocol = vardex::protocol;
using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

enum class Fault {
    Late,              // the reply to chunk k comes after the client's time-out
    Duplicated,        // the reply to chunk k comes again, in front of chunk k+1's
    Extra,             // a reply nobody asked for (a chunk of 0xEE) in front of chunk k+1's
    Early,             // once the download is over, an answer to a request not yet sent
    OutOfRangeLength,  // in place of chunk k's reply, a header announcing 8193 bytes; the reply after it
};

constexpr auto kExchangeTimeout = milliseconds(300);
constexpr auto kLateBy = milliseconds(700);
// Replies go out in bursts, once the requests have paused this long: a fault
// then arrives with the replies around it, not by chance before or after them.
constexpr auto kBurstQuiet = milliseconds(15);

Bytes Frame(std::uint16_t command, std::uint16_t status, const Bytes &payload = {}) {
    return protocol::MakeFrame(command, status, payload);
}

// The chunk number a READ_FILE request asks for; -1 for any other request.
int ChunkOf(const std::uint8_t *frame, std::size_t length) {
    if (length < 12 + 2 || protocol::GetBe16(frame + 4) != CMD_READ_FILE) return -1;
    return protocol::GetBe16(frame + 8);
}

class HostileProgrammer {
public:
    HostileProgrammer(std::string programmer, Fault fault, int chunk)
        : programmer_(std::move(programmer)), fault_(fault), chunk_(chunk) {
        listener_ = vardex::test::ListenOnFreeLoopback(&address_);
        acceptor_ = std::thread([this] { AcceptLoop(); });
    }
    ~HostileProgrammer() {
        stopping_ = true;
        acceptor_.join();
        for (std::thread &t : connections_) t.join();
        net::Close(listener_);
    }
    const std::string &address() const { return address_; }
    // The fault has been played, its last byte sent.
    bool WaitPlayed() {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10), [this] { return played_; });
    }

private:
    struct Link {  // one client connection and its own to the programmer
        net::Socket client = net::kInvalidSocket, programmer = net::kInvalidSocket;
        std::mutex mutex;
        std::deque<int> asked;  // chunk of each request not yet answered
        Clock::time_point last_request = Clock::now();
        std::atomic<bool> closed{false};
    };

    void AcceptLoop() {
        while (!stopping_) {
            const net::Socket client = net::Accept(listener_, 50);
            if (client == net::kInvalidSocket) continue;
            const bool armed = !armed_used_;
            armed_used_ = true;
            connections_.emplace_back([this, client, armed] { Serve(client, armed); });
        }
    }

    void Serve(net::Socket client, bool armed) {
        Link link;
        link.client = client;
        link.programmer = net::CreateTcpSocket();
        // Each write goes out as it is made, not held for the peer's ACK.
        net::SetNoDelay(link.client, true);
        net::SetNoDelay(link.programmer, true);
        std::uint32_t address_be = 0;
        net::ParseIpv4(programmer_.c_str(), &address_be);
        if (net::Connect(link.programmer, address_be, vardex::test::kProgrammerPort) == 0) {
            std::thread up([&] { Forward(link); });
            Answer(link, armed);
            up.join();
        }
        net::Close(link.programmer);
        net::Close(link.client);
    }

    // Requests, client to programmer, as they come; each one's chunk is noted.
    void Forward(Link &link) {
        protocol::FrameReader reader(protocol::FrameLimits{12, protocol::kRequestCapacity, true});
        while (!stopping_ && !link.closed) {
            if (net::WaitReadable(link.client, 20) != 1) continue;
            const protocol::FrameReader::Room room = reader.Space();
            const long n = net::Receive(link.client, room.data, room.size);
            if (n <= 0) break;
            reader.Commit(static_cast<std::size_t>(n));
            for (auto r = reader.Next(); r.status == protocol::FrameReader::Status::Frame; r = reader.Next()) {
                {
                    std::lock_guard<std::mutex> lock(link.mutex);
                    link.asked.push_back(ChunkOf(r.frame, r.length));
                    link.last_request = Clock::now();
                }
                if (net::SendAll(link.programmer, r.frame, r.length) < 0) break;
            }
        }
        link.closed = true;
        net::Shutdown(link.programmer);
    }

    // Replies, programmer to client, in bursts, with the fault played once.
    void Answer(Link &link, bool armed) {
        protocol::FrameReader reader;
        Bytes burst, previous;
        bool fault_pending = armed;
        while (!stopping_) {
            if (net::WaitReadable(link.programmer, 1) == 1) {
                const protocol::FrameReader::Room room = reader.Space();
                const long n = net::Receive(link.programmer, room.data, room.size);
                if (n <= 0) break;
                reader.Commit(static_cast<std::size_t>(n));
            }
            for (auto r = reader.Next(); r.status == protocol::FrameReader::Status::Frame; r = reader.Next()) {
                const Bytes reply(r.frame, r.frame + r.length);
                int chunk;
                {
                    std::lock_guard<std::mutex> lock(link.mutex);
                    chunk = link.asked.empty() ? -1 : link.asked.front();
                    if (!link.asked.empty()) link.asked.pop_front();
                }
                if (fault_pending && Play(link, chunk, reply, previous, &burst)) fault_pending = false;
                else burst.insert(burst.end(), reply.begin(), reply.end());
                previous = reply;
            }
            bool quiet;
            {
                std::lock_guard<std::mutex> lock(link.mutex);
                quiet = Clock::now() - link.last_request >= kBurstQuiet;
            }
            if (!burst.empty() && quiet) {
                net::SendAll(link.client, burst.data(), burst.size());
                burst.clear();
                if (played_after_burst_) {
                    played_after_burst_ = false;
                    MarkPlayed();
                }
                if (early_due_) SendEarly(link);
            }
        }
    }

    // Plays the fault on this reply when it is the one; true once played.
    bool Play(Link &link, int chunk, const Bytes &reply, const Bytes &previous, Bytes *burst) {
        auto append = [burst](const Bytes &b) { burst->insert(burst->end(), b.begin(), b.end()); };
        switch (fault_) {
            case Fault::Late:
                if (chunk != chunk_) return false;
                std::this_thread::sleep_for(kLateBy);  // the client has given up meanwhile
                append(reply);
                net::SendAll(link.client, burst->data(), burst->size());
                burst->clear();
                MarkPlayed();
                return true;
            case Fault::Duplicated:
                if (chunk != chunk_ + 1) return false;
                append(previous);
                append(reply);
                played_after_burst_ = true;
                return true;
            case Fault::Extra: {
                if (chunk != chunk_ + 1) return false;
                Bytes payload = {0x04, 0x00};
                payload.resize(2 + 1024, 0xEE);
                append(Frame(CMD_READ_FILE, 0, payload));
                append(reply);
                played_after_burst_ = true;
                return true;
            }
            case Fault::Early:
                if (chunk != chunk_) return false;
                append(reply);
                early_due_ = true;  // after this burst has gone
                return true;
            case Fault::OutOfRangeLength: {
                if (chunk != chunk_) return false;
                append(vardex::test::FromHex("FF FF 20 01 00 08 00 00 00 00 5A A5"));
                net::SendAll(link.client, burst->data(), burst->size());
                burst->clear();
                std::this_thread::sleep_for(milliseconds(20));  // the real reply comes on its own
                net::SendAll(link.client, reply.data(), reply.size());
                MarkPlayed();
                return true;
            }
        }
        return false;
    }

    void SendEarly(Link &link) {
        early_due_ = false;
        std::this_thread::sleep_for(milliseconds(20));  // the download is over: the client is between calls
        const Bytes early = Frame(CMD_ERASE, 0);

        net::SendAll(link.client, early.data(), early.size());
        MarkPlayed();
    }

    void MarkPlayed() {
        std::lock_guard<std::mutex> lock(mutex_);
        played_ = true;
        changed_.notify_all();
    }

    const std::string programmer_;
    const Fault fault_;
    const int chunk_;
    std::string address_;
    net::Socket listener_ = net::kInvalidSocket;
    std::atomic<bool> stopping_{false};
    bool armed_used_ = false;
    bool early_due_ = false;
    bool played_after_burst_ = false;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool played_ = false;
    std::thread acceptor_;
    std::vector<std::thread> connections_;
};

struct HostileCase {
    const char *name;
    Fault fault;
    unsigned window;
};

void PrintTo(const HostileCase &c, std::ostream *os) { *os << c.name; }

// Five whole chunks and a short one.
constexpr int kLength = 5 * 1024 + 100;
// The download asks for window - 1 chunks past the short one: the last it asks
// for is this one.
int LastChunkAsked(unsigned window) { return 5 + static_cast<int>(window) - 1; }

class HostileReplies : public testing::TestWithParam<HostileCase> {};

TEST_P(HostileReplies, EachCallIsAnsweredByItsOwnReplies) {
    const HostileCase &c = GetParam();
    auto sim = vardex::test::StartSim();
    const Bytes image = vardex::test::TestBytes(kLength, 11);
    {
        CProgClient *direct = nullptr;
        char *message = nullptr;
        ASSERT_EQ(OpenDevice(&direct, sim->address().c_str()), 0);
        ASSERT_EQ(FlashErase2(direct, 0, 8192, 0, &message), 0) << message;
        ASSERT_EQ(FlashWriteMEM(direct, 0, kLength, 1 << 20, reinterpret_cast<const char *>(image.data()), &message),
                  0)
            << message;
        CloseDevice(&direct);
    }
    const int chunk = c.fault == Fault::Early ? LastChunkAsked(c.window) : 2;
    HostileProgrammer hostile(sim->address(), c.fault, chunk);
    CProgClient *handle = nullptr;
    char *message = nullptr;
    ASSERT_EQ(VardexOpenDeviceTimeout(&handle, hostile.address().c_str(), 5000), 0);
    VardexSetTransferWindow(handle, c.window);
    VardexSetExchangeTimeout(handle, static_cast<unsigned>(kExchangeTimeout.count()));

    Bytes back(kLength, 0);
    int received = 0;
    const int read = VardexReadToMem(handle, reinterpret_cast<char *>(back.data()), 0, kLength, &received, &message);
    ASSERT_TRUE(hostile.WaitPlayed()) << "the fault was never played: this proves nothing";

    if (read == 0) {
        EXPECT_EQ(back, image) << "a read that says it succeeded brought its own chunks";
    }

    // Unaligned: the programmer refuses it with 2, and only that reply may answer it.
    EXPECT_EQ(FlashErase2(handle, 1, 4096, 0, &message), 2) << message;
    std::fill(back.begin(), back.end(), 0);
    EXPECT_EQ(VardexReadToMem(handle, reinterpret_cast<char *>(back.data()), 0, kLength, &received, &message), 0)
        << message;
    EXPECT_EQ(back, image);
    CloseDevice(&handle);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, HostileReplies,
    testing::Values(HostileCase{"LateWindow1", Fault::Late, 1}, HostileCase{"LateWindow4", Fault::Late, 4},
                    HostileCase{"LateWindow16", Fault::Late, 16},
                    HostileCase{"DuplicatedWindow1", Fault::Duplicated, 1},
                    HostileCase{"DuplicatedWindow4", Fault::Duplicated, 4},
                    HostileCase{"DuplicatedWindow16", Fault::Duplicated, 16},
                    HostileCase{"ExtraWindow1", Fault::Extra, 1}, HostileCase{"ExtraWindow4", Fault::Extra, 4},
                    HostileCase{"ExtraWindow16", Fault::Extra, 16}, HostileCase{"EarlyWindow1", Fault::Early, 1},
                    HostileCase{"EarlyWindow4", Fault::Early, 4}, HostileCase{"EarlyWindow16", Fault::Early, 16},
                    HostileCase{"OutOfRangeLengthWindow1", Fault::OutOfRangeLength, 1},
                    HostileCase{"OutOfRangeLengthWindow4", Fault::OutOfRangeLength, 4},
                    HostileCase{"OutOfRangeLengthWindow16", Fault::OutOfRangeLength, 16}),
    [](const testing::TestParamInfo<HostileCase> &info) { return std::string(info.param.name); });

}  // namespace
