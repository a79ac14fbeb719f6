/*
 * Checks the two layout files by writing them into a scratch directory and comparing their bytes.
 * Table-driven cases pin down the region arithmetic, including 32-bit wrap-around, clamping and
 * dropped windows, while the plain tests cover replacing an existing file, a name that cannot be
 * written and several writers racing a reader. Files are opened by relative name, and where a test
 * lists the directory afterwards, it shows that no temporary file stayed behind.
 */
#include "files/layout_file.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <climits>
#include <string>
#include <thread>
#include <vector>

#include "support/os_traits.h"
#include "support/scratch_directory.h"
#include "vardex.h"

namespace vf = vardex::files;
using vardex::test::ReadWholeFile;
using vardex::test::ScratchDirectory;
using vardex::test::WriteWholeFile;

namespace {

using namespace std::string_literals;

// ---- rom.layout --------------------------------------------------------------

struct RomCase {
    const char *name;
    int start, length, total;
    std::string text;
};

void PrintTo(const RomCase &c, std::ostream *os) { *os << c.name; }

class RomLayoutTest : public ::testing::TestWithParam<RomCase> {
protected:
    // gtest builds a new fixture for each case, so Entries() sees only what that case wrote.
    ScratchDirectory scratch_;
};

TEST_P(RomLayoutTest, FileHoldsTheLinesExactly) {
    const RomCase &c = GetParam();
    EXPECT_EQ(vf::RomLayoutText(c.start, c.length, c.total), c.text);
    ASSERT_TRUE(vf::CreateLayoutFile(c.start, c.length, c.total));
    EXPECT_EQ(ReadWholeFile("rom.layout"), c.text) << "no NUL, no carriage return";
    EXPECT_EQ(scratch_.Entries(), std::vector<std::string>{"rom.layout"}) << "a temporary file was left";
}

// The Mura line ends at start + length - 1 and ReadOnly runs from start + length to total - 1:
// 0x1000 + 0x2000 gives 2fff, then 3000 to ffff. The Header line ends on start itself, so it
// shares address 00001000 with the Mura line.
INSTANTIATE_TEST_SUITE_P(
    Cases, RomLayoutTest,
    ::testing::Values(
        RomCase{"HeaderRegionRest", 0x1000, 0x2000, 0x10000,
                "00000000:00001000 Header\n00001000:00002fff Mura\n00003000:0000ffff ReadOnly\n"},
        RomCase{"WholeFlash", 0, 0x10000, 0x10000, "00000000:0000ffff Mura\n"},
        RomCase{"RegionReachesTheEnd", 0x1000, 0xF000, 0x10000,
                "00000000:00001000 Header\n00001000:0000ffff Mura\n"},
        RomCase{"RegionFromZeroWithRest", 0, 0x1000, 0x10000,
                "00000000:00000fff Mura\n00001000:0000ffff ReadOnly\n"},
        // 0x7fff0000 + 0x20000 passes INT_MAX: the sums must not wrap.
        RomCase{"AddressesPastInt32", 0x7fff0000, 0x20000, 0,
                "00000000:7fff0000 Header\n7fff0000:8000ffff Mura\n"},
        // total - 1 below INT_MIN: written as its low 32 bits, like every address.
        RomCase{"LowestTotal", INT_MIN, INT_MIN, INT_MIN,
                "80000000:ffffffff Mura\n00000000:7fffffff ReadOnly\n"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(RomLayoutFile, ReplacesALongerFileWhole) {
    ScratchDirectory scratch;
    // The new text is 23 bytes, so writing over the old 500 without truncating would leave x
    // characters behind it.
    WriteWholeFile("rom.layout", std::string(500, 'x'));
    ASSERT_TRUE(vf::CreateLayoutFile(0, 0x10000, 0x10000));
    EXPECT_EQ(ReadWholeFile("rom.layout"), "00000000:0000ffff Mura\n");
}

TEST(RomLayoutFile, UnwritableNameReportsOnStdoutAndLeavesNoTemporary) {
    ScratchDirectory scratch;
    ASSERT_TRUE(std::filesystem::create_directory("rom.layout"));  // nothing can be put in its place
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(vf::CreateLayoutFile(0x1000, 0x2000, 0x10000));
    // Capture ends before the next ASSERT, so an early return cannot leave stdout redirected.
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string prefix = "Couldn't open source file: ";
    ASSERT_EQ(out.compare(0, prefix.size(), prefix), 0) << out;
    // The description is right-aligned in a field of 1024 characters, no line end.
    const std::string field = out.substr(prefix.size());
    EXPECT_EQ(field.size(), 1024u);
    EXPECT_EQ(field.front(), ' ');
    EXPECT_NE(field.find("rom.layout"), std::string::npos) << field;
    EXPECT_NE(field.back(), '\n');
    EXPECT_EQ(scratch.Entries(), std::vector<std::string>{"rom.layout"});
}

// Several handles of one process write the same layout while others upload it:
// a reader must never see an empty or partial file.
TEST(RomLayoutFile, ConcurrentWritersNeverExposeAPartialFile) {
    ScratchDirectory scratch;
    const std::string whole = vf::RomLayoutText(0x1000, 0x2000, 0x10000);
    // The file exists before the reader starts, so a failed open cannot merely mean that nothing
    // was written yet.
    ASSERT_TRUE(vf::CreateLayoutFile(0x1000, 0x2000, 0x10000));
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    std::vector<std::thread> writers;
    for (int w = 0; w < 4; ++w) {
        writers.emplace_back([&] {
            for (int i = 0; i < 200; ++i) vf::CreateLayoutFile(0x1000, 0x2000, 0x10000);
        });
    }
    std::atomic<int> refused{0};
    std::thread reader([&] {
        while (!stop) {
            std::ifstream in("rom.layout", std::ios::binary);
            // A refused open is counted apart from torn content, because on some systems a file
            // being replaced may refuse readers.
            if (!in) {
                ++refused;
                continue;
            }
            // An empty read differs from the whole text too, so it counts as torn.
            if (std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()) != whole) ++torn;
        }
    });
    // The writers are joined first, so the reader keeps looping until all 800 replacements are
    // done. Joining the reader before stop is set would never return.
    for (auto &w : writers) w.join();
    stop = true;
    reader.join();
    EXPECT_EQ(torn.load(), 0);
    if (!vardex::test::ReplacedFilesMayRefuseReaders()) {
        EXPECT_EQ(refused.load(), 0) << "the file was missing at times";
    }
    EXPECT_EQ(scratch.Entries(), std::vector<std::string>{"rom.layout"});
}

// ---- verify.layout -----------------------------------------------------------

struct VerifyCase {
    const char *name;
    int start, length;
    int windows;
    std::string lines;  // the NUL after them is checked separately
};

void PrintTo(const VerifyCase &c, std::ostream *os) { *os << c.name; }

class VerifyLayoutTest : public ::testing::TestWithParam<VerifyCase> {
protected:
    ScratchDirectory scratch_;
};

TEST_P(VerifyLayoutTest, FileHoldsTheWindowsAndOneNul) {
    const VerifyCase &c = GetParam();
    EXPECT_EQ(::CreateVerifylayout(c.start, c.length), c.windows);
    EXPECT_EQ(ReadWholeFile("verify.layout"), c.lines + '\0');
    EXPECT_EQ(scratch_.Entries(), std::vector<std::string>{"verify.layout"});
}

// For 0 and 0x10000 the windows are the first 0x800 bytes, 0x800 around the middle at 0x8000 (7c00
// to 83ff), and 0xffff - 0x800 = f7ff to the end. Window ends are clamped to the last address of
// the range, but starts may lie before it. A window starting below zero is dropped: with length
// 0x400 the middle one would start at 0x200 - 0x400.
INSTANTIATE_TEST_SUITE_P(
    Cases, VerifyLayoutTest,
    ::testing::Values(
        VerifyCase{"ThreeWindows", 0, 0x10000, 3,
                   "00000000:000007ff V0\n00007c00:000083ff V1\n0000f7ff:0000ffff V2\n"},
        VerifyCase{"ShortRangeKeepsOnlyAClampedFirst", 0, 0x400, 1, "00000000:000003ff V0\n"},
        VerifyCase{"EmptyRange", 0, 0, 0, ""},
        VerifyCase{"OneWindowLong", 0, 0x800, 2, "00000000:000007ff V0\n00000000:000007ff V1\n"},
        VerifyCase{"ShortRangeAwayFromZeroKeepsAll", 0x1000, 0x400, 3,
                   "00001000:000013ff V0\n00000e00:000013ff V1\n00000bff:000013ff V2\n"},
        // A dropped first window renumbers the ones after it.
        VerifyCase{"NegativeStartRenumbers", -0x800, 0x2000, 2,
                   "00000400:00000bff V0\n00000fff:000017ff V1\n"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(VerifyLayoutFile, UnwritableNameGivesMinusOneAndNoTemporary) {
    ScratchDirectory scratch;
    ASSERT_TRUE(std::filesystem::create_directory("verify.layout"));
    std::string error;
    // The namespaced function also hands back the reason as text; the global one is checked for -1
    // alone.
    EXPECT_EQ(vf::CreateVerifylayout(0, 0x10000, &error), -1);
    EXPECT_NE(error.find("verify.layout"), std::string::npos) << error;
    EXPECT_EQ(::CreateVerifylayout(0, 0x10000), -1);
    EXPECT_EQ(scratch.Entries(), std::vector<std::string>{"verify.layout"});
}

}  // namespace
