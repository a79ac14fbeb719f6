// The tool's pure parts: numbers, addresses, SHA-256, write planning, the
// erase decision, named regions, the questions and the progress line.
#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli_harness.h"
#include "cli/runs/confirm.h"
#include "cli/planning/layout_regions.h"
#include "cli/planning/numbers.h"
#include "cli/runs/progress.h"
#include "cli/planning/flash_range.h"
#include "common/sha256.h"
#include "cli/front/targets.h"
#include "cli/planning/write_plan.h"

namespace vardex::cli {
namespace {

using ::testing::ElementsAre;

// K multiplies by 1024 and M by 1048576, in either notation: 0x10K is 16 * 1024 = 16384. A suffix
// needs digits before it, only one is taken, and signs, fractions and blanks are refused.
TEST(CliNumbers, ParsesDecimalHexAndSuffixes) {
    struct Case {
        const char *text;
        std::optional<std::uint64_t> value;
    } cases[] = {
        {"0", 0},          {"4096", 4096},       {"0x1000", 4096},  {"0X1f", 31},
        {"64K", 65536},    {"64k", 65536},       {"1M", 1048576},   {"0x10K", 16384},
        {"", std::nullopt}, {"0x", std::nullopt}, {"K", std::nullopt}, {"-1", std::nullopt},
        {"12Q", std::nullopt}, {"1.5M", std::nullopt}, {" 1", std::nullopt}, {"1KK", std::nullopt},
        {"18446744073709551615", UINT64_MAX}, {"18446744073709551616", std::nullopt},
        {"0xffffffffffffffffK", std::nullopt},
    };
    // The last rows probe overflow: 2^64 - 1 still fits and one more does not, while
    // 0xffffffffffffffffK fits as digits but not once multiplied by 1024.
    for (const Case &c : cases) EXPECT_EQ(ParseNumber(c.text), c.value) << "'" << c.text << "'";
}

// The bound is inclusive, and a number over it gets a different message from text that is no
// number at all.
TEST(CliNumbers, UpperBoundExplainsItself) {
    std::string error;
    EXPECT_EQ(ParseNumberUpTo("255", 255, &error), 255u);
    EXPECT_FALSE(ParseNumberUpTo("256", 255, &error));
    EXPECT_THAT(error, ::testing::HasSubstr("too large"));
    EXPECT_FALSE(ParseNumberUpTo("five", 255, &error));
    EXPECT_THAT(error, ::testing::HasSubstr("not a number"));
}

// Nothing is trimmed or normalised: a blank at either end or a leading zero, which some parsers
// read as octal, refuses the address.
TEST(CliTargets, AcceptsOnlyPlainDottedQuads) {
    for (const char *good : {"127.0.0.1", "0.0.0.0", "255.255.255.255", "10.0.0.7"}) EXPECT_TRUE(IsDottedQuad(good)) << good;
    for (const char *bad : {"1.2.3.256", "01.2.3.4", " 1.2.3.4", "1.2.3", "1.2.3.4.5", "host", "1.2.3.4 "})
        EXPECT_FALSE(IsDottedQuad(bad)) << bad;
}

// Sources add up in a fixed order, the option's addresses before the file's. The environment is
// consulted when neither is given, and the loopback address is the last resort.
TEST(CliTargets, ResolvesOptionFileAndEnvironment) {
    vardex::test::TempDirectory dir;
    // In the file, commas and line ends both separate addresses, # starts a comment even after an
    // address, and blank lines are skipped.
    std::ofstream(dir / "bench.txt") << "# bench A\n10.0.0.5\n10.0.0.6, 10.0.0.7  # rack 2\n\n";
    std::string error;
    EXPECT_THAT(*ResolveTargets(std::string("10.0.0.1,10.0.0.2"), std::nullopt, &error),
                ElementsAre("10.0.0.1", "10.0.0.2"));
    EXPECT_THAT(*ResolveTargets(std::nullopt, dir / "bench.txt", &error),
                ElementsAre("10.0.0.5", "10.0.0.6", "10.0.0.7"));
    EXPECT_THAT(*ResolveTargets(std::string("10.0.0.1"), dir / "bench.txt", &error),
                ElementsAre("10.0.0.1", "10.0.0.5", "10.0.0.6", "10.0.0.7"));

    ::setenv("VARDEX_IP", "192.168.0.50", 1);
    EXPECT_THAT(*ResolveTargets(std::nullopt, std::nullopt, &error), ElementsAre("192.168.0.50"));
    ::unsetenv("VARDEX_IP");
    // The variable has to be gone before this call, or the default could not show; removing it
    // also keeps it out of later tests in this process.
    EXPECT_THAT(*ResolveTargets(std::nullopt, std::nullopt, &error), ElementsAre("127.0.0.1"));
}

TEST(CliTargets, RefusesBadAndRepeatedAddresses) {
    std::string error;
    EXPECT_FALSE(ResolveTargets(std::string("10.0.0.1,10.0.0.256"), std::nullopt, &error));
    EXPECT_THAT(error, ::testing::HasSubstr("'10.0.0.256' is not an IPv4 address"));
    // A repeated address is an error and is not quietly merged.
    EXPECT_FALSE(ResolveTargets(std::string("10.0.0.1,10.0.0.1"), std::nullopt, &error));
    EXPECT_THAT(error, ::testing::HasSubstr("listed twice"));
    // A lone comma names no address. Since the option was given, this is refused and does not fall
    // back to the default.
    EXPECT_FALSE(ResolveTargets(std::string(","), std::nullopt, &error));
    vardex::test::TempDirectory dir;
    std::ofstream(dir / "t.txt") << "10.0.0.1\nrouter\n";
    EXPECT_FALSE(ResolveTargets(std::nullopt, dir / "t.txt", &error));
    // The message carries the file name and the line, counted from 1, so the bad entry on the
    // second line is reported as 2.
    EXPECT_THAT(error, ::testing::HasSubstr("t.txt:2:"));
}

std::string Hex(const std::string &text) { return tools::Sha256Hex(text.data(), text.size()); }

// The lengths exercise the padding of 64-byte blocks: 0 and 3 bytes fit in one block, 56 bytes
// leave no room for the 9 bytes of marker and length and so need a second, and 112 bytes start
// with a full block.
TEST(CliSha256, StandardVectors) {
    EXPECT_EQ(Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(Hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    EXPECT_EQ(Hex("abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrs"
                  "mnopqrstnopqrstu"),
              "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1");
}

TEST(CliSha256, PiecesAndFilesGiveTheSameDigest) {
    std::string million(1000000, 'a');
    const std::string expected = "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0";
    tools::Sha256 pieces;
    for (std::size_t at = 0; at < million.size(); at += 4093) {  // odd pieces cross block edges
        // The last piece is shorter: 244 pieces of 4093 cover 998692 bytes, leaving 1308, and min
        // keeps the read inside the string.
        pieces.Update(million.data() + at, std::min<std::size_t>(4093, million.size() - at));
    }
    auto digest = pieces.Finish();
    EXPECT_EQ(tools::Sha256Hex(million.data(), million.size()), expected);
    // Finish gives raw bytes, not hex, so the first one is compared with the leading cd of the
    // expected text.
    EXPECT_EQ(digest[0], 0xcd);
    vardex::test::TempDirectory dir;
    std::ofstream(dir / "a.bin", std::ios::binary) << million;
    EXPECT_EQ(tools::Sha256HexOfFile(dir / "a.bin"), expected);
    // A file that cannot be read gives an empty string, which cannot be confused with the digest
    // of an empty file.
    EXPECT_EQ(tools::Sha256HexOfFile(dir / "missing.bin"), "");
}

// A Range is a start and a length, not an end. The cover rounds the start down and the end up to
// 4096-byte sectors.
TEST(CliSectorPlan, CoverIsWholeSectors) {
    EXPECT_EQ(SectorCover({0, 1}), (Range{0, 4096}));
    EXPECT_EQ(SectorCover({0x1000, 0x2000}), (Range{0x1000, 0x2000}));
    // Bytes 0x1800 to 0x27ff are one sector long but straddle two, so the cover is 0x1000 to
    // 0x2fff.
    EXPECT_EQ(SectorCover({0x1800, 0x1000}), (Range{0x1000, 0x2000}));
    EXPECT_EQ(SectorCover({0xfff, 2}), (Range{0, 0x2000}));
}

TEST(CliWritePlan, RegionsAndErasure) {
    std::string error;
    // The first four fields are image size, start, length and total. With neither start nor length
    // the plan is for the whole image; 5000 bytes need two sectors, so the erase also clears the
    // 3192 bytes after the image, and erased_outside reports them.
    auto whole = PlanWrite({5000, {}, {}, {}, true, false}, &error);
    ASSERT_TRUE(whole) << error;
    EXPECT_TRUE(whole->whole_image);
    EXPECT_EQ(whole->erase, (Range{0, 0x2000}));
    EXPECT_EQ(whole->erased_outside, (std::vector<Range>{{5000, 0x2000 - 5000}}));

    auto aligned = PlanWrite({0x1000, 0x10000, 0x1000, {}, true, false}, &error);
    ASSERT_TRUE(aligned) << error;
    EXPECT_FALSE(aligned->whole_image);
    // No total was given, so the plan fills in the default.
    EXPECT_EQ(aligned->total, kDefaultTotal);
    EXPECT_FALSE(aligned->image_larger_than_region);
    EXPECT_TRUE(aligned->erased_outside.empty());

    // A short image in a longer region: the erase covers the region named.
    auto shorter = PlanWrite({100, 0x800, 0x2000, std::uint64_t(0x100000), true, false}, &error);
    ASSERT_TRUE(shorter) << error;
    EXPECT_EQ(shorter->erase, (Range{0, 0x3000}));
    // The region runs from 0x800 to 0x27ff and its sectors from 0 to 0x2fff, which leaves 0x800
    // bytes erased on either side. The unfilled rest of the region is not listed, though only 100
    // bytes are programmed.
    EXPECT_EQ(shorter->erased_outside, (std::vector<Range>{{0, 0x800}, {0x2800, 0x800}}));
    EXPECT_EQ(shorter->programmed, 100u);

    auto larger = PlanWrite({0x3000, 0, 0x1000, {}, true, false}, &error);
    ASSERT_TRUE(larger) << error;
    // An image longer than the named region does not fail the plan; it sets this flag, and the
    // erase already covers all 0x3000 bytes.
    EXPECT_TRUE(larger->image_larger_than_region);
    EXPECT_EQ(larger->erase, (Range{0, 0x3000}));  // the whole image, once confirmed

    // Larger than one transfer: the write goes out in windows.
    auto huge = PlanWrite({kLargestTransfer + 1, {}, {}, {}, false, false}, &error);
    ASSERT_TRUE(huge) << error;
    EXPECT_EQ(huge->programmed, kLargestTransfer + 1);
}

// The third row would end at 0x1000 + 0x2000 = 0x3000, past its total of 0x2000. The fourth would
// end at 0x80001f00, past what a signed 32-bit address can hold.
TEST(CliWritePlan, RefusesWhatCannotWork) {
    struct Case {
        const char *name;
        WriteRequest request;
        const char *error;
    } cases[] = {
        {"empty image", {0, {}, {}, {}, false, false}, "empty"},
        {"zero length", {10, 0, 0, {}, false, false}, "--length 0"},
        {"past --total", {0x2000, 0x1000, {}, std::uint64_t(0x2000), false, false}, "beyond --total"},
        {"past the largest address", {0x2000, 0x7fffff00, {}, {}, false, false}, "largest address"},
    };
    for (const Case &c : cases) {
        // A fresh string for each row, so a message left by an earlier one cannot satisfy the
        // check.
        std::string error;
        EXPECT_FALSE(PlanWrite(c.request, &error)) << c.name;
        EXPECT_THAT(error, ::testing::HasSubstr(c.error)) << c.name;
    }
}

// The second range ends at 0x10ff, so it shares sector 0 with the first and reaches into sector 1,
// giving one span. Sector 4 is untouched, so the sector at 0x3000 stays apart from the two that
// the bytes at 0x5fff and 0x6000 need.
TEST(CliSectorPlan, SpansAreWholeSectorsMergedWhereTheyTouch) {
    EXPECT_EQ(SectorSpans({{0x100, 0x10}, {0x800, 0x900}, {0x3000, 1}, {0x5fff, 2}}),
              (std::vector<Range>{{0, 0x2000}, {0x3000, 0x1000}, {0x5000, 0x2000}}));
}

TEST(CliLayout, ParsesNamedRegions) {
    std::string error;
    // Addresses are hex with or without 0x and in either case; comments and blank lines are
    // skipped.
    auto layout = ParseLayoutText("# chip\n00000000:0000ffff boot\n\n0x10000:0X1FFFF  app # main\n", &error);
    ASSERT_TRUE(layout) << error;
    ASSERT_EQ(layout->size(), 2u);
    EXPECT_EQ((*layout)[1].name, "app");
    EXPECT_EQ((*layout)[1].range, (Range{0x10000, 0x10000}));  // END is inclusive

    // The names are asked for in reverse, to show that the result follows addresses and not the
    // request.
    auto chosen = SelectRegions(*layout, {"app", "boot"}, &error);
    ASSERT_TRUE(chosen) << error;
    EXPECT_EQ((*chosen)[0].name, "boot");  // in address order
}

TEST(CliLayout, RefusesWhatIsNotALayout) {
    struct Case {
        const char *text;
        const char *error;
    } cases[] = {
        {"0:fff\n", "line 1: expected START:END NAME"},
        {"0-fff boot\n", "line 1: expected START:END NAME"},
        {"0:fff boot extra\n", "line 1: expected START:END NAME"},
        {"0:fffg boot\n", "hex numbers"},
        {"0:123456789 boot\n", "at most 8 digits"},
        {"# only\n1000:fff boot\n", "line 2: END fff lies before START"},
        {"0:fff a\n1000:1fff a\n", "line 2: region a is named twice"},
        {"# nothing\n", "no regions"},
    };
    for (const Case &c : cases) {
        std::string error;
        EXPECT_FALSE(ParseLayoutText(c.text, &error)) << c.text;
        EXPECT_THAT(error, ::testing::HasSubstr(c.error)) << c.text;
    }
    std::string error;
    // Regions a and b share 0x1000 to 0x1fff. The layout may hold both; the overlap is refused
    // only when they are selected together.
    auto layout = ParseLayoutText("0:1fff a\n1000:2fff b\n", &error);
    ASSERT_TRUE(layout) << error;
    EXPECT_FALSE(SelectRegions(*layout, {"a", "b"}, &error));
    EXPECT_THAT(error, ::testing::HasSubstr("overlap"));
    EXPECT_FALSE(SelectRegions(*layout, {"c"}, &error));
    EXPECT_THAT(error, ::testing::HasSubstr("no region c in the layout (it has a, b)"));
    EXPECT_FALSE(SelectRegions(*layout, {"a", "a"}, &error));
    EXPECT_THAT(error, ::testing::HasSubstr("given twice"));
}

// The first argument is the key under which an answer is remembered. Had the second call read
// input, it would have taken the n and returned false; the prompt also appears just once for that
// key.
TEST(CliConfirmer, AsksOncePerQuestion) {
    std::istringstream typed("y\nn\n");
    std::ostringstream shown;
    Confirmer asking(Confirmer::Mode::kAsk, typed, shown);
    EXPECT_TRUE(asking.Ask("size", "Program all 5000 bytes?"));
    EXPECT_TRUE(asking.Ask("size", "Program all 5000 bytes?"));  // answered already
    EXPECT_FALSE(asking.Ask("erase", "Erase anyway?"));
    EXPECT_EQ(shown.str(), "Program all 5000 bytes? [y/N] Erase anyway? [y/N] ");

    std::istringstream nothing;
    Confirmer eof(Confirmer::Mode::kAsk, nothing, shown);
    // End of input counts as no, so a run without anyone to answer does not go ahead.
    EXPECT_FALSE(eof.Ask("size", "?"));
    // The input is already at its end, so these two answers come from the mode alone.
    EXPECT_TRUE(Confirmer(Confirmer::Mode::kAssumeYes, nothing, shown).Ask("size", "?"));
    EXPECT_FALSE(Confirmer(Confirmer::Mode::kRefuse, nothing, shown).Ask("size", "?"));
}

TEST(CliProgress, BarKeepsItsLengthWhenTheRateAppears) {
    std::string early = ProgressText("read", 10, 100, 0.1, 100);  // too soon for a rate
    std::string later = ProgressText("read", 50, 100, 2.0, 100);
    EXPECT_THAT(later, ::testing::HasSubstr("MB/s"));
    // The closing bracket must stay in its column when the rate is added, or the bar would jump
    // during a transfer.
    EXPECT_EQ(early.find(']'), later.find(']')) << early << "\n" << later;
    EXPECT_LE(later.size(), 100u);
}

// Walks one meter through a stage: before any data, under way, complete, waiting, and on to the
// next transfer. The steps depend on each other, so their order matters.
TEST(CliProgress, FinishedTransferIsShownOnceKeepsItsRateThenWaits) {
    constexpr unsigned long long kTotal = 1 << 20;
    TransferMeter meter;
    meter.Stage("read", kTotal);
    EXPECT_EQ(meter.Text(100), "read");
    EXPECT_TRUE(meter.Update(1024, 0));
    // Leaves measurable time between the two updates, so the finished line has a rate to show.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(meter.Update(kTotal, 0));
    EXPECT_TRUE(meter.complete());
    // A download's last, empty chunk reports the same count again.
    EXPECT_FALSE(meter.Update(kTotal, 0));
    std::string finished = meter.BarText(100);
    EXPECT_THAT(finished, ::testing::HasSubstr("100%"));
    EXPECT_THAT(finished, ::testing::HasSubstr("MB/s"));
    // A rate still divided by the running clock would drop from about 3.5 to 0.75 MB/s over this
    // pause, so the equality below shows that it was frozen at completion.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    EXPECT_EQ(meter.BarText(100), finished);  // the rate does not fall while the programmer works
    // The expected text stops before the last digit of the seconds, because a slow machine may
    // have waited longer.
    EXPECT_THAT(meter.Text(100), ::testing::StartsWith("read: waiting for the programmer 0:0"));
    // A count below the finished one starts the meter over: 4096 of 1048576 bytes is under half a
    // percent and shows as 0%.
    EXPECT_TRUE(meter.Update(4096, 0));  // the next transfer
    EXPECT_THAT(meter.Text(100), ::testing::HasSubstr("   0%"));
}

}  // namespace
}  // namespace vardex::cli
