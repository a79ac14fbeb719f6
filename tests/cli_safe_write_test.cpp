// The default write and verify against a simulated programmer: only the
// sectors that need it are erased (counted in ERASE frames), the flash ends
// up holding the image exactly, every byte is verified, named regions keep
// the rest of the chip, a chip larger than one transfer works whole, and
// the report says what was done, also when the run is interrupted.
#include <signal.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli_harness.h"
#include "support/sim_fixture.h"

namespace vardex::test {
namespace {

using ::testing::HasSubstr;

// Runs the command-line tool as a child process against a simulated programmer and checks the
// flash, the output and the exit status it leaves. Start has to come before Fill, Flash or Tool,
// since all three use the simulator it creates. Fill and Flash reach the flash model directly,
// while Tool goes through the simulator's address, and Served then reads how many frames of a
// command that took. Test and tool exchange files by relative name in one temporary directory.
// Where the rest of the chip matters, the expected contents are a copy of the earlier flash with
// the image laid over it.
constexpr std::uint64_t kFlashSize = 1u << 20;
constexpr std::uint16_t kErase = 1, kWrite = 2;
constexpr std::size_t kSector = 4096;

// A command that was not served has no entry in the map, so a missing entry counts as 0. The count
// runs over the simulator's whole life, not over one tool run.
std::uint64_t Served(const sim::Server &sim, std::uint16_t command) {
    auto served = sim.frames_served();
    auto it = served.find(command);
    return it == served.end() ? 0 : it->second;
}

class CliSafeWrite : public ::testing::Test {
protected:
    // Replaces any earlier simulator, so frame counts and flash contents start afresh. The size is
    // kept because Fill has to erase the whole chip.
    void Start(std::uint64_t flash_size = kFlashSize) {
        sim::Options options;
        options.flash_size = flash_size;
        sim_ = StartSim(options);
        flash_size_ = flash_size;
    }
    // Erases the entire chip before programming, so whatever lies outside the given bytes ends up
    // as 0xFF, and a second call does not mix with the first one's data.
    void Fill(const std::vector<std::uint8_t> &bytes, std::uint64_t at = 0) {
        sim_->WithModel([&](sim::DeviceModel &m) {
            std::string error;
            m.flash().Erase(0, flash_size_, &error);
            m.flash().Program(at, bytes.data(), bytes.size(), &error);
        });
    }
    // Copies the bytes out while WithModel holds the model, so the result stays valid when the
    // tool changes the flash later.
    std::vector<std::uint8_t> Flash(std::uint64_t start, std::uint64_t length) {
        return sim_->WithModel([&](sim::DeviceModel &m) {
            return std::vector<std::uint8_t>(m.flash().data() + start, m.flash().data() + start + length);
        });
    }
    // Puts --ip in front of the arguments, ahead of the subcommand, and runs in dir_, which is why
    // tests can name files without a path.
    ToolRun Tool(std::vector<std::string> args, int timeout_ms = 60000) {
        args.insert(args.begin(), {"--ip", sim_->address()});
        return RunTool(dir_.path(), args, timeout_ms);
    }
    // A wrong number of lines fails the test without ending it. With no line at all a null value
    // comes back, so the caller's field checks fail instead of indexing an empty list.
    Json::Value OnlyLine(const ToolRun &run) {
        auto lines = run.JsonLines();
        EXPECT_EQ(lines.size(), 1u) << run.out << run.err;
        return lines.empty() ? Json::Value() : lines[0];
    }

