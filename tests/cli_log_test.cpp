// vardex log: the library's daily log (GBK, CR LF) shown in UTF-8 with the
// fixed phrases' English beside them, a day chosen or followed; and the
// library's trace kept off the terminal unless --verbose.
#include <filesystem>
#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli/front/log_command.h"
#include "cli_harness.h"
#include "support/sim_fixture.h"

namespace vardex::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Lines as the library writes them: GBK bytes, CR LF.
constexpr const char *kGpioLine = "[2024-05-01 09:30:00.125] [vardex] [info] Cmd_GPIO \xbf\xd8\xd6\xc6PIN 5 "
                                  "\xc9\xe8\xd6\xc3\xd7\xb4\xcc\xac\xce\xaa \xb8\xdf \xd6\xb4\xd0\xd0\xcd\xea\xb3\xc9\r";
// The text stops at CR without the LF, which is the form LogLineForPeople takes a line in; SetUp
// adds the LF where a real file needs it.
constexpr const char *kWriteLine =
    "[2024-05-01 09:30:01.500] [vardex] [info] WriteFile  a.bin \xb7\xa2\xcb\xcd\xcd\xea\xb3\xc9 "
    "\xb7\xb5\xbb\xd8\xd6\xb5 0\r";

// Each raw value is one line without its LF. A trailing CR is dropped, and a line without one
// passes through unchanged. 高 gets its English only as part of the phrase 设置状态为 高, never by
// itself.
TEST(CliLog, LinesAreShownInUtf8WithTheirEnglish) {
    struct Case {
        std::string raw, shown;
    } cases[] = {
        {kGpioLine,
         "[2024-05-01 09:30:00.125] [vardex] [info] Cmd_GPIO 控制 (control)PIN 5 设置状态为 高 (set state to high) "
         "执行完成 (done)"},
        {kWriteLine, "[2024-05-01 09:30:01.500] [vardex] [info] WriteFile  a.bin 发送完成 (sent) 返回值 (result) 0"},
        {"[x] Cmd_ReadFile r.bin   \xd6\xb4\xd0\xd0\xcd\xea\xb3\xc9 \xb7\xb5\xbb\xd8\xd6\xb5 3 "
         "\xb7\xb5\xbb\xd8\xd0\xc5\xcf\xa2no file\r",
         "[x] Cmd_ReadFile r.bin   执行完成 (done) 返回值 (result) 3 返回信息 (message)no file"},
        {"[x] Program Start ...\r", "[x] Program Start ..."},
        {"plain, no CR", "plain, no CR"},
        // A programmer's text in the line: its GBK 高 stays unannotated, its ESC escaped.
        {"msg \xb8\xdf\x1b[2J \xff", "msg 高\\e[2J \xef\xbf\xbd"},
    };
    // The byte 0xff in the last row starts no GBK character, so it comes out as U+FFFD, whose
    // UTF-8 bytes are ef bf bd.
    for (const Case &c : cases) EXPECT_EQ(cli::LogLineForPeople(c.raw), c.shown) << c.shown;
    EXPECT_TRUE(cli::IsLogDate("2024-05-01"));
    // The first is a digit short, the second lacks the dashes, and the third has the right length
    // and dashes but a letter where a digit belongs.
    for (const char *bad : {"2024-5-01", "20240501", "2024-05-0x", ""}) EXPECT_FALSE(cli::IsLogDate(bad)) << bad;
}

class CliLogFiles : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directory(dir_ / "log");
        Append("2024-05-01", std::string(kGpioLine) + "\n" + kWriteLine + "\n");
    }
    // Appends raw bytes, creating the file if the day has none. Binary mode keeps CR LF as given,
    // and the temporary stream closes at the end of the statement, so the bytes are in the file on
    // return.
    void Append(const std::string &date, const std::string &text) {
        std::ofstream(dir_ / ("log/vardex_" + date + ".log"), std::ios::binary | std::ios::app) << text;
    }
    TempDirectory dir_;
};

TEST_F(CliLogFiles, ADayIsShownOrSaidToBeMissing) {
    ToolRun day = RunTool(dir_.path(), {"log", "--date", "2024-05-01"});
    EXPECT_EQ(day.status, 0) << day.err;
    // The expected text comes from LogLineForPeople itself, so this checks how the command picks
    // the file and splits its lines; the wording is pinned by the table test above.
    EXPECT_EQ(day.out, cli::LogLineForPeople(kGpioLine) + "\n" + cli::LogLineForPeople(kWriteLine) + "\n");
    ToolRun json = RunTool(dir_.path(), {"--json", "log", "--date", "2024-05-01"});
    auto lines = json.JsonLines();
    ASSERT_EQ(lines.size(), 2u) << json.out;
    EXPECT_EQ(lines[1]["line"], cli::LogLineForPeople(kWriteLine));
    struct Case {
        std::vector<std::string> args;
        const char *text;
    } refused[] = {
        {{"log", "--date", "2024-05-02"}, "cannot read ./log/vardex_2024-05-02.log"},
        {{"log", "--date", "May 1"}, "is not YYYY-MM-DD"},
    };
    // The first date is well formed but has no file, the second fails the form check before any
    // file matters; both exit with 2.
    for (const Case &c : refused) {
        ToolRun run = RunTool(dir_.path(), c.args);
        EXPECT_EQ(run.status, 2) << run.out << run.err;
        EXPECT_THAT(run.err, HasSubstr(c.text));
    }
}

TEST_F(CliLogFiles, FollowShowsWhatIsAddedUntilInterrupted) {
    ChildProcess follow({VARDEX_CLI_BINARY, "log", "--date", "2024-05-01", "--follow"}, ToolOptions(dir_.path()));
    // Waiting for the last line already in the file makes sure the appends below are picked up by
    // following, not by the first read.
    ASSERT_TRUE(follow.WaitForOut("返回值 (result) 0", std::chrono::seconds(20))) << follow.Out() << follow.Err();
    // Added in two writes, the second ending the line.
    Append("2024-05-01", "[later] \xb4\xb4\xbd\xa8");
    // The split falls inside the phrase 创建完成, so its English can appear only if the follower holds
    // the unfinished line until the LF arrives.
    Append("2024-05-01", "\xcd\xea\xb3\xc9\r\n");
    EXPECT_TRUE(follow.WaitForOut("[later] 创建完成 (created)\n", std::chrono::seconds(20))) << follow.Out();
    follow.Stop(StopRequest::kInterrupt);
    // 130 is 128 plus 2, the number of SIGINT, as shells report an interrupted program.
    EXPECT_EQ(follow.Wait(std::chrono::seconds(20)), 130);
}

// Both runs send the same command to the same simulator, so --verbose is the only difference. The
// trace is looked for on stderr.
TEST(CliLog, LibraryTraceOnlyWithVerbose) {
    auto sim = StartSim(sim::Options{});
    TempDirectory dir;
    ToolRun quiet = RunTool(dir.path(), {"--ip", sim->address(), "status", "read"});
    ToolRun verbose = RunTool(dir.path(), {"--verbose", "--ip", sim->address(), "status", "read"});
    EXPECT_EQ(quiet.status, 0) << quiet.err;
    EXPECT_EQ(verbose.status, 0) << verbose.err;
    EXPECT_THAT(quiet.err, Not(HasSubstr("connect!")));
    EXPECT_THAT(verbose.err, HasSubstr("connect!"));
}

}  // namespace
}  // namespace vardex::test
