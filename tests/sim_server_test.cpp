// The simulated programmer over sockets: serving, fault triggers, hostile
// clients and a clean stop.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>
#include <vector>

#include "protocol/frame.h"
#include "support/scripted_programmer.h"
#include "support/sim_fixture.h"

namespace vardex::test {
namespace {

using ::testing::HasSubstr;

namespace protocol = vardex::protocol;
using Bytes = std::vector<std::uint8_t>;

// Requests as raw bytes: FF FF, a big-endian length that counts the whole frame, the command, two
// more header bytes, the payload, and four closing bytes ending in 5A A5. Without a payload that
// makes 12 (0x0C); kGpio5High adds three payload bytes and so says 0x0F. Whoever changes a payload
// must change the length with it.
const auto kGpioState = FromHex("FF FF 00 0C 00 09 00 00 00 00 5A A5");
const auto kReadStatus1 = FromHex("FF FF 00 10 00 0B 00 00 00 00 00 01 00 00 5A A5");
const auto kGpio5High = FromHex("FF FF 00 0F 00 05 00 00 05 01 01 00 00 5A A5");
const auto kChipErase = FromHex("FF FF 00 0C 00 01 00 00 00 00 5A A5");

sim::Options SmallFlash() {
    sim::Options options;
    options.flash_size = 64 * 1024;
    return options;
}

// Reads the pin from the model and not from a reply, so a test can tell a command that was carried
// out from one that was only answered.
bool Gpio5(sim::Server &server) {
    return server.WithModel([](sim::DeviceModel &m) { return m.gpio(5); });
}

TEST(SimServer, AnswersFramesAndCountsThemPerCommand) {
    auto sim = StartSim();
    RawConnection c(sim->address());
    ASSERT_TRUE(c.connected());
    const auto set = c.Exchange(kGpio5High);
    // 23 characters are the first eight bytes in hex. The length 0x1A is 26: 12 bytes of framing
    // plus the 14 characters of "GPIO5 set high".
    EXPECT_EQ(Hex(set).substr(0, 23), "FF FF 00 1A 00 05 00 00");
    EXPECT_EQ(ReplyText(set), "GPIO5 set high");
    const auto state = c.Exchange(kGpioState);
    EXPECT_EQ(ReplyStatus(state), 0);
    EXPECT_THAT(ReplyText(state, 4), HasSubstr("\"GPIO5\":1"));
    EXPECT_EQ(Hex(c.Exchange(kReadStatus1)), "FF FF 00 0D 00 0B 00 00 00 00 00 5A A5");
    const auto served = sim->frames_served();
    EXPECT_EQ(served.at(CMD_GPIO), 1u);
    EXPECT_EQ(served.at(CMD_GPIO_STATE), 1u);
    EXPECT_EQ(served.at(CMD_READ_STATUS), 1u);
}

TEST(SimServer, SplitSendsEachReplyInPieces) {
    sim::Options options = SmallFlash();
    options.split = 5;
    auto sim = StartSim(options);
    RawConnection c(sim->address());
    const Bytes reply = c.Exchange(kGpio5High);
    EXPECT_EQ(ReplyText(reply), "GPIO5 set high");
    // TCP keeps no message boundaries and may merge neighbouring sends, so the test asks for a
    // minimum and not for an exact number of pieces.
    EXPECT_GE(c.pieces().size(), 2u);
    EXPECT_EQ(Hex(c.Exchange(kReadStatus1)), "FF FF 00 0D 00 0B 00 00 00 00 00 5A A5");
}

TEST(SimServer, DropAfterClosesEachConnectionAfterItsKthFrame) {
    sim::Options options = SmallFlash();
    options.drop_after = 2;
    auto sim = StartSim(options);
    for (int connection = 0; connection < 2; ++connection) {  // frames count per connection
        // A count shared by the whole server would already stand at 2 in the second pass, and its
        // requests would go unanswered.
        RawConnection c(sim->address());
        EXPECT_EQ(ReplyStatus(c.Exchange(kReadStatus1)), 0);
        EXPECT_EQ(ReplyStatus(c.Exchange(kReadStatus1)), 0);
        EXPECT_TRUE(c.WaitForClose());
    }
    // Zero is a trigger of its own and does not mean "off": the connection closes although the
    // client has sent nothing.
    options.drop_after = 0;
    auto at_once = StartSim(options);
    RawConnection c(at_once->address());
    EXPECT_TRUE(c.WaitForClose());
}

TEST(SimServer, StallAfterReadsButNeitherAnswersNorCarriesOut) {
    sim::Options options = SmallFlash();
    options.stall_after = 1;
    auto sim = StartSim(options);
    RawConnection c(sim->address());
    EXPECT_EQ(ReplyStatus(c.Exchange(kReadStatus1)), 0);
    // Send and not Exchange, because frame 2 gets no reply. The silence shows that it was not
    // answered, the pin still being low that it was not run.
    ASSERT_TRUE(c.Send(kGpio5High));
    EXPECT_TRUE(c.StaysSilent(300));
    EXPECT_FALSE(Gpio5(*sim));
    RawConnection again(sim->address());
    EXPECT_EQ(ReplyStatus(again.Exchange(kReadStatus1)), 0) << "a new connection starts at frame 1";
}

TEST(SimServer, StatusAtAnswersThatFrameWithoutCarryingItOut) {
    sim::Options options = SmallFlash();
    // Pairs of a frame number, counted from 1, and the status to inject. Frame 1 is answered
    // normally, frames 2 and 3 get 5 and 65535, and frame 4 repeats the request of frame 2 and is
    // carried out.
    options.status_at = {{2, 5}, {3, 65535}};
    auto sim = StartSim(options);
    RawConnection c(sim->address());
    EXPECT_EQ(ReplyStatus(c.Exchange(kReadStatus1)), 0);
    const Bytes injected = c.Exchange(kGpio5High);
    EXPECT_EQ(ReplyStatus(injected), 5);
    EXPECT_FALSE(ReplyText(injected).empty());
    EXPECT_FALSE(Gpio5(*sim));
    const Bytes state = c.Exchange(kGpioState);
    EXPECT_EQ(ReplyStatus(state), 65535);
    EXPECT_FALSE(ReplyText(state, 4).empty()) << "text at offset 4 for GPIO_STATE";
    EXPECT_EQ(ReplyText(c.Exchange(kGpio5High)), "GPIO5 set high");
    EXPECT_TRUE(Gpio5(*sim));
}

TEST(SimServer, DelayPausesBeforeEachReply) {
    sim::Options options = SmallFlash();
    options.delay_ms = 150;
    auto sim = StartSim(options);
    RawConnection c(sim->address());
    ASSERT_TRUE(c.Send(kReadStatus1));
    // The silent span has to end before the 150 ms delay does; a span as long as the delay would
    // run into the reply.
    EXPECT_TRUE(c.StaysSilent(100));
    EXPECT_EQ(ReplyStatus(c.ReadFrame()), 0);
}

// Frames sent back to back are handled as they arrive; their replies follow
// in order, each one held back by the link's delay.
TEST(SimServer, LatencyHoldsRepliesWhileLaterFramesAreHandled) {
    sim::Options options = SmallFlash();
    options.latency_ms = 300;
    auto sim = StartSim(options);
    RawConnection c(sim->address());
    // All three requests go out in one send, so the server can have them well before the first
    // reply is due.
    Bytes window = kGpio5High;
    window.insert(window.end(), kReadStatus1.begin(), kReadStatus1.end());
    window.insert(window.end(), kGpioState.begin(), kGpioState.end());
    ASSERT_TRUE(c.Send(window));
    // Half of the latency: time enough for the first frame to be handled, while its reply is still
    // held back. The pin has to be checked before the first ReadFrame, which waits for that reply.
    EXPECT_TRUE(c.StaysSilent(150));
    EXPECT_TRUE(Gpio5(*sim)) << "the first frame was handled before its reply left";
    EXPECT_EQ(ReplyText(c.ReadFrame()), "GPIO5 set high");
    EXPECT_EQ(Hex(c.ReadFrame()), "FF FF 00 0D 00 0B 00 00 00 00 00 5A A5");
    EXPECT_THAT(ReplyText(c.ReadFrame(), 4), HasSubstr("\"GPIO5\":1"));
}

// A fraction of a millisecond, combined with the fault triggers that end or
// shape a connection: every reply due before the close still goes out.
TEST(SimServer, LatencyKeepsSplitAndDropAfterInOrder) {
    sim::Options options = SmallFlash();
    options.latency_ms = 0.2;
    options.split = 7;
    options.drop_after = 3;
    auto sim = StartSim(options);
    RawConnection c(sim->address());
    Bytes frames;
    // One frame more than drop_after allows. The fourth gets no reply and is not counted, so
    // frames_served shows 3.
    for (int i = 0; i < 4; ++i) frames.insert(frames.end(), kReadStatus1.begin(), kReadStatus1.end());
    ASSERT_TRUE(c.Send(frames));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Hex(c.ReadFrame()), "FF FF 00 0D 00 0B 00 00 00 00 00 5A A5") << i;
    EXPECT_TRUE(c.WaitForClose());
    EXPECT_EQ(sim->frames_served().at(CMD_READ_STATUS), 3u);
}

TEST(SimServer, RealisticTimingKeepsOtherConnectionsServed) {
    sim::Options options;
    options.flash_size = 512u << 10;  // chip erase: 1.28 s of device time
    options.realistic_timing = true;
    auto sim = StartSim(options);
    RawConnection eraser(sim->address()), other(sim->address());
    ASSERT_TRUE(eraser.Send(kChipErase));
    // Gives the server time to begin the erase, so that the request on the other connection meets
    // one in progress.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(ReplyStatus(other.Exchange(kReadStatus1)), 0);
    // Zero asks only whether something has arrived already. The erase must still be running here,
    // after the other connection got its answer.
    EXPECT_TRUE(eraser.StaysSilent(0)) << "the erase answered before its device time";
    EXPECT_EQ(ReplyStatus(eraser.ReadFrame(10000)), 0);
}

TEST(SimServer, BrokenFramesGetStatus1AndAClosedConnection) {
    // The two rows with a bad length stop after eight bytes, so the server has to refuse them on
    // the header alone: 0x0005 is 5, and 0x1001 is 4097, one over the limit. If it waited for the
    // rest of the frame, these clients would get no answer.
    struct Case {
        const char *name;
        const char *bytes;
    } cases[] = {
        {"length below 12", "FF FF 00 05 00 09 00 00"},
        {"length above 4096", "FF FF 10 01 00 07 00 00"},
        {"bad sync word", "00 FF 00 0C 00 09 00 00 00 00 5A A5"},
        {"bad sync after a good frame", "FF FF 00 0C 00 09 00 00 00 00 5A A5 12 34 00 0C"},
    };
    auto sim = StartSim(SmallFlash());
    for (const Case &c : cases) {
        RawConnection raw(sim->address());
        ASSERT_TRUE(raw.Send(FromHex(c.bytes))) << c.name;
        Bytes reply = raw.ReadFrame();
        // This row begins with a valid request. Its GPIO_STATE reply, known by the command in
        // bytes 4 and 5, comes first and must be taken off the stream before the error reply can
        // be read.
        if (std::string(c.name).find("after a good frame") != std::string::npos) {
            EXPECT_EQ(protocol::GetBe16(reply.data() + 4), CMD_GPIO_STATE) << c.name;
            reply = raw.ReadFrame();
        }
        EXPECT_EQ(ReplyStatus(reply), 1) << c.name;
        EXPECT_TRUE(raw.WaitForClose()) << c.name;
    }
    RawConnection fine(sim->address());
    EXPECT_EQ(ReplyStatus(fine.Exchange(kReadStatus1)), 0);
}

TEST(SimServer, TruncatedFramesAndRandomBytesNeverStopTheServer) {
    auto sim = StartSim(SmallFlash());
    {
        RawConnection truncated(sim->address());
        // The header announces 0x20, or 32 bytes, but only ten are sent.
        ASSERT_TRUE(truncated.Send(FromHex("FF FF 00 20 00 06 00 00 00 00")));
    }  // closed mid-frame
    // The fixed seed gives the same byte sequences on each run, so a failing round can be
    // repeated.
    std::mt19937 rng(12345);
    for (int round = 0; round < 40; ++round) {
        RawConnection c(sim->address());
        // Whole frames with a valid header and random payload, for every command code and beyond.
        for (int i = 0; i < 10; ++i) {
            // At most 299 bytes, so a frame has no more than 311 and stays below the limit of
            // 4096: it is the payload that is put to the test here, not the length check.
            Bytes payload(rng() % 300);
            for (auto &b : payload) b = static_cast<std::uint8_t>(rng());
            // The check for an empty payload comes first because the index is taken modulo the
            // size, which must not be zero.
            if (!payload.empty() && rng() % 2) payload[rng() % payload.size()] = 0;
            // Commands run from 0 to 15. The status does not matter, but a reply has to come, and
            // 12 bytes is the shortest frame there is.
            const Bytes reply = c.Exchange(protocol::MakeFrame(static_cast<std::uint16_t>(rng() % 16), 0, payload));
            ASSERT_GE(reply.size(), 12u) << "round " << round;
        }
        Bytes junk(rng() % 64);
        for (auto &b : junk) b = static_cast<std::uint8_t>(rng());
        c.Send(junk);
    }
    RawConnection fine(sim->address());
    EXPECT_EQ(ReplyStatus(fine.Exchange(kReadStatus1)), 0);
}

TEST(SimServer, EachConnectionHasItsOwnCurrentFile) {
    auto sim = StartSim(SmallFlash());
    RawConnection a(sim->address()), b(sim->address());
    // Both uploads are open at once and both write chunk 0. With one current file for the whole
    // server, the chunk from a would land in b.bin, which was created last.
    EXPECT_EQ(ReplyStatus(a.Exchange(CreateFrame(0, 4, "a.bin"))), 0);
    EXPECT_EQ(ReplyStatus(b.Exchange(CreateFrame(0, 4, "b.bin"))), 0);
    EXPECT_EQ(ReplyStatus(a.Exchange(ChunkFrame(0, Bytes{1, 1, 1, 1}))), 0);
    EXPECT_EQ(ReplyStatus(b.Exchange(ChunkFrame(0, Bytes{2, 2, 2, 2}))), 0);
    RawConnection fresh(sim->address());
    // This connection has created no file, so its chunk is refused with status 6 although two
    // uploads exist elsewhere.
    EXPECT_EQ(ReplyStatus(fresh.Exchange(ChunkFrame(0, Bytes{3}))), 6);
    sim->WithModel([](sim::DeviceModel &m) {
        ASSERT_NE(m.files().Find("a.bin"), nullptr);
        ASSERT_NE(m.files().Find("b.bin"), nullptr);
        EXPECT_EQ(m.files().Find("a.bin")->data, (Bytes{1, 1, 1, 1}));
        EXPECT_EQ(m.files().Find("b.bin")->data, (Bytes{2, 2, 2, 2}));
    });
}

TEST(SimServer, ServesManyConnectionsAtOnce) {
    auto sim = StartSim(SmallFlash());
    constexpr int kClients = 6, kFrames = 50;
    std::atomic<int> good{0};
    std::vector<std::thread> clients;
    for (int i = 0; i < kClients; ++i) {
        // i is captured by value because the loop goes on changing it. The references stay valid
        // because the threads are joined before the locals they refer to are gone.
        clients.emplace_back([&, i] {
            RawConnection c(sim->address());
            const std::string name = "f" + std::to_string(i);
            if (ReplyStatus(c.Exchange(CreateFrame(0, kFrames, name))) == 0) ++good;
            for (int n = 0; n < kFrames; ++n)
                if (ReplyStatus(c.Exchange(ChunkFrame(static_cast<std::uint16_t>(n), Bytes{std::uint8_t(i)}))) == 0)
                    ++good;
        });
    }
    for (auto &t : clients) t.join();
    // Each client makes one create and 50 chunk exchanges, so 6 * 51 = 306 must succeed.
    EXPECT_EQ(good, kClients * (kFrames + 1));
    // Creates are not part of this count: 6 * 50 = 300 chunks.
    EXPECT_EQ(sim->frames_served().at(CMD_WRITE_FILE), std::uint64_t{kClients * kFrames});
    sim->WithModel([](sim::DeviceModel &m) {
        for (int i = 0; i < kClients; ++i)
            EXPECT_EQ(m.files().Find("f" + std::to_string(i))->data, Bytes(kFrames, std::uint8_t(i)));
    });
}

TEST(SimServer, StopClosesEveryConnectionAndReturns) {
    sim::Options options = SmallFlash();
    // Not even the first frame is answered now, so Stop meets three kinds of waiting connection:
    // one that sent nothing, one without its reply, and one with six bytes of a 32-byte frame.
    options.stall_after = 0;
    auto sim = StartSim(options);
    RawConnection idle(sim->address()), stalled(sim->address()), partial(sim->address());
    ASSERT_TRUE(stalled.Send(kReadStatus1));
    ASSERT_TRUE(partial.Send(FromHex("FF FF 00 20 00 06")));
    // Lets the server take the connections and read what was sent before it is stopped.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    sim->Stop();
    EXPECT_TRUE(idle.WaitForClose(2000));
    EXPECT_TRUE(stalled.WaitForClose(2000));
    EXPECT_TRUE(partial.WaitForClose(2000));
    RawConnection after(sim->address());
    EXPECT_FALSE(after.connected());
    sim->Stop();  // twice is harmless
}

TEST(SimServer, StartOnFirstFreeAddressTakesDistinctAddresses) {
    std::string error;
    auto first = sim::StartOnFirstFreeAddress(SmallFlash(), &error);
    ASSERT_NE(first, nullptr) << error;
    // The first server is still alive and holds its address, so the second has to find another.
    auto second = sim::StartOnFirstFreeAddress(SmallFlash(), &error);
    ASSERT_NE(second, nullptr) << error;
    EXPECT_NE(first->address(), second->address());
    // rfind with position 0 can match only at the start, which makes this a prefix test.
    EXPECT_EQ(first->address().rfind("127.0.", 0), 0u);
    RawConnection c(second->address());
    EXPECT_EQ(ReplyStatus(c.Exchange(kReadStatus1)), 0);
}

}  // namespace
}  // namespace vardex::test
