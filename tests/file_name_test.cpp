#include "protocol/file_name.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using vardex::protocol::ExtractFileName;

struct NameCase {
    const char *label;
    const char *path;
    const char *name;
};

class FileNameSplit : public testing::TestWithParam<NameCase> {};

TEST_P(FileNameSplit, GivesNameAndExtension) {
    std::string name = "stale";
    ASSERT_TRUE(ExtractFileName(GetParam().path, &name));
    EXPECT_EQ(name, GetParam().name);
}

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
    const std::string longest(259, 'n');
    std::string name;
    ASSERT_TRUE(ExtractFileName(("C:\\dir\\" + longest).c_str(), &name));
    EXPECT_EQ(name, longest);

    EXPECT_FALSE(ExtractFileName(("C:\\dir\\" + longest + "x").c_str(), &name));
    EXPECT_EQ(name, "");
}

TEST(FileName, LongDirectoriesDoNotMatter) {
    const std::string path = std::string(1000, 'd') + "/a.bin";
    std::string name;
    ASSERT_TRUE(ExtractFileName(path.c_str(), &name));
    EXPECT_EQ(name, "a.bin");
}

TEST(FileName, NullPathIsRefused) {
    std::string name = "stale";
    EXPECT_FALSE(ExtractFileName(nullptr, &name));
    EXPECT_EQ(name, "");
}

}  // namespace
