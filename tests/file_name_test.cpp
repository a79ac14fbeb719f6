/*
 * Checks how a file name is split from a host path, without touching the file system. Tables of
 * paths run through ExtractFileName, which returns whether it succeeded and writes the name to an
 * out-parameter. Slashes, backslashes and a leading drive colon end the directory part; a path
 * that ends there gives an empty name and still succeeds. A second table passes a lead-byte
 * predicate, so that the second byte of a double-byte character is not mistaken for a separator.
 * The remaining tests cover the length limit and a null path.
 */
#include "protocol/file_name.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using vardex::protocol::ExtractFileName;

struct NameCase {
    // Becomes part of the test's name, where GoogleTest accepts no spaces or punctuation.
    const char *label;
    const char *path;
    const char *name;
};

class FileNameSplit : public testing::TestWithParam<NameCase> {};

TEST_P(FileNameSplit, GivesNameAndExtension) {
    // A leftover value shows that the name is overwritten even when the result is empty.
    std::string name = "stale";
    ASSERT_TRUE(ExtractFileName(GetParam().path, &name));
    EXPECT_EQ(name, GetParam().name);
}

// A colon separates just behind a drive letter at the start: "D:a.bin" gives "a.bin", while
// "dir/a:b.bin" keeps "a:b.bin".
INSTANTIATE_TEST_SUITE_P(
    Paths, FileNameSplit,
    testing::Values(NameCase{"BareName", "a.bin", "a.bin"},
                    NameCase{"DriveAndBackslashes", "C:\\images\\v2\\a.bin", "a.bin"},
                    NameCase{"DriveAndSlashes", "C:/images/v2/a.bin", "a.bin"},
                    NameCase{"MixedSeparators", "images\\v2/old\\a.bin", "a.bin"},
                    NameCase{"AbsolutePosix", "/tmp/x/a.bin", "a.bin"},
                    NameCase{"DriveWithoutDirectory", "D:a.bin", "a.bin"},
                    NameCase{"EndsInBackslash", "C:\\images\\", ""},
                    NameCase{"EndsInSlash", "images/", ""}, NameCase{"DriveOnly", "C:", ""},
                    NameCase{"Empty", "", ""},
                    NameCase{"SeveralDots", "dir.d/fw.v1.2.bin", "fw.v1.2.bin"},
                    NameCase{"NoExtension", "dir/README", "README"},
                    NameCase{"LeadingDot", "dir/.hidden", ".hidden"},
                    NameCase{"TrailingDot", "dir/name.", "name."},
                    NameCase{"ColonLaterIsPartOfName", "dir/a:b.bin", "a:b.bin"},
                    NameCase{"BytesKeptAsTheyAre", "d/\xe9\x95\x9c\xe5\x83\x8f.bin",
                             "\xe9\x95\x9c\xe5\x83\x8f.bin"}),
    [](const testing::TestParamInfo<NameCase> &info) { return std::string(info.param.label); });

TEST(FileName, LongestNameFitsAndOneMoreByteIsRefused) {
    // The limit of 259 bytes applies to the name alone; the 7 bytes of "C:\dir\" do not count.
    const std::string longest(259, 'n');
    std::string name;
    ASSERT_TRUE(ExtractFileName(("C:\\dir\\" + longest).c_str(), &name));
    EXPECT_EQ(name, longest);

    EXPECT_FALSE(ExtractFileName(("C:\\dir\\" + longest + "x").c_str(), &name));
    // Refusal also clears the name accepted just before, so a caller cannot go on with the old
    // one.
    EXPECT_EQ(name, "");
}

TEST(FileName, LongDirectoriesDoNotMatter) {
    const std::string path = std::string(1000, 'd') + "/a.bin";
    std::string name;
    ASSERT_TRUE(ExtractFileName(path.c_str(), &name));
    EXPECT_EQ(name, "a.bin");
}

// Lead bytes of two double-byte code pages: GBK (936) and Shift JIS (932).
bool Gbk(unsigned char b) { return b >= 0x81 && b <= 0xFE; }
// The lead bytes come in two ranges; 0xA0 to 0xDF between them stand alone, whereas Gbk takes them
// as lead bytes.
bool ShiftJis(unsigned char b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

struct DoubleByteCase {
    const char *label;
    bool (*is_lead_byte)(unsigned char);
    const char *path;
    const char *name;     // with the code page's lead bytes
    const char *bytewise; // every byte on its own
};

class DoubleByteSplit : public testing::TestWithParam<DoubleByteCase> {};

// A trail byte 0x5C is the backslash's code but part of its character.
TEST_P(DoubleByteSplit, TrailBytesAreNeverSeparators) {
    const DoubleByteCase &c = GetParam();
    std::string name;
    ASSERT_TRUE(ExtractFileName(c.path, &name, c.is_lead_byte));
    EXPECT_EQ(name, c.name);
    // Without a predicate each byte counts by itself, so the 0x5C in a trail position does split.
    ASSERT_TRUE(ExtractFileName(c.path, &name));
    EXPECT_EQ(name, c.bytewise);
}

// In the second path the last two bytes are 81 5C. Read as a pair they end the name; read singly
// the path ends in a backslash and the name is empty. The literal in the last case is broken
// before "b" because the hex escape would otherwise swallow that letter.
INSTANTIATE_TEST_SUITE_P(
    CodePages, DoubleByteSplit,
    testing::Values(
        // 目录\乗.bin: 乗 is 81 5C in GBK.
        DoubleByteCase{"Gbk", &Gbk, "\xc4\xbf\xc2\xbc\\\x81\x5c.bin", "\x81\x5c.bin", ".bin"},
        DoubleByteCase{"GbkDriveAndTrailInDirectory", &Gbk, "C:\\\x81\x5c\\a\x81\x5c", "a\x81\x5c", ""},
        // 目録\表.bin: 表 is 95 5C in Shift JIS; ソ (83 5C) ends the directory.
        DoubleByteCase{"ShiftJis", &ShiftJis, "\x96\xda\x98\x5e\x83\x5c\\\x95\x5c.bin", "\x95\x5c.bin", ".bin"},
        // A lead byte that ends the path stands alone.
        DoubleByteCase{"LeadByteAtTheEnd", &Gbk, "dir\\name\x81", "name\x81", "name\x81"},
        // Single-byte characters between the pairs split as usual.
        DoubleByteCase{"SingleBytesBetween", &ShiftJis, "a/\x95\x5c" "b\\c.bin", "c.bin", "c.bin"}),
    [](const testing::TestParamInfo<DoubleByteCase> &info) { return std::string(info.param.label); });

TEST(FileName, NullPathIsRefused) {
    std::string name = "stale";
    EXPECT_FALSE(ExtractFileName(nullptr, &name));
    EXPECT_EQ(name, "");
}

}  // namespace
