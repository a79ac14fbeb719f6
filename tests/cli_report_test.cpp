// The --report line holds every fact of the run: all the programmer's
// messages, not only the last, and after an interrupt what a write had done
// so far.
#include <chrono>
#include <fstream>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli_harness.h"
#include "support/sim_fixture.h"

namespace vardex::test {
namespace {

constexpr std::uint16_t kErase = 1, kWriteFile = 7;

std::uint64_t Served(sim::Server &sim, std::uint16_t command) {
    auto served = sim.frames_served();
    auto it = served.find(command);
    return it == served.end() ? 0 : it->second;
}

TEST(CliReport, EveryMessageOfTheRunIsInItsLine) {
    sim::Options options;
    options.flash_size = 1u << 20;
    auto sim = StartSim(options);
    TempDirectory dir;
    std::ofstream(dir / "chip.layout") << "0:0fff boot\n8000:ffff data\n";
    ToolRun run = RunTool(dir.path(), {"--ip", sim->address(), "--report", "runs.jsonl", "erase", "--layout",
                                       "chip.layout", "--region", "boot", "--region", "data"});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    auto lines = ReadJsonLines(dir / "runs.jsonl");
    ASSERT_EQ(lines.size(), 1u);
    const Json::Value &messages = lines[0]["messages"];
    ASSERT_EQ(messages.size(), 2u) << lines[0];
    EXPECT_NE(messages[0], messages[1]);
    EXPECT_EQ(lines[0]["message"], messages[1]);
}

// Interrupted while it programs: the line says the sectors it erased, and a
// number (not null) for those programmed.
TEST(CliReport, AnInterruptedWriteSaysWhatItHadDone) {
    sim::Options options;
    options.flash_size = 1u << 20;
    options.delay_ms = 5;  // the upload takes a second or so
    auto sim = StartSim(options);
    sim->WithModel([](sim::DeviceModel &m) {  // old data: the new image needs every sector erased
        std::string error;
        const std::vector<std::uint8_t> old = PatternBytes(256 * 1024, 3);
        m.flash().Program(0, old.data(), old.size(), &error);
    });
    TempDirectory dir;
    WriteBytes(dir / "app.bin", PatternBytes(256 * 1024, 4));
    ChildProcess tool({VARDEX_CLI_BINARY, "--ip", sim->address(), "--report", "runs.jsonl", "write", "app.bin"},
                      ToolOptions(dir.path()));
    // Past the erase: the image's upload has begun.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::uint64_t uploaded_at_erase = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        if (Served(*sim, kErase) > 0 && uploaded_at_erase == 0) uploaded_at_erase = Served(*sim, kWriteFile) + 1;
        if (uploaded_at_erase && Served(*sim, kWriteFile) > uploaded_at_erase + 4) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_GT(uploaded_at_erase, 0u) << "no erase came";
    tool.Stop(StopRequest::kInterrupt);
    EXPECT_EQ(tool.Wait(std::chrono::seconds(30)), 130) << tool.Out() << tool.Err();
    auto lines = ReadJsonLines(dir / "runs.jsonl");
    ASSERT_EQ(lines.size(), 1u) << tool.Out();
    EXPECT_EQ(lines[0]["result"], "interrupted");
    EXPECT_EQ(lines[0]["sectors_erased"].asUInt64(), 64u) << lines[0];
    EXPECT_TRUE(lines[0]["sectors_programmed"].isUInt64()) << lines[0];
}

}  // namespace
}  // namespace vardex::test
