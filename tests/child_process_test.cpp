// The launcher of child processes: what reaches the child (its arguments with
// spaces and quotes, environment changes, the current directory), its two
// streams kept apart or in one file, its exit status, and a child that
// outlives its limit. The child is this binary, running a disabled case.
#include "process/child_process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/os_traits.h"
#include "support/scratch_directory.h"

namespace vardex::test {
namespace {

using namespace std::chrono_literals;

const char *Variable(const char *name) {
    const char *value = std::getenv(name);
    return value ? value : "(unset)";
}

// The child: says what it was given, on both streams, and ends with status 3.
TEST(DISABLED_Child, SaysWhatItGot) {
    std::cout << "argument=" << ::testing::internal::GetArgvs().back() << "\n";
    std::cout << "SET=" << Variable("VARDEX_CHILD_SET") << " UNSET=" << Variable("VARDEX_CHILD_UNSET") << "\n";
    std::cout << "cwd=" << std::filesystem::current_path().filename().string() << "\n" << std::flush;
    std::cerr << "to stderr\n" << std::flush;
    std::exit(3);
}

TEST(DISABLED_Child, Sleeps) { std::this_thread::sleep_for(60s); }

// Its text with Windows' CR LF line ends as LF.
std::string Lines(std::string text) {
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    return text;
}

std::vector<std::string> OwnCase(const std::string &name, const std::string &extra = "--x") {
    return {OwnExecutable(), "--gtest_filter=DISABLED_Child." + name, "--gtest_also_run_disabled_tests", extra};
}

TEST(ChildProcess, PassesArgumentsEnvironmentAndDirectoryAndKeepsStreamsApart) {
    TempDirectory dir;
    std::filesystem::create_directory(dir / "work dir");
    ChildProcess child(OwnCase("SaysWhatItGot", "--say=\"a b\" \\"), {dir / "work dir", {{"VARDEX_CHILD_SET", "yes"}}, ""});
    ASSERT_TRUE(child.started());
    EXPECT_EQ(child.Wait(30s), 3) << child.Out() << child.Err();
    const std::string out = Lines(child.Out());
    EXPECT_NE(out.find("argument=--say=\"a b\" \\\n"), std::string::npos) << out;
    EXPECT_NE(out.find("SET=yes UNSET=(unset)\n"), std::string::npos) << out;
    EXPECT_NE(out.find("cwd=work dir\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("to stderr"), std::string::npos);
    EXPECT_NE(Lines(child.Err()).find("to stderr\n"), std::string::npos) << child.Err();
}

TEST(ChildProcess, UnsetsWhatThisProcessHasAndWritesBothStreamsToOneFile) {
    TempDirectory dir;
    const std::string log = dir / "child.log";
    std::ofstream(log) << "old text that must go\n";
    SetEnv("VARDEX_CHILD_UNSET", "inherited");
    ChildProcess child(OwnCase("SaysWhatItGot"), {"", {{"VARDEX_CHILD_UNSET", std::nullopt}}, log});
    SetEnv("VARDEX_CHILD_UNSET", nullptr);
    ASSERT_EQ(child.Wait(30s), 3);
    std::stringstream text;
    text << std::ifstream(log).rdbuf();
    EXPECT_NE(text.str().find("UNSET=(unset)"), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("to stderr"), std::string::npos) << text.str();
    EXPECT_EQ(text.str().find("old text"), std::string::npos);
    EXPECT_EQ(child.Out(), "");
}

TEST(ChildProcess, ChildPastItsLimitRunsOnUntilStopped) {
    ChildProcess child(OwnCase("Sleeps"));
    ASSERT_TRUE(child.started());
    EXPECT_EQ(child.Wait(200ms), ChildProcess::kNotEnded);
    EXPECT_TRUE(child.Running());
    child.Stop(StopRequest::kKill);
    EXPECT_EQ(child.Wait(30s), -9);
    EXPECT_FALSE(child.Running());
}

TEST(ChildProcess, ProgramThatCannotStartIsNotStarted) {
    TempDirectory dir;
    ChildProcess child({dir / "no such program"});
    // POSIX learns it after the fork: the child ends with 127 without running anything.
    if (child.started()) {
        EXPECT_EQ(child.Wait(30s), 127);
    }
}

}  // namespace
}  // namespace vardex::test