    TempDirectory dir_;
    std::unique_ptr<sim::Server> sim_;
    std::uint64_t flash_size_ = 0;
};

// Programming NOR flash can only turn 1 into 0, so a sector needs an erase only if some bit must
// go back to 1. Each case pairs old contents with a new image and states both the frames the
// simulator should see and the sectors the tool should report.
TEST_F(CliSafeWrite, ErasesOnlyWhereABitMustGoFromZeroToOne) {
    const std::vector<std::uint8_t> old = PatternBytes(16 * kSector, 31);
    // The mask keeps the low four bits and clears the rest, as 0xA7 becomes 0x07. No bit rises, so
    // the sector can be programmed over without an erase.
    auto clear_bits = [](std::vector<std::uint8_t> &image, std::size_t sector) {
        for (std::size_t i = 0; i < kSector; ++i) image[sector * kSector + i] &= 0x0F;
    };
    // Bytes that are already 0xFF are passed over, because setting them to 0xFF would change
    // nothing and the sector would need no erase. The sector must hold at least one other byte for
    // the search to end inside it.
    auto raise_bit = [&](std::vector<std::uint8_t> &image, std::size_t sector) {
        std::size_t at = sector * kSector;
        while (old[at] == 0xFF) ++at;
        image[at] = 0xFF;  // some bit goes from 0 to 1
    };
    struct Case {
        const char *name;
        bool blank_before;
        std::function<void(std::vector<std::uint8_t> &)> change;
        // The first two are frames counted by the simulator, the last two are sectors reported in
        // the tool's JSON. They differ because one frame can cover several neighbouring sectors.
        std::uint64_t erase_frames, write_frames, sectors_erased, sectors_changed;
    } cases[] = {
        {"blank region", true, [](std::vector<std::uint8_t> &) {}, 0, 1, 0, 16},
        {"unchanged", false, [](std::vector<std::uint8_t> &) {}, 0, 0, 0, 0},
        {"clear bits only", false,
         [&](std::vector<std::uint8_t> &image) {
             // Sectors 2 and 3 touch, so one write frame carries both while the report counts two
             // changed sectors.
             clear_bits(image, 2);
             clear_bits(image, 3);
         },
         0, 1, 0, 2},
        // Sectors 1 (clear only) and 2 (raise) form one run; 5 (raise) another.
        {"mixed", false,
         [&](std::vector<std::uint8_t> &image) {
             // Sector 1 changes but needs no erase, so three sectors change and only 2 and 5 are
             // erased. Programming takes two frames, one for sectors 1 and 2 together and one for
             // 5.
             clear_bits(image, 1);
             raise_bit(image, 2);
             raise_bit(image, 5);
         },
         2, 2, 2, 3},
    };
    for (const Case &c : cases) {
        // A new simulator for each case sets the frame counts back to zero, so the exact counts
        // below belong to this case alone.
        Start();
        const std::vector<std::uint8_t> around = PatternBytes(kFlashSize, 32);
        std::vector<std::uint8_t> before = around;
        if (c.blank_before) {
            // The range from 0x10000 to 0x20000 is 65536 bytes, the 16 sectors the image covers.
            // The pattern around it stays, to show that the neighbours are kept.
            std::fill(before.begin() + 0x10000, before.begin() + 0x20000, 0xFF);
        } else {
            std::copy(old.begin(), old.end(), before.begin() + 0x10000);
        }
        Fill(before);
        std::vector<std::uint8_t> image = c.blank_before ? PatternBytes(16 * kSector, 33) : old;
        c.change(image);
        WriteBytes(dir_ / "img.bin", image);

        ToolRun run = Tool({"--json", "write", "img.bin", "--start", "0x10000"});
        ASSERT_EQ(run.status, 0) << c.name << "\n" << run.out << run.err;
        Json::Value line = OnlyLine(run);
        // The counts must be read before the second tool run below, which uses the same simulator
        // and would add to them.
        EXPECT_EQ(Served(*sim_, kErase), c.erase_frames) << c.name;
        EXPECT_EQ(Served(*sim_, kWrite), c.write_frames) << c.name;
        EXPECT_EQ(line["sectors_erased"].asUInt64(), c.sectors_erased) << c.name;
        EXPECT_EQ(line["changed_sectors"].asUInt64(), c.sectors_changed) << c.name;
        EXPECT_EQ(line["verify"], "full") << c.name;

        std::vector<std::uint8_t> expected = before;
        std::copy(image.begin(), image.end(), expected.begin() + 0x10000);
        EXPECT_TRUE(Flash(0, kFlashSize) == expected) << c.name << ": the image exactly, every other byte kept";

        // The flash now holds the image, so writing it again must find nothing to do, yet still
        // verify every byte.
        ToolRun human = Tool({"write", "img.bin", "--start", "0x10000"});
        EXPECT_THAT(human.out, HasSubstr("0 of 16 sectors changed; erased 0, programmed 0, verified every byte"))
            << c.name;
    }
}

TEST_F(CliSafeWrite, VerifyKindsSayWhatTheyRead) {
    Start();
    const std::vector<std::uint8_t> image = PatternBytes(8 * kSector, 47);
    std::vector<std::uint8_t> before = image;
    before[3 * kSector + 5] ^= 0xFF;  // one sector differs, both ways
    Fill(before, 0x10000);
    WriteBytes(dir_ / "img.bin", image);
    // One differing byte makes one sector change, and this kind of verify reads back just that
    // sector: 4096 bytes of the 32768 in the image.
    ToolRun touched = Tool({"--json", "write", "img.bin", "--start", "0x10000", "--verify=touched"});
    ASSERT_EQ(touched.status, 0) << touched.out << touched.err;
    Json::Value line = OnlyLine(touched);
    EXPECT_EQ(line["verify"], "touched");
    EXPECT_EQ(line["bytes_verified"].asUInt64(), kSector);
    EXPECT_EQ(line["changed_sectors"].asUInt64(), 1u);
    // The first write has already made the flash equal to the image, so nothing changes here, and
    // the full verify still reads all 8 sectors.
    ToolRun full = Tool({"--json", "write", "img.bin", "--start", "0x10000"});
    ASSERT_EQ(full.status, 0) << full.out << full.err;
    EXPECT_EQ(OnlyLine(full)["bytes_verified"].asUInt64(), 8 * kSector);
    // An unknown kind is a usage error with status 2, distinct from status 1 for a write or verify
    // that ran and failed.
    EXPECT_EQ(Tool({"write", "img.bin", "--verify=most"}).status, 2);
}

TEST_F(CliSafeWrite, NoDiffAndEraseKeepTheFastPaths) {
    Start();
    // Old data must be present for the blind write to fail. Programming over it leaves the AND of
    // both, so 0x0F under a new 0xF0 would end as 0x00.
    Fill(PatternBytes(0x4000, 34));
    const std::vector<std::uint8_t> image = PatternBytes(0x4000, 35);
    WriteBytes(dir_ / "img.bin", image);
    // Over old data, programming alone only clears bits: the full verify sees it.
    ToolRun blind = Tool({"--json", "write", "img.bin", "--no-diff"});
    EXPECT_EQ(blind.status, 1) << blind.out << blind.err;
    EXPECT_THAT(OnlyLine(blind)["advice"].asString(), HasSubstr("was the region erased"));
    EXPECT_EQ(Served(*sim_, kErase), 0u);

    ToolRun erased = Tool({"--json", "write", "img.bin", "--erase", "--verify=sample"});
    EXPECT_EQ(erased.status, 0) << erased.out << erased.err;
    // The count includes the blind run before it, which sent no erase, so this single frame comes
    // from --erase.
    EXPECT_EQ(Served(*sim_, kErase), 1u);
    EXPECT_EQ(OnlyLine(erased)["verify"], "sample");
    // A sampled verify does not vouch for every byte, so the test compares the flash itself.
    EXPECT_EQ(Flash(0, image.size()), image);
}

TEST_F(CliSafeWrite, FullVerifyNamesTheOneChangedByte) {
    Start();
    const std::vector<std::uint8_t> image = PatternBytes(0x9000, 36);
    Fill(image, 0x3000);
    WriteBytes(dir_ / "img.bin", image);
    ToolRun same = Tool({"--json", "verify", "img.bin", "--start", "0x3000"});
    EXPECT_EQ(same.status, 0) << same.out << same.err;

    sim_->WithModel([](sim::DeviceModel &m) {
        std::string error;
        std::uint8_t zero = 0;  // a programmed 0 where the image has other bits
        m.flash().Program(0x3000 + 0x4321, &zero, 1, &error);
    });
    // If the image held 0 here, programming a 0 would change nothing and the verify below would
    // rightly find no difference.
    ASSERT_NE(image[0x4321], 0);
    ToolRun differs = Tool({"--json", "verify", "img.bin", "--start", "0x3000"});
    EXPECT_EQ(differs.status, 1) << differs.out << differs.err;
    Json::Value line = OnlyLine(differs);
    // The difference is reported as a flash address, not an offset into the file: 0x3000 + 0x4321
    // = 0x7321, which the text output below shows with eight digits.
    EXPECT_EQ(line["first_difference"].asUInt64(), 0x3000u + 0x4321);
    EXPECT_EQ(line["differing_bytes"].asUInt64(), 1u);
    ToolRun human = Tool({"verify", "img.bin", "--start", "0x3000"});
    EXPECT_THAT(human.out, HasSubstr("differs at 0x00007321 (1 byte differs)"));
}

TEST_F(CliSafeWrite, NamedRegionsTouchNothingElse) {
    Start();
    const std::vector<std::uint8_t> before = PatternBytes(kFlashSize, 37);
    Fill(before);
    // The lines mix addresses with and without 0x and include a comment. End addresses are
    // inclusive, so data, 0x10000 to 0x2ffff, is 0x20000 bytes long. The temporary stream closes
    // at the end of the statement, so the file is complete before the tool reads it.
    std::ofstream(dir_ / "chip.layout") << "# name the parts\n00000000:0000ffff boot\n0x10000:0x2ffff data\n"
                                        << "30000:fffff rest\n";
    const std::vector<std::uint8_t> image = PatternBytes(kFlashSize, 38);  // differs everywhere
    WriteBytes(dir_ / "full.bin", image);

    // The file covers the whole chip and is indexed by flash address: the bytes for data come from
    // offset 0x10000 of the file, not from its start.
    ToolRun write = Tool({"--json", "write", "full.bin", "--layout", "chip.layout", "--region", "data"});
    ASSERT_EQ(write.status, 0) << write.out << write.err;
    std::vector<std::uint8_t> expected = before;
    std::copy(image.begin() + 0x10000, image.begin() + 0x30000, expected.begin() + 0x10000);
    EXPECT_TRUE(Flash(0, kFlashSize) == expected);

    // The regions are named in reverse order on purpose of the check below: the output file still
    // follows flash addresses, with boot first.
    ToolRun read = Tool({"read", "parts.bin", "--layout", "chip.layout", "--region", "rest", "--region", "boot"});
    ASSERT_EQ(read.status, 0) << read.out << read.err;
    std::vector<std::uint8_t> parts = ReadBytes(dir_ / "parts.bin");
    ASSERT_EQ(parts.size(), kFlashSize);  // from boot's start to rest's end; data, not named, reads as 0xFF
    EXPECT_TRUE(std::equal(parts.begin(), parts.begin() + 0x10000, expected.begin()));
    EXPECT_TRUE(std::all_of(parts.begin() + 0x10000, parts.begin() + 0x30000, [](std::uint8_t b) { return b == 0xFF; }));
    EXPECT_TRUE(std::equal(parts.begin() + 0x30000, parts.end(), expected.begin() + 0x30000));

    // Boot and rest still differ from full.bin, so this passes only if the comparison stays inside
    // data.
    ToolRun verify = Tool({"verify", "full.bin", "--layout", "chip.layout", "--region", "data"});
    EXPECT_EQ(verify.status, 0) << verify.out << verify.err;
    ToolRun erase = Tool({"erase", "--layout", "chip.layout", "--region", "boot"});
    ASSERT_EQ(erase.status, 0) << erase.out << erase.err;
    std::fill(expected.begin(), expected.begin() + 0x10000, 0xFF);
    EXPECT_TRUE(Flash(0, kFlashSize) == expected);

    struct Case {
        std::vector<std::string> args;
        const char *text;
    } refusals[] = {
        {{"erase", "--layout", "chip.layout", "--region", "nvram"}, "no region nvram"},
        {{"erase", "--region", "boot"}, "--region needs --layout"},
        {{"read", "x.bin", "--layout", "chip.layout", "--region", "boot", "--start", "0"}, "leave out --start"},
    };
    for (const Case &c : refusals) {
        ToolRun run = Tool(c.args);
        EXPECT_EQ(run.status, 2) << c.text << "\n" << run.out << run.err;
        EXPECT_THAT(run.err, HasSubstr(c.text));
    }
}

TEST_F(CliSafeWrite, ChipLargerThanOneTransferWorksWhole) {
    constexpr std::uint64_t kChip = 128u << 20;  // twice what one transfer holds
    // There is no Fill here: the new simulator's flash is blank, which is why only the two
    // patterned sectors count as changed.
    Start(kChip);
    // Blank but for a sector at each end: the comparison reads everything back,
    // programs two runs, and the rest of the test reads it all again.
    std::vector<std::uint8_t> image(kChip, 0xFF);
    const std::vector<std::uint8_t> first = PatternBytes(kSector, 39), last = PatternBytes(kSector, 40);
    std::copy(first.begin(), first.end(), image.begin());
    std::copy(last.begin(), last.end(), image.end() - static_cast<long>(kSector));
    WriteBytes(dir_ / "chip.bin", image);
    // The write's own verify is turned off because the separate verify below reads the whole chip
    // anyway. These runs get 240 seconds instead of the usual 60.
    ToolRun write = Tool({"--json", "--window", "16", "write", "chip.bin", "--verify=none"}, 240000);
    ASSERT_EQ(write.status, 0) << write.out << write.err;
    EXPECT_EQ(OnlyLine(write)["changed_sectors"].asUInt64(), 2u);
    // The last sector starts at 0x7FFF000, well past the first transfer, so it shows that later
    // transfers land at the right address.
    EXPECT_EQ(Flash(kChip - kSector, kSector), last);

    ToolRun verify = Tool({"--window", "16", "verify", "chip.bin"}, 240000);
    EXPECT_EQ(verify.status, 0) << verify.out << verify.err;
    ToolRun read = Tool({"--json", "--window", "16", "read", "back.bin"}, 240000);
    ASSERT_EQ(read.status, 0) << read.out << read.err;
    EXPECT_EQ(OnlyLine(read)["length"].asUInt64(), kChip);
    EXPECT_TRUE(ReadBytes(dir_ / "back.bin") == image);
}

TEST_F(CliSafeWrite, StdinAndStdoutCarryImages) {
    Start();
    const std::vector<std::uint8_t> image = PatternBytes(0x2345, 41);
    WriteBytes(dir_ / "img.bin", image);
    std::string tool = VARDEX_CLI_BINARY;
    // The shell takes the argument after the script as $0, so the tool's path needs no quoting
    // inside the script. With exec the tool replaces the shell and its own exit status is what
    // Wait returns.
    ChildProcess write({"/bin/sh", "-c", "exec \"$0\" --ip " + sim_->address() + " write - --start 0x1000 < img.bin", tool},
                       ToolOptions(dir_.path()));
    ASSERT_EQ(write.Wait(std::chrono::seconds(60)), 0) << write.Out() << write.Err();
    EXPECT_EQ(Flash(0x1000, image.size()), image);

    ToolRun read = Tool({"read", "-", "--start", "0x1000", "--length", std::to_string(image.size())});
    EXPECT_EQ(read.status, 0) << read.err;
    EXPECT_EQ(std::vector<std::uint8_t>(read.out.begin(), read.out.end()), image);  // the result line went to stderr
    EXPECT_THAT(read.err, HasSubstr("read ok"));
}

TEST_F(CliSafeWrite, TextImagesAreParsedOrRefusedAsBinary) {
    Start();
    // Two records at 0x1000 and 0x8000 (gap left alone), in HEX text.
    const std::string hex = ":0410000001020304E2\n:02800000AABB19\n:00000001FF\n";
    // The same text goes under two names, so only the extension tells the tool to parse app.hex
    // and to take app.bin as raw bytes.
    std::ofstream(dir_ / "app.hex") << hex;
    std::ofstream(dir_ / "app.bin") << hex;
    const std::vector<std::uint8_t> before = PatternBytes(kFlashSize, 42);
    Fill(before);
    ToolRun write = Tool({"write", "app.hex"});
    ASSERT_EQ(write.status, 0) << write.out << write.err;
    EXPECT_EQ(Flash(0x1000, 4), (std::vector<std::uint8_t>{1, 2, 3, 4}));
    EXPECT_EQ(Flash(0x8000, 2), (std::vector<std::uint8_t>{0xAA, 0xBB}));
    // These 256 bytes follow the first record in the same sector, so they must survive even if
    // that sector is erased and programmed again.
    EXPECT_EQ(Flash(0x1004, 0x100), std::vector<std::uint8_t>(before.begin() + 0x1004, before.begin() + 0x1104));
    EXPECT_EQ(Tool({"verify", "app.hex"}).status, 0);
    // Read back as text, by extension or by --format: the same bytes at the same addresses.
    ASSERT_EQ(Tool({"read", "back.srec", "--start", "0x1000", "--length", "0x7002"}).status, 0);
    // The .txt extension names no format, so --format is needed here and again when the file is
    // verified.
    ASSERT_EQ(Tool({"read", "back.txt", "--format", "ihex", "--start", "0x1000", "--length", "4"}).status, 0);
    // The range 0x1000 to 0x8001 takes in both records and the gap between them, so old data in
    // the gap is compared too.
    EXPECT_EQ(Tool({"verify", "back.srec"}).status, 0);
    EXPECT_EQ(Tool({"verify", "back.txt", "--format", "ihex"}).status, 0);
    std::ifstream back_text(dir_ / "back.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(back_text), {}), ":0410000001020304E2\n:00000001FF\n");

    ToolRun refused = Tool({"write", "app.bin"});
    EXPECT_EQ(refused.status, 2) << refused.out << refused.err;
    EXPECT_THAT(refused.err, HasSubstr("--format bin"));
    // The second record's checksum is 18 instead of 19. Its bytes then add up to 0xFF in the low
    // byte rather than 0, and the error must name that line.
    std::ofstream(dir_ / "broken.hex") << ":0410000001020304E2\n:02800000AABB18\n:00000001FF\n";
    ToolRun broken = Tool({"write", "broken.hex"});
    EXPECT_EQ(broken.status, 2);
    EXPECT_THAT(broken.err, HasSubstr("line 2"));
}

TEST_F(CliSafeWrite, ReportLinesSayWhatWasDoneAlsoWhenInterrupted) {
    Start();
    const std::vector<std::uint8_t> image = PatternBytes(0x3000, 43);
    WriteBytes(dir_ / "img.bin", image);
    ToolRun run = Tool({"--report", "runs.jsonl", "write", "img.bin", "--start", "0x2000"});
    ASSERT_EQ(run.status, 0) << run.out << run.err;

    sim::Options stalling;
    stalling.flash_size = kFlashSize;
    // The second run gets its own simulator and starts from blank flash again, but shares
    // runs.jsonl with the first.
    stalling.stall_after = 3;  // the read-back never completes
    auto stalled = StartSim(stalling);
    ChildProcess tool({VARDEX_CLI_BINARY, "--ip", stalled->address(), "--report", "runs.jsonl", "write", "img.bin",
                       "--start", "0x2000"},
                      ToolOptions(dir_.path()));
    ASSERT_TRUE(tool.started());
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Waits until a read has been served, so that the signal lands in the read-back, after
    // programming. The deadline keeps a tool that never gets there from hanging the test.
    while (Served(*stalled, 3 /* READ */) == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    tool.Stop(StopRequest::kTerminate);
    // Stopping by SIGTERM must show as 128 + 15 = 143, and the messages below must still be
    // printed first.
    EXPECT_EQ(tool.Wait(std::chrono::seconds(10)), 128 + SIGTERM) << tool.Out() << tool.Err();
    EXPECT_THAT(tool.Out(), HasSubstr("write interrupted"));
    EXPECT_THAT(tool.Out(), HasSubstr("may be half written"));

    std::vector<Json::Value> lines;
    std::ifstream in(dir_ / "runs.jsonl");
    for (std::string text; std::getline(in, text);) {
        Json::Value value;
        std::istringstream stream(text);
        Json::CharReaderBuilder builder;
        std::string errors;
        ASSERT_TRUE(Json::parseFromStream(builder, stream, &value, &errors)) << text;
        lines.push_back(value);
    }
    // The interrupted run adds its line after the first run's instead of replacing the file, so
    // the order of the lines is the order of the runs.
    ASSERT_EQ(lines.size(), 2u);
    for (const Json::Value &line : lines) {
        EXPECT_EQ(line["region"]["start"].asUInt64(), 0x2000u);
        EXPECT_EQ(line["region"]["length"].asUInt64(), image.size());
        EXPECT_THAT(line["options"].toStyledString(), HasSubstr("\"write\""));
        EXPECT_FALSE(line["tool_version"].asString().empty());
        EXPECT_TRUE(line["host"].isString());
    }
    EXPECT_EQ(lines[0]["result"], "ok");
    // The image is 0x3000 bytes, three sectors, and the flash was blank, so all three are
    // programmed and none erased.
    EXPECT_EQ(lines[0]["sectors_programmed"].asUInt64(), 3u);
    EXPECT_EQ(lines[0]["sectors_erased"].asUInt64(), 0u);
    EXPECT_EQ(lines[0]["verify"], "full");
    EXPECT_EQ(lines[1]["result"], "interrupted");
    EXPECT_EQ(lines[1]["address"], stalled->address());
    EXPECT_THAT(lines[1]["message"].asString(), HasSubstr("write again"));
}

TEST_F(CliSafeWrite, TransferWindowGivesTheSameResults) {
    Start();
    // Old data under the image makes the write go through erasing as well as programming with a
    // window of 16.
    Fill(PatternBytes(kFlashSize, 45));
    const std::vector<std::uint8_t> image = PatternBytes(0x30000, 46);
    WriteBytes(dir_ / "img.bin", image);
    ToolRun write = Tool({"--window", "16", "write", "img.bin", "--start", "0x4000"});
    ASSERT_EQ(write.status, 0) << write.out << write.err;
    EXPECT_EQ(Flash(0x4000, image.size()), image);
    ToolRun read = Tool({"--window", "64", "read", "-", "--start", "0x4000", "--length", "0x30000"});
    ASSERT_EQ(read.status, 0) << read.err;
    EXPECT_TRUE(std::vector<std::uint8_t>(read.out.begin(), read.out.end()) == image);
    // 64 is accepted above, so 65 is the first value too large; 0 and a word that is no number are
    // refused the same way.
    for (const char *bad : {"0", "65", "many"}) {
        ToolRun refused = Tool({"--window", bad, "read", "x.bin"});
        EXPECT_EQ(refused.status, 2) << bad;
        EXPECT_THAT(refused.err, HasSubstr("--window")) << bad;
    }
}

TEST_F(CliSafeWrite, PlainProgressForLogs) {
    Start();
    WriteBytes(dir_ / "img.bin", PatternBytes(0x40000, 44));
    ToolRun run = Tool({"--progress=plain", "write", "img.bin"});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    // Each phase of the safe write is a step of its own, counted from 0 to 100%.
    for (const char *seen : {": write: reading back\n", "write: reading back 50%", ": write: programming\n",
                             "write: programming 100%", ": write: verifying\n", "write: verifying 100%"}) {
        // A phase's first line ends right after its name, which the newline in the expected text
        // checks; later lines add a percentage.
        EXPECT_THAT(run.err, HasSubstr(seen));
    }
    // The whole of stderr must be empty, not merely free of percentages.
    EXPECT_EQ(Tool({"--no-progress", "write", "img.bin"}).err, "");
}

}  // namespace
}  // namespace vardex::test
