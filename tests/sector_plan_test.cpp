// The safe write's pure planning: which sectors change, which of them need an
// erase, how runs are merged and cut, and which bytes an erase must keep.
#include <gtest/gtest.h>

#include <vector>

#include "files/sector_plan.h"
#include "support/transfer_helpers.h"

namespace vardex::files {
namespace {

TEST(SectorPlan, EraseOnlyWhereABitMustRise) {
    // An erase is needed when a bit is 0 in old and 1 in wanted. 0x0F to 0x0E only clears bit 0,
    // while 0x7F to 0xFF raises bit 7. The rising bit sits in the last byte, so a scan that ends
    // early would miss it.
    struct Case {
        const char *name;
        std::vector<std::uint8_t> old, wanted;
        bool erase;
    } cases[] = {
        {"blank", {0xFF, 0xFF}, {0x12, 0x00}, false},
        {"clears bits only", {0xF3, 0x0F}, {0x03, 0x0E}, false},
        {"same", {0x5A, 0xA5}, {0x5A, 0xA5}, false},
        {"one bit rises in the last byte", {0x00, 0x7F}, {0x00, 0xFF}, true},
        {"to erased", {0x00}, {0xFF}, true},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(NeedsErase(c.old.data(), c.wanted.data(), c.old.size()), c.erase) << c.name;
    }
}

// Eight sectors at 0x10000 holding the image but where `changes` flip a bit
// (a 1 rising where the flash holds 0 marks an erase).
TEST(SectorPlan, RunsOfChangedSectorsAndTheirErases) {
    struct Case {
        const char *name;
        // Each offset lies in a sector of its own, counted from 0x10000: 0x1fff is in the second
        // sector and 0x2000 in the third.
        std::vector<std::size_t> cleared, raised;  // offsets: a bit goes 1 -> 0, or 0 -> 1
        // The longest program run in bytes. With 0x2000, three changed neighbours become one run
        // of two sectors and one of a single sector.
        std::uint64_t run_limit;
        // Ranges are a start and a length. Erase runs are formed separately, so one program run of
        // three sectors can contain an erase of only the middle one.
        std::vector<Range> program, erase;
    } cases[] = {
        {"unchanged", {}, {}, 1 << 20, {}, {}},
        {"one cleared bit", {0x2345}, {}, 1 << 20, {{0x12000, 0x1000}}, {}},
        {"first and last byte", {0}, {8 * 4096 - 1}, 1 << 20, {{0x10000, 0x1000}, {0x17000, 0x1000}}, {{0x17000, 0x1000}}},
        {"adjacent sectors merge", {0x1fff, 0x3000}, {0x2000}, 1 << 20, {{0x11000, 0x3000}}, {{0x12000, 0x1000}}},
        {"erases merge apart from the run", {}, {0x1000, 0x2000}, 1 << 20, {{0x11000, 0x2000}}, {{0x11000, 0x2000}}},
        {"a run stops at the limit", {0x0, 0x1000, 0x2000}, {}, 0x2000, {{0x10000, 0x2000}, {0x12000, 0x1000}}, {}},
    };
    for (const Case &c : cases) {
        // 0x55 has bit 0 set and bit 1 clear, so 0x54 purely clears a bit and 0x57 purely raises
        // one.
        std::vector<std::uint8_t> flash(8 * 4096, 0x55);
        std::vector<std::uint8_t> wanted = flash;
        for (std::size_t at : c.cleared) wanted[at] = 0x54;
        for (std::size_t at : c.raised) wanted[at] = 0x57;
        const SectorPlan plan = PlanSectors(0x10000, wanted.data(), flash.data(), wanted.size(), c.run_limit);
        EXPECT_EQ(plan.sectors, 8u) << c.name;
        EXPECT_EQ(plan.program_runs, c.program) << c.name;
        EXPECT_EQ(plan.erase_runs, c.erase) << c.name;
        EXPECT_EQ(plan.changes.size(), c.cleared.size() + c.raised.size()) << c.name;  // one sector each
    }
}

TEST(SectorPlan, AnEraseKeepsTheBytesOfItsSectorOutsideTheImage) {
    // 0x1800 plus 0x1000 ends at 0x2800, which rounds out to 0x1000 up to 0x3000. The next line
    // has two bytes that straddle a boundary and so need two sectors.
    EXPECT_EQ(SectorCover({0x1800, 0x1000}), (Range{0x1000, 0x2000}));
    EXPECT_EQ(SectorCover({0xfff, 2}), (Range{0, 0x2000}));
    struct Case {
        const char *name;
        Range image;
        // The start address of the sector being erased.
        std::uint64_t sector;
        // At most one range before the image and one after it. An image that reaches a sector's
        // edge gives no empty range on that side.
        std::vector<Range> kept;
    } cases[] = {
        {"inside the image", {0x1000, 0x3000}, 0x2000, {}},
        {"image starts in it", {0x1800, 0x3000}, 0x1000, {{0x1000, 0x800}}},
        {"image ends in it", {0x1000, 0x1100}, 0x2000, {{0x2100, 0xF00}}},
        {"image inside it", {0x3010, 0x20}, 0x3000, {{0x3000, 0x10}, {0x3030, 0xFD0}}},
        {"image ends at its end", {0x3800, 0x800}, 0x3000, {{0x3000, 0x800}}},
    };
    for (const Case &c : cases) EXPECT_EQ(KeptOutside(c.image, c.sector), c.kept) << c.name;
}

}  // namespace
}  // namespace vardex::files
