// `write --auto`: only the 4 KiB sectors that differ are erased and
// programmed, counted in the erase and write frames the programmer served,
// and the bytes around an unaligned region survive.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli_harness.h"
#include "support/sim_fixture.h"

namespace vardex::test {
namespace {

constexpr std::uint64_t kFlashSize = 1u << 20;
constexpr std::uint16_t kErase = 1, kWrite = 2;

// A command that was not served has no entry in the map and counts as 0, which is what the
// unchanged case compares with.
std::uint64_t Served(const sim::Server &sim, std::uint16_t command) {
    auto served = sim.frames_served();
    auto it = served.find(command);
    return it == served.end() ? 0 : it->second;
}

TEST(CliAutoWrite, TouchesOnlyTheChangedSectors) {
    struct Case {
        const char *name;
        std::uint64_t start;
        std::uint64_t size;
        std::vector<std::uint64_t> changes;  // offsets into the image
        std::uint64_t changed_sectors;
        // Changed sectors that touch form one run, and a run costs one erase and one write frame.
        // Offsets count from the image, sectors from the flash: in "three adjacent" they land at
        // 0x13fff, 0x14000 and 0x15800, so sectors 0x13000, 0x14000 and 0x15000 make one run. In
        // the unaligned case 0x1800 and 0x37ff lie in sectors 0x1000 and 0x3000, with 0x2000
        // unchanged between them: two runs.
        std::uint64_t runs;
    } cases[] = {
        {"unchanged", 0, 64 * 1024, {}, 0, 0},
        {"one byte", 0, 64 * 1024, {0x5123}, 1, 1},
        {"two apart", 0, 64 * 1024, {0x1000, 0x9fff}, 2, 2},
        {"three adjacent", 0x10000, 64 * 1024, {0x3fff, 0x4000, 0x5800}, 3, 1},
        {"unaligned region, edge sectors", 0x1800, 0x2000, {0, 0x1fff}, 2, 2},
    };
    for (const Case &c : cases) {
        sim::Options options;
        options.flash_size = kFlashSize;
        // A new simulator for each case starts the frame counts at zero. Filling its flash through
        // the model adds no erase or write frames to them.
        auto sim = StartSim(options);
        const std::vector<std::uint8_t> before = PatternBytes(kFlashSize, 11);
        sim->WithModel([&](sim::DeviceModel &m) {
            std::string error;
            m.flash().Erase(0, kFlashSize, &error);
            m.flash().Program(0, before.data(), before.size(), &error);
        });
        std::vector<std::uint8_t> image(before.begin() + static_cast<long>(c.start),
                                        before.begin() + static_cast<long>(c.start + c.size));
        // XOR with a nonzero value cannot leave a byte as it was, so each listed offset is a real
        // difference.
        for (std::uint64_t at : c.changes) image[at] ^= 0x5A;
        TempDirectory dir;
        WriteBytes(dir / "app.bin", image);

        ToolRun run = RunTool(dir.path(), {"--ip", sim->address(), "--json", "write", "app.bin", "--auto", "--start",
                                           std::to_string(c.start)});
        ASSERT_EQ(run.status, 0) << c.name << "\n" << run.out << run.err;
        auto lines = run.JsonLines();
        ASSERT_EQ(lines.size(), 1u) << c.name;
        EXPECT_EQ(lines[0]["changed_sectors"].asUInt64(), c.changed_sectors) << c.name;
        EXPECT_EQ(lines[0]["runs"].size(), c.runs) << c.name;
        EXPECT_EQ(Served(*sim, kErase), c.runs) << c.name;
        EXPECT_EQ(Served(*sim, kWrite), c.runs) << c.name;

        // The whole flash is compared, not just the image. In the unaligned case 0x1000-0x17ff and
        // 0x3800-0x3fff share sectors with changed bytes, so the tool has to put them back after
        // the erase.
        std::vector<std::uint8_t> expected = before;
        std::copy(image.begin(), image.end(), expected.begin() + static_cast<long>(c.start));
        bool same = sim->WithModel([&](sim::DeviceModel &m) {
            return std::equal(expected.begin(), expected.end(), m.flash().data());
        });
        EXPECT_TRUE(same) << c.name << ": the flash must hold the image and keep every other byte";
    }
}

TEST(CliAutoWrite, StopsAtARefusedStep) {
    sim::Options options;
    options.flash_size = kFlashSize;
    // Frames of the connection: 1 asks for the read-back, 2..66 fetch it (64
    // chunks and the empty one that ends it), 67 erases the one run.
    options.status_at[67] = 2;
    auto sim = StartSim(options);
    sim->WithModel([](sim::DeviceModel &m) {  // old data: the new image needs an erase
        std::string error;
        // Seed 13 here against 12 for the image makes the contents differ; equal contents would
        // leave nothing to erase at frame 67.
        const std::vector<std::uint8_t> old = PatternBytes(64 * 1024, 13);
        m.flash().Program(0, old.data(), old.size(), &error);
    });
    TempDirectory dir;
    WriteBytes(dir / "app.bin", PatternBytes(64 * 1024, 12));
    ToolRun run = RunTool(dir.path(), {"--ip", sim->address(), "write", "app.bin", "--auto"});
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_THAT(run.out, ::testing::HasSubstr("erasing 65536 bytes at 0x00000000 failed"));
    // The refused erase must end the command: programming over old data would leave a mix of both.
    EXPECT_EQ(Served(*sim, kWrite), 0u);
}

}  // namespace
}  // namespace vardex::test
