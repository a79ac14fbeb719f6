// A `vardex write` killed (SIGKILL) at points between its erase and the end
// of its verify loses no byte outside the image: the bytes its erase would
// lose were saved in the tool's state directory first, `read` says they wait,
// and the next `write` puts them back and says so.
#include <signal.h>

#include <chrono>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli_harness.h"
#include "support/sim_fixture.h"

namespace vardex::test {
namespace {

using ::testing::HasSubstr;

constexpr std::uint64_t kFlashSize = 256 * 1024;
constexpr std::uint16_t kErase = 1, kWrite = 2, kCreateFile = 6;
// Unaligned: its first and last sectors hold bytes outside it.
constexpr std::uint64_t kStart = 0x3100, kLength = 0x2E00;

std::uint64_t Served(const sim::Server &sim, std::uint16_t command) {
    auto served = sim.frames_served();
    auto it = served.find(command);
    return it == served.end() ? 0 : it->second;
}

TEST(CliInterruptedWrite, AKilledWriteLosesNothingOnceRunAgain) {
    struct KillPoint {
        const char *name;
        std::uint16_t command;
        std::uint64_t served;  // kill once the programmer has served this many
    } points[] = {
        {"after the erase", kErase, 1},
        {"while the image goes up", kCreateFile, 2},
        {"after programming, before the verify ends", kWrite, 1},
    };
    for (const KillPoint &point : points) {
        SCOPED_TRACE(point.name);
        sim::Options options;
        options.flash_size = kFlashSize;
        options.delay_ms = 5;  // slow enough to be caught between frames
        auto sim = StartSim(options);
        const std::vector<std::uint8_t> before = PatternBytes(kFlashSize, 51);
        sim->WithModel([&](sim::DeviceModel &m) {
            std::string error;
            m.flash().Erase(0, kFlashSize, &error);
            m.flash().Program(0, before.data(), before.size(), &error);
        });
        const std::vector<std::uint8_t> image = PatternBytes(kLength, 52);
        TempDirectory dir;
        WriteBytes(dir / "app.bin", image);
        const std::vector<std::string> write = {"--ip", sim->address(), "write", "app.bin", "--start",
                                                std::to_string(kStart)};

        std::vector<std::string> argv = {VARDEX_CLI_BINARY};
        argv.insert(argv.end(), write.begin(), write.end());
        ChildProcess tool(argv, ToolOptions(dir.path()));
        ASSERT_TRUE(tool.started());
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (Served(*sim, point.command) < point.served && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_TRUE(tool.Running()) << "the tool finished before it was killed:\n" << tool.Out();
        tool.Stop(StopRequest::kKill);
        EXPECT_EQ(tool.Wait(std::chrono::seconds(10)), -SIGKILL);

        ToolRun read = RunTool(dir.path(), {"--ip", sim->address(), "read", "back.bin", "--length", "0x1000"});
        EXPECT_EQ(read.status, 0) << read.out << read.err;
        EXPECT_THAT(read.out, HasSubstr("bytes saved before an interrupted write wait in"));

        ToolRun again = RunTool(dir.path(), write);
        ASSERT_EQ(again.status, 0) << again.out << again.err;
        if (point.command != kWrite) {
            EXPECT_THAT(again.out, HasSubstr("put back"));
        }

        std::vector<std::uint8_t> expected = before;
        std::copy(image.begin(), image.end(), expected.begin() + kStart);
        const bool same = sim->WithModel(
            [&](sim::DeviceModel &m) { return std::equal(expected.begin(), expected.end(), m.flash().data()); });
        EXPECT_TRUE(same) << "every byte outside the image is back";
        ToolRun clean = RunTool(dir.path(), {"--ip", sim->address(), "read", "back.bin", "--length", "0x1000"});
        EXPECT_THAT(clean.out, ::testing::Not(HasSubstr("interrupted write")));
    }
}

}  // namespace
}  // namespace vardex::test
