// The vardex-sim program: its command line, its stop on a signal, and a flash
// file that keeps every acknowledged change across a SIGKILL.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "protocol/frame.h"
#include "support/scratch_directory.h"
#include "support/scripted_programmer.h"
#include "process/child_process.h"
#include "support/sim_fixture.h"

namespace vardex::test {
namespace {

namespace fs = std::filesystem;
namespace protocol = vardex::protocol;
using Bytes = std::vector<std::uint8_t>;
using ::testing::HasSubstr;
using ::testing::Not;

// vardex-sim with `args`.
std::vector<std::string> Sim(std::vector<std::string> args) {
    // The program path has to come first, because the child is started from this one list. `args`
    // is a copy, so the caller's list stays as it was.
    args.insert(args.begin(), VARDEX_SIM_BINARY);
    return args;
}

// Its stdout and stderr in `log`.
ChildOptions LogTo(const std::string &log) { return {"", {}, log}; }

// The limit given to each wait for a child to end. It is far longer than a normal stop takes, so a
// loaded machine does not fail the tests.
constexpr std::chrono::seconds kEndsWithin(10);

// A connection once the child listens; not connected after 10 s.
std::unique_ptr<RawConnection> ConnectWhenUp(const std::string &address) {
    // 500 attempts with 20 ms between them give the child about 10 s to begin listening. A new
    // connection object is made for each attempt.
    for (int i = 0; i < 500; ++i) {
        auto c = std::make_unique<RawConnection>(address);
        if (c->connected()) return c;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The result is not null even on failure, so callers check connected() and can print the
    // child's log with the message.
    return std::make_unique<RawConnection>(address);
}

// A file that cannot be opened gives an empty string. While the child is still running, the text
// is whatever it has written so far.
std::string ReadText(const std::string &path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Reads one status register. The request changes nothing in the device, so it can be repeated
// freely to get a reply.
const auto kReadStatus1 = FromHex("FF FF 00 10 00 0B 00 00 00 00 00 01 00 00 5A A5");

TEST(SimProcess, FlashFileKeepsAcknowledgedDataAcrossSigkill) {
    TempDirectory dir;
    const std::string address = UnusedLoopbackAddress();
    // Both runs use these same arguments, so the second process opens the flash file that the
    // first one left behind.
    const std::vector<std::string> args = {"--listen", address, "--flash-size", "64K", "--flash-file", dir / "flash.bin"};
    Bytes image(3000);
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 13 + 1);
    {
        // The inner scope ends the first child and its connection before the second child takes
        // the same address.
        ChildProcess sim(Sim(args), LogTo(dir / "first.log"));
        auto c = ConnectWhenUp(address);
        ASSERT_TRUE(c->connected()) << ReadText(dir / "first.log");
        ASSERT_EQ(ReplyStatus(c->Exchange(CreateFrame(0x4000, 3000, "img.bin"))), 0);
        // 3000 bytes make chunks of 1024, 1024 and 952; std::min cuts the last one at the end of
        // the image.
        for (std::uint16_t n = 0; n * 1024 < 3000; ++n) {
            const Bytes chunk(image.begin() + n * 1024, image.begin() + std::min<int>(3000, (n + 1) * 1024));
            ASSERT_EQ(ReplyStatus(c->Exchange(ChunkFrame(n, chunk))), 0);
        }
        ASSERT_EQ(ReplyStatus(c->Exchange(FromHex("FF FF 00 0C 00 02 00 00 00 00 5A A5"))), 0);  // WRITE
        // SIGKILL cannot be caught, so no shutdown code gets to save anything. Whatever the second
        // run finds must have reached the file before the WRITE was acknowledged.
        sim.Stop(StopRequest::kKill);
        // Death by a signal is reported as the negative signal number, which tells it apart from
        // an ordinary exit status.
        EXPECT_EQ(sim.Wait(kEndsWithin), -SIGKILL);
    }
    ChildProcess again(Sim(args), LogTo(dir / "second.log"));
    auto c = ConnectWhenUp(address);
    ASSERT_TRUE(c->connected()) << ReadText(dir / "second.log");
    // READ "rb" 0x4000 + 3000 (little-endian), then fetch it.
    ASSERT_EQ(ReplyStatus(c->Exchange(FromHex("FF FF 00 18 00 03 00 00 72 62 00 00 00 40 00 00 B8 0B 00 00 00 00 5A A5"))),
              0);
    Bytes back;
    for (std::uint16_t n = 0; n < 3; ++n) {
        // Built by hand: the big-endian chunk index, 04 00 for 1024, then the name.
        Bytes payload = {static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n), 0x04, 0x00, 'r', 'b'};
        const Bytes reply = c->Exchange(protocol::MakeFrame(CMD_READ_FILE, 0, payload));
        ASSERT_EQ(ReplyStatus(reply), 0);
        const Bytes data = ReplyPayload(reply);
        // The first two payload bytes are the chunk's byte count and not part of the data.
        back.insert(back.end(), data.begin() + 2, data.end());
    }
    EXPECT_EQ(back, image);
}

TEST(SimProcess, SigtermStopsCleanlyWithFramesServedPerCommand) {
    TempDirectory dir;
    const std::string address = UnusedLoopbackAddress();
    ChildProcess sim(Sim({"--listen", address, "--flash-size", "65536"}), LogTo(dir / "out.log"));
    {
        auto c = ConnectWhenUp(address);
        ASSERT_TRUE(c->connected()) << ReadText(dir / "out.log");
        // Three status reads and one GPIO request are the numbers expected in the log below.
        for (int i = 0; i < 3; ++i) ASSERT_EQ(ReplyStatus(c->Exchange(kReadStatus1)), 0);
        ASSERT_EQ(ReplyStatus(c->Exchange(FromHex("FF FF 00 0F 00 05 00 00 05 01 01 00 00 5A A5"))), 0);
        // stays open while the programmer stops
        sim.Stop(StopRequest::kTerminate);
        EXPECT_EQ(sim.Wait(kEndsWithin), 0);
    }
    // Read after Wait has returned, when the child can write no more. Commands that were not used
    // are listed with 0, and names are padded to 18 columns, so a change of that width breaks
    // these checks.
    const std::string out = ReadText(dir / "out.log");
    EXPECT_THAT(out, HasSubstr("CMD_READ_STATUS   3"));
    EXPECT_THAT(out, HasSubstr("CMD_GPIO          1"));
    EXPECT_THAT(out, HasSubstr("CMD_ERASE         0"));
}

TEST(SimProcess, CommandLineFaultOptionsReachTheServer) {
    TempDirectory dir;
    const std::string address = UnusedLoopbackAddress();
    // The first reply is forced to 7 and the second to 3, the third is left normal, and the
    // connection closes after it.
    ChildProcess sim(Sim({"--listen", address, "--status-at", "1=7", "--status-at", "2=3", "--drop-after", "3",
                          "--latency-ms", "200.5"}),
                     LogTo(dir / "out.log"));
    auto c = ConnectWhenUp(address);
    ASSERT_TRUE(c->connected()) << ReadText(dir / "out.log");
    // Send and ReadFrame are used apart, as the silence has to be observed between them. 100 ms is
    // about half the configured 200.5 ms, which leaves room for a slow machine.
    ASSERT_TRUE(c->Send(kReadStatus1));
    EXPECT_TRUE(c->StaysSilent(100)) << "the link's delay holds the reply";
    EXPECT_EQ(ReplyStatus(c->ReadFrame()), 7);
    EXPECT_EQ(ReplyStatus(c->Exchange(kReadStatus1)), 3);
    EXPECT_EQ(ReplyStatus(c->Exchange(kReadStatus1)), 0);
    EXPECT_TRUE(c->WaitForClose());
    // An interrupt has to end the program as cleanly as SIGTERM does, with exit status 0.
    sim.Stop(StopRequest::kInterrupt);
    EXPECT_EQ(sim.Wait(kEndsWithin), 0);
}

TEST(SimProcess, HelpExplainsEveryOptionAndBadValuesAreRefused) {
    TempDirectory dir;
    {
        ChildProcess help(Sim({"--help"}), LogTo(dir / "help.log"));
        EXPECT_EQ(help.Wait(kEndsWithin), 0);
    }
    const std::string text = ReadText(dir / "help.log");
    for (const char *option : {"--listen", "--port", "--flash-size", "--flash-file", "--store", "--split",
                               "--drop-after", "--stall-after", "--status-at", "--delay-ms", "--latency-ms", "--timing"})
        EXPECT_THAT(text, HasSubstr(option));
    // 2: the command line is wrong; 1: it parses, but the programmer cannot start with it.
    const std::vector<std::pair<std::vector<std::string>, int>> refused = {
        {{"--flash-size", "5000"}, 1}, {{"--flash-size", "1G"}, 2},   {{"--status-at", "0=1"}, 2},
        {{"--timing", "fast"}, 2},     {{"--split", "0"}, 2},         {{"--listen", "example"}, 1},
        {{"--latency-ms", "-0.5"}, 2}, {{"--latency-ms", "fast"}, 2}, {{"--no-such-option"}, 2},
    };
    for (const auto &[args, status] : refused) {
        std::vector<std::string> run = args;
        // The other cases get an unused address, so that a clash over a port cannot be the reason
        // for the failure. The --listen case brings its own bad address.
        if (args[0] != "--listen") run.insert(run.end(), {"--listen", UnusedLoopbackAddress()});
        ChildProcess sim(Sim(run), LogTo(dir / "bad.log"));
        EXPECT_EQ(sim.Wait(kEndsWithin), status) << args[0] << ": " << ReadText(dir / "bad.log");
    }
}

TEST(SimProcess, ManPageComesFromTheSameOptions) {
    TempDirectory dir;
    {
        ChildProcess man(Sim({"--man"}), LogTo(dir / "man.log"));
        EXPECT_EQ(man.Wait(kEndsWithin), 0);
    }
    const std::string page = ReadText(dir / "man.log");
    // rfind with position 0 can match only at the start, so this checks that the page begins with
    // its title line.
    EXPECT_EQ(page.rfind(".TH VARDEX\\-SIM 1 ", 0), 0u) << page;
    // Man page source writes a hyphen as \-, and each backslash is doubled again in the C++
    // string.
    for (const char *text : {"\\fB\\-\\-latency\\-ms\\fR \\fIN\\fR\n", ".SH EXIT STATUS\n", "\\fBvardex\\fR(1)"})
        EXPECT_THAT(page, HasSubstr(text));
    // The --man option itself is left out of the page.
    EXPECT_THAT(page, Not(HasSubstr("\\-\\-man")));
}

}  // namespace
}  // namespace vardex::test
