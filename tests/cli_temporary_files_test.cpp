// The tool's temporary files: made under names nobody can guess ahead and
// only where nothing has the name yet, so a link planted in a shared
// directory is never written through; a killed run's private directory is
// removed by the next run.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli_harness.h"
#include "common/new_file.h"
#include "common/private_dir.h"
#include "support/sim_fixture.h"

namespace vardex::test {
namespace {

namespace fs = std::filesystem;

// The id of a process that has ended (and been reaped).
unsigned long EndedPid() {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return static_cast<unsigned long>(child);
}

void Touch(const fs::path &path, const std::string &text = "precious") { std::ofstream(path) << text; }

TEST(CliTemporaryFiles, AbandonedPrivateDirectoriesAreRemovedAndNothingElse) {
    TempDirectory parent;
    const fs::path root = parent.path();
    const std::string dead = std::to_string(EndedPid()), alive = std::to_string(::getpid());
    fs::create_directory(root / "elsewhere");
    Touch(root / "elsewhere" / "kept");
    struct Case {
        std::string name;
        enum { kDirectory, kLink, kFile } kind;
        bool removed;
    } cases[] = {
        {"vardex-" + dead + "-a1b2c3", Case::kDirectory, true},
        {"vardex-" + alive + "-d4e5f6", Case::kDirectory, false},  // this process's own
        {"vardex-" + dead + "-link", Case::kLink, false},          // a link is never followed
        {"vardex-" + dead + "-file", Case::kFile, false},
        {"vardex-" + dead, Case::kDirectory, false},  // not the shape the tool makes
        {"vardex-x" + dead + "-abcdef", Case::kDirectory, false},
        {"other-" + dead + "-abcdef", Case::kDirectory, false},
    };
    for (const Case &c : cases) {
        const fs::path path = root / c.name;
        if (c.kind == Case::kDirectory) {
            fs::create_directory(path);
            Touch(path / "vardex-1-127.0.0.1-readback.bin");
        } else if (c.kind == Case::kLink) {
            fs::create_directory_symlink(root / "elsewhere", path);
        } else {
            Touch(path);
        }
    }
    tools::RemoveAbandonedDirectories(root.string());
    for (const Case &c : cases) EXPECT_EQ(!fs::exists(fs::symlink_status(root / c.name)), c.removed) << c.name;
    EXPECT_TRUE(fs::exists(root / "elsewhere" / "kept"));
}

TEST(CliTemporaryFiles, PrivateDirectoryIsNewUnguessableAndOnlyOurs) {
    TempDirectory parent;
    const std::string first = tools::MakePrivateDirectory(parent.path());
    const std::string second = tools::MakePrivateDirectory(parent.path());
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());
    EXPECT_NE(first, second);
    const std::string stem = parent / ("vardex-" + std::to_string(::getpid()) + "-");
    EXPECT_EQ(first.rfind(stem, 0), 0u) << first;
    struct stat st {};
    ASSERT_EQ(::stat(first.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(CliTemporaryFiles, NewFileIsNeverMadeThroughAnExistingNameOrLink) {
    TempDirectory dir;
    Touch(dir / "victim");
    fs::create_symlink(dir / "victim", dir / "to-victim");
    fs::create_symlink(dir / "absent", dir / "dangling");
    for (const char *name : {"victim", "to-victim", "dangling"}) {
        std::string error;
        std::FILE *file = tools::CreateNewFile(dir / name, &error);
        EXPECT_EQ(file, nullptr) << name;
        if (file) std::fclose(file);
        EXPECT_FALSE(error.empty()) << name;
    }
    EXPECT_EQ(fs::file_size(dir / "victim"), 8u);
    EXPECT_FALSE(fs::exists(dir / "absent"));
    std::string error;
    std::FILE *fresh = tools::CreateNewFile(dir / "fresh", &error);
    ASSERT_NE(fresh, nullptr) << error;
    EXPECT_EQ(std::fputs("x", fresh), 1);
    std::fclose(fresh);
    EXPECT_EQ(fs::file_size(dir / "fresh"), 1u);
    EXPECT_EQ(tools::RandomHex(6).size(), 12u);
    EXPECT_NE(tools::RandomHex(8), tools::RandomHex(8));
}

// The tool itself: `read OUT` beside links planted at the partial copy's old
// fixed name, and a private directory a killed run left in $TMPDIR.
TEST(CliTemporaryFiles, ReadPassesPlantedLinksByAndClearsAKilledRunsDirectory) {
    sim::Options options;
    options.flash_size = 64 * 1024;
    auto sim = StartSim(options);
    TempDirectory dir, temp;
    ScopedEnvironment tmpdir("TMPDIR", temp.path());
    const fs::path stale = fs::path(temp.path()) / ("vardex-" + std::to_string(EndedPid()) + "-q1w2e3");
    fs::create_directory(stale);
    Touch(stale / "left.bin");
    Touch(dir / "victim");
    fs::create_symlink(dir / "victim", dir / "out.bin.part");
    ToolRun run = RunTool(dir.path(), {"--ip", sim->address(), "read", "out.bin", "--start", "0", "--length", "4096"});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(fs::file_size(dir / "out.bin"), 4096u);
    EXPECT_EQ(fs::file_size(dir / "victim"), 8u);
    EXPECT_TRUE(fs::is_symlink(dir / "out.bin.part"));
    EXPECT_FALSE(fs::exists(stale));
    // Nothing of the run itself stays behind either.
    std::vector<std::string> left;
    for (const auto &entry : fs::directory_iterator(temp.path())) left.push_back(entry.path().filename().string());
    EXPECT_THAT(left, ::testing::IsEmpty());
}

}  // namespace
}  // namespace vardex::test
