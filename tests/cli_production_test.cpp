// Production runs: one command on many programmers at once, each its own
// vardex-sim process (or simulated programmer here), with a summary table,
// the run report, and programmers that stall or refuse.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli_harness.h"
#include "common/sha256.h"
#include "support/sim_fixture.h"

namespace vardex::test {
namespace {

using ::testing::HasSubstr;

// Builds the comma-separated form that --ip and the targets file accept; an empty list gives an
// empty string.
std::string Join(const std::vector<std::string> &addresses) {
    std::string text;
    for (const std::string &a : addresses) text += (text.empty() ? "" : ",") + a;
    return text;
}

// Six programmers work normally, one refuses and one goes silent, and the good ones must finish
// regardless of the other two.
TEST(CliProduction, EightProgrammersOneStalledOneRefusing) {
    std::vector<std::unique_ptr<SimProcess>> sims;
    for (int i = 0; i < 6; ++i) sims.push_back(std::make_unique<SimProcess>(std::vector<std::string>{"--flash-size", "1M"}));
    // Frame 3 of a region write creates the image file; frame 3 on is never answered.
    sims.push_back(std::make_unique<SimProcess>(std::vector<std::string>{"--flash-size", "1M", "--status-at", "3=6"}));
    // This one answers two frames and then nothing, so it ends in a timeout, while the one before
    // it answers its third frame with status 6 and ends as refused.
    sims.push_back(std::make_unique<SimProcess>(std::vector<std::string>{"--flash-size", "1M", "--stall-after", "2"}));
    std::vector<std::string> addresses;
    for (auto &sim : sims) addresses.push_back(sim->address());
    // The indexes follow the order in which the simulators were added above, so keep the two in
    // step.
    const std::string refusing = addresses[6], stalled = addresses[7];

    TempDirectory dir;
    const std::vector<std::uint8_t> image = PatternBytes(64 * 1024, 21);
    WriteBytes(dir / "app.bin", image);
    std::ofstream(dir / "bench.txt") << "# the bench\n" << Join(addresses) << "\n";
    auto started = std::chrono::steady_clock::now();
    ToolRun run = RunTool(dir.path(), {"--targets", "bench.txt", "--timeout", "3", "--report", "runs.jsonl", "write",
                                       "app.bin", "--start", "0", "--no-diff", "--verify=sample"});
    // The silent programmer costs at least its 3 second timeout; the limit checks that it does not
    // hold up the whole run much longer.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
    // One failure is enough for exit status 1, even though six programmers succeeded.
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_THAT(run.out, HasSubstr("target           result"));
    EXPECT_THAT(run.out, HasSubstr("6 of 8 programmers ok, 2 failed"));
    EXPECT_THAT(run.out, HasSubstr(refusing + ": write refused (status 6"));
    EXPECT_THAT(run.out, HasSubstr(stalled + ": write timed out"));

    auto report = ReadJsonLines(dir / "runs.jsonl");
    ASSERT_EQ(report.size(), 8u) << run.out;
    const std::string digest = tools::Sha256Hex(image.data(), image.size());
    std::map<std::string, Json::Value> by_address;
    // Keyed by address, so the checks do not depend on the order in which the programmers finished
    // and wrote their lines.
    for (const Json::Value &line : report) by_address[line["address"].asString()] = line;
    for (int i = 0; i < 6; ++i) {
        const Json::Value &line = by_address[addresses[static_cast<std::size_t>(i)]];
        EXPECT_EQ(line["result"], "ok") << addresses[static_cast<std::size_t>(i)];
        EXPECT_EQ(line["status"], 0);
        EXPECT_EQ(line["command"], "write");
        EXPECT_EQ(line["image_size"].asUInt64(), image.size());
        EXPECT_EQ(line["image_sha256"], digest);
        EXPECT_TRUE(line["time"].isString());
        EXPECT_GE(line["seconds"].asDouble(), 0.0);
    }
    EXPECT_EQ(by_address[refusing]["result"], "refused");
    EXPECT_EQ(by_address[refusing]["status"], 6);
    EXPECT_EQ(by_address[stalled]["result"], "timed out");
    // No answer came, so there is no status to report; null keeps this apart from 0, which means
    // success.
    EXPECT_TRUE(by_address[stalled]["status"].isNull());

    for (int i = 0; i < 6; ++i) {
        // Stopping the simulator yields its count of commands served, so this has to come after
        // the run.
        auto served = sims[static_cast<std::size_t>(i)]->StopAndCount();
        EXPECT_EQ(served["CMD_WRITE"], 1u) << addresses[static_cast<std::size_t>(i)];
        EXPECT_EQ(served["CMD_VERIFY"], 1u) << addresses[static_cast<std::size_t>(i)];
    }
    // The refusal came while the image file was being created, before any write command was sent.
    EXPECT_EQ(sims[6]->StopAndCount()["CMD_WRITE"], 0u);
}

TEST(CliProduction, ReadGivesEachProgrammerItsOwnFile) {
    std::vector<std::unique_ptr<SimProcess>> sims;
    std::vector<std::string> addresses;
    TempDirectory dir;
    for (std::uint32_t i = 0; i < 3; ++i) {
        sims.push_back(std::make_unique<SimProcess>(std::vector<std::string>{"--flash-size", "1M"}));
        addresses.push_back(sims.back()->address());
        // The same file is overwritten with a new pattern each round, so every simulator ends up
        // with its own contents and a mixed-up dump would be noticed.
        WriteBytes(dir / "own.bin", PatternBytes(32 * 1024, 30 + i));
        ToolRun write = RunTool(dir.path(), {"--ip", addresses.back(), "write", "own.bin"});
        ASSERT_EQ(write.status, 0) << write.out << write.err;
    }
    // With several targets, each dump is named after the given file plus a dot and the
    // programmer's address.
    ToolRun run = RunTool(dir.path(), {"--ip", Join(addresses), "--json", "read", "dump.bin", "--length", "32K"});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(run.JsonLines().size(), 3u);
    for (std::uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(ReadBytes(dir / ("dump.bin." + addresses[i])), PatternBytes(32 * 1024, 30 + i)) << addresses[i];
    }
    // The bare name must not appear, since three programmers would be writing over each other in
    // it.
    EXPECT_FALSE(std::filesystem::exists(dir / "dump.bin"));
}

// Each programmer holds a different old image, so --auto sends each its own
// runs of sectors at the same time; the layout files they need differ.
TEST(CliProduction, AutoWriteWithDifferentChangesOnEachProgrammer) {
    constexpr std::uint64_t kFlash = 1u << 20, kImage = 128 * 1024;
    const std::vector<std::uint8_t> image = PatternBytes(kImage, 40);
    std::vector<std::unique_ptr<sim::Server>> sims;
    std::vector<std::string> addresses;
    for (std::uint64_t i = 0; i < 4; ++i) {
        sim::Options options;
        options.flash_size = kFlash;
        options.delay_ms = 1;  // lets the runs of different programmers overlap
        sims.push_back(StartSim(options));
        addresses.push_back(sims.back()->address());
        std::vector<std::uint8_t> old = image;
        // The image has 32 sectors. Simulator 0 differs in sectors 0, 3, 6 and so on to 30,
        // simulator 3 in 3, 9, 15, 21 and 27, so the runs differ in place and number. Flipping all
        // bits of one byte guarantees a difference in that sector.
        for (std::uint64_t s = i; s < kImage / 4096; s += 3 + i) old[s * 4096 + 7] ^= 0xFF;
        sims.back()->WithModel([&](sim::DeviceModel &m) {
            std::string error;
            // Erasing comes first because programming flash can only clear bits.
            m.flash().Erase(0, kFlash, &error);
            m.flash().Program(0, old.data(), old.size(), &error);
        });
    }
    TempDirectory dir;
    WriteBytes(dir / "app.bin", image);
    ToolRun run = RunTool(dir.path(), {"--ip", Join(addresses), "--json", "write", "app.bin", "--auto"});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    for (auto &sim : sims) {
        // These simulators live in the test process, so their memory is compared directly and not
        // read back through the tool. Only the length of the image is compared.
        bool same = sim->WithModel([&](sim::DeviceModel &m) { return std::equal(image.begin(), image.end(), m.flash().data()); });
        EXPECT_TRUE(same) << sim->address();
    }
}

}  // namespace
}  // namespace vardex::test
