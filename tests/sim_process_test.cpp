// The vardex-sim program: its command line, its stop on a signal, and a flash
// file that keeps every acknowledged change across a SIGKILL.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "protocol/frame.h"
#include "support/scratch_directory.h"
#include "support/scripted_programmer.h"
#include "support/sim_fixture.h"

namespace vardex::test {
namespace {

namespace fs = std::filesystem;
namespace protocol = vardex::protocol;
using Bytes = std::vector<std::uint8_t>;
using ::testing::HasSubstr;
using ::testing::Not;

// vardex-sim as a child process with stdout and stderr in output_path; killed
// with SIGKILL when still running at destruction.
class SimProcess {
public:
    SimProcess(std::vector<std::string> args, const std::string &output_path) {
        args.insert(args.begin(), VARDEX_SIM_BINARY);
        pid_ = ::fork();
        if (pid_ == 0) {
            const int out = ::open(output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(out, 1);
            ::dup2(out, 2);
            std::vector<char *> argv;
            for (std::string &a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
    }
    ~SimProcess() {
        if (pid_ > 0 && !waited_) {
            ::kill(pid_, SIGKILL);
            Wait();
        }
    }
    void Signal(int signal) { ::kill(pid_, signal); }
    // Exit status, or -(signal number); -1000 when it did not end within 10 s.
    int Wait() {
        for (int i = 0; i < 1000; ++i) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                waited_ = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1000;
    }

private:
    pid_t pid_ = -1;
    bool waited_ = false;
};

// A connection once the child listens; not connected after 10 s.
std::unique_ptr<RawConnection> ConnectWhenUp(const std::string &address) {
    for (int i = 0; i < 500; ++i) {
        auto c = std::make_unique<RawConnection>(address);
        if (c->connected()) return c;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::make_unique<RawConnection>(address);
}

std::string ReadText(const std::string &path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

const auto kReadStatus1 = FromHex("FF FF 00 10 00 0B 00 00 00 00 00 01 00 00 5A A5");

TEST(SimProcess, FlashFileKeepsAcknowledgedDataAcrossSigkill) {
    TempDirectory dir;
    const std::string address = UnusedLoopbackAddress();
    const std::vector<std::string> args = {"--listen", address, "--flash-size", "64K", "--flash-file", dir / "flash.bin"};
    Bytes image(3000);
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 13 + 1);
    {
        SimProcess sim(args, dir / "first.log");
        auto c = ConnectWhenUp(address);
        ASSERT_TRUE(c->connected()) << ReadText(dir / "first.log");
        ASSERT_EQ(ReplyStatus(c->Exchange(CreateFrame(0x4000, 3000, "img.bin"))), 0);
        for (std::uint16_t n = 0; n * 1024 < 3000; ++n) {
            const Bytes chunk(image.begin() + n * 1024, image.begin() + std::min<int>(3000, (n + 1) * 1024));
            ASSERT_EQ(ReplyStatus(c->Exchange(ChunkFrame(n, chunk))), 0);
        }
        ASSERT_EQ(ReplyStatus(c->Exchange(FromHex("FF FF 00 0C 00 02 00 00 00 00 5A A5"))), 0);  // WRITE
        sim.Signal(SIGKILL);
        EXPECT_EQ(sim.Wait(), -SIGKILL);
    }
    SimProcess again(args, dir / "second.log");
    auto c = ConnectWhenUp(address);
    ASSERT_TRUE(c->connected()) << ReadText(dir / "second.log");
    // READ "rb" 0x4000 + 3000 (little-endian), then fetch it.
    ASSERT_EQ(ReplyStatus(c->Exchange(FromHex("FF FF 00 18 00 03 00 00 72 62 00 00 00 40 00 00 B8 0B 00 00 00 00 5A A5"))),
              0);
    Bytes back;
    for (std::uint16_t n = 0; n < 3; ++n) {
        Bytes payload = {static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n), 0x04, 0x00, 'r', 'b'};
        const Bytes reply = c->Exchange(protocol::MakeFrame(CMD_READ_FILE, 0, payload));
        ASSERT_EQ(ReplyStatus(reply), 0);
        const Bytes data = ReplyPayload(reply);
        back.insert(back.end(), data.begin() + 2, data.end());
    }
    EXPECT_EQ(back, image);
}

TEST(SimProcess, SigtermStopsCleanlyWithFramesServedPerCommand) {
    TempDirectory dir;
    const std::string address = UnusedLoopbackAddress();
    SimProcess sim({"--listen", address, "--flash-size", "65536"}, dir / "out.log");
    {
        auto c = ConnectWhenUp(address);
        ASSERT_TRUE(c->connected()) << ReadText(dir / "out.log");
        for (int i = 0; i < 3; ++i) ASSERT_EQ(ReplyStatus(c->Exchange(kReadStatus1)), 0);
        ASSERT_EQ(ReplyStatus(c->Exchange(FromHex("FF FF 00 0F 00 05 00 00 05 01 01 00 00 5A A5"))), 0);
        // stays open while the programmer stops
        sim.Signal(SIGTERM);
        EXPECT_EQ(sim.Wait(), 0);
    }
    const std::string out = ReadText(dir / "out.log");
    EXPECT_THAT(out, HasSubstr("CMD_READ_STATUS   3"));
    EXPECT_THAT(out, HasSubstr("CMD_GPIO          1"));
    EXPECT_THAT(out, HasSubstr("CMD_ERASE         0"));
}

TEST(SimProcess, CommandLineFaultOptionsReachTheServer) {
    TempDirectory dir;
    const std::string address = UnusedLoopbackAddress();
    SimProcess sim({"--listen", address, "--status-at", "1=7", "--status-at", "2=3", "--drop-after", "3",
                    "--latency-ms", "200.5"},
                   dir / "out.log");
    auto c = ConnectWhenUp(address);
    ASSERT_TRUE(c->connected()) << ReadText(dir / "out.log");
    ASSERT_TRUE(c->Send(kReadStatus1));
    EXPECT_TRUE(c->StaysSilent(100)) << "the link's delay holds the reply";
    EXPECT_EQ(ReplyStatus(c->ReadFrame()), 7);
    EXPECT_EQ(ReplyStatus(c->Exchange(kReadStatus1)), 3);
    EXPECT_EQ(ReplyStatus(c->Exchange(kReadStatus1)), 0);
    EXPECT_TRUE(c->WaitForClose());
    sim.Signal(SIGINT);
    EXPECT_EQ(sim.Wait(), 0);
}

TEST(SimProcess, HelpExplainsEveryOptionAndBadValuesAreRefused) {
    TempDirectory dir;
    {
        SimProcess help({"--help"}, dir / "help.log");
        EXPECT_EQ(help.Wait(), 0);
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
        if (args[0] != "--listen") run.insert(run.end(), {"--listen", UnusedLoopbackAddress()});
        SimProcess sim(run, dir / "bad.log");
        EXPECT_EQ(sim.Wait(), status) << args[0] << ": " << ReadText(dir / "bad.log");
    }
}

TEST(SimProcess, ManPageComesFromTheSameOptions) {
    TempDirectory dir;
    {
        SimProcess man({"--man"}, dir / "man.log");
        EXPECT_EQ(man.Wait(), 0);
    }
    const std::string page = ReadText(dir / "man.log");
    EXPECT_EQ(page.rfind(".TH VARDEX\\-SIM 1 ", 0), 0u) << page;
    for (const char *text : {"\\fB\\-\\-latency\\-ms\\fR \\fIN\\fR\n", ".SH EXIT STATUS\n", "\\fBvardex\\fR(1)"})
        EXPECT_THAT(page, HasSubstr(text));
    EXPECT_THAT(page, Not(HasSubstr("\\-\\-man")));
}

}  // namespace
}  // namespace vardex::test
