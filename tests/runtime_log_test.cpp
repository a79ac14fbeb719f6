// The module logger of this test binary writes to log/ under the test's working
// directory, shared with every other test process: each case finds its own
// lines by a marker. Cases that need a log of their own run in a fresh process
// in a scratch directory.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "host/dynamic_library.h"
#include "host/run_program.h"
#include "runtime/ipv4_address.h"
#include "runtime/log.h"
#include "runtime/platform/platform.h"
#include "support/os_traits.h"

namespace {

using vardex::test::ReadWholeFile;

// The day file outlives the process, and process ids come back (under wine
// the same few on every run): a random number per process keeps runs apart.
std::string NewMarker() {
    static const unsigned long long run = std::random_device{}() * 4294967296ULL + std::random_device{}();
    static int counter = 0;
    return "mark-" + std::to_string(vardex::platform::ProcessId()) + "-" + std::to_string(run) + "-" +
           std::to_string(++counter) + ":";
}

std::vector<std::string> Lines(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Lines of a log text whose message starts with marker, as written (CR kept).
std::vector<std::string> LinesWith(const std::string &log, const std::string &marker) {
    std::vector<std::string> found;
    for (const std::string &line : Lines(log)) {
        if (line.find("] " + marker) != std::string::npos) found.push_back(line);
    }
    return found;
}

std::vector<std::string> OwnLogLines(const std::string &marker) {
    vardex::runtime::FlushLog();
    const std::string file = vardex::runtime::LogFileName();
    EXPECT_FALSE(file.empty()) << "this binary's module logger has no file";
    return LinesWith(ReadWholeFile(file), marker);
}

// The default pattern, then CR LF.
std::regex LinePattern(const std::string &level, const std::string &text) {
    const std::string escaped = std::regex_replace(text, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
    return std::regex(R"(\[\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3}\] \[vardex\] \[)" + level + R"(\] )" + escaped +
                      "\r");
}

bool LevelsFromEnvironment() {
    const char *value = std::getenv("SPDLOG_LEVEL");
    return value != nullptr && *value != 0;
}

TEST(WriteLog, LevelsZeroToFiveOnlyAndInfoByDefault) {
    if (LevelsFromEnvironment()) GTEST_SKIP() << "SPDLOG_LEVEL is set for this run";
    struct Case {
        int level;
        const char *name;  // nullptr: nothing is written
    };
    const std::vector<Case> cases = {{0, nullptr},      {1, nullptr},    {2, "info"},  {3, "warning"},
                                     {4, "error"},      {5, "critical"}, {6, nullptr}, {-1, nullptr},
                                     {1000, nullptr}};
    std::vector<std::string> markers;
    for (const Case &c : cases) {
        markers.push_back(NewMarker());
        WriteLog(c.level, "%s level %d", markers.back().c_str(), c.level);
    }
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto lines = OwnLogLines(markers[i]);
        if (cases[i].name == nullptr) {
            EXPECT_TRUE(lines.empty()) << "level " << cases[i].level << " wrote " << lines.front();
            continue;
        }
        ASSERT_EQ(lines.size(), 1u) << "level " << cases[i].level;
        EXPECT_TRUE(std::regex_match(lines[0], LinePattern(cases[i].name, markers[i] + " level " +
                                                                                 std::to_string(cases[i].level))))
            << lines[0];
    }
}

TEST(WriteLog, TextIsWrittenExactlyAsFormatted) {
    const std::string m = NewMarker();
    WriteLog(2, "%s1 {} {0} {:x} }{", m.c_str());
    WriteLog(2, "%s2 100%% %%d", m.c_str());
    WriteLog(2, "%s3 %s", m.c_str(), "{} %s %d {{}}");
    WriteLog(2, "%s4 \xD6\xD0\xCE\xC4", m.c_str());  // "中文" in GBK
    WriteLog(2, "%s5 %05d|%-3s|%x|%.2f", m.c_str(), 42, "a", 255u, 1.5);
    const std::vector<std::string> expected = {
        m + "1 {} {0} {:x} }{",      // braces in the format
        m + "2 100% %d",             // percent signs
        m + "3 {} %s %d {{}}",       // braces and percent signs in an argument
        m + "4 \xD6\xD0\xCE\xC4",    // GBK bytes unchanged
        m + "5 00042|a  |ff|1.50",   // printf conversions
    };
    const auto lines = OwnLogLines(m);
    ASSERT_EQ(lines.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_TRUE(std::regex_match(lines[i], LinePattern("info", expected[i]))) << lines[i];
    }
}

// Under log/ of the directory current at the module's start, named absolutely:
// a host that changes its directory later keeps its log where it was.
TEST(ModuleLogger, WritesTheDayFileUnderLog) {
    const std::string name = vardex::runtime::LogFileName();
    EXPECT_TRUE(std::regex_match(name, std::regex(R"(.*[/\\]\.?[/\\]?log[/\\]vardex_\d{4}-\d{2}-\d{2}\.log)")))
        << name;
    const std::filesystem::path file(name);
    EXPECT_TRUE(file.is_absolute()) << name;
    EXPECT_TRUE(std::filesystem::equivalent(file.parent_path(), std::filesystem::current_path() / "log")) << name;
}

// ---- in a fresh process with a log of its own ---------------------------------

constexpr std::size_t kLongestText = 409599;

TEST(DISABLED_FreshModule, WriteLongText) {
    const std::string text = std::string(kLongestText + 100, 'x') + "TAIL";
    WriteLog(2, "long:%s", text.c_str());
    WriteLog(2, "after long");
}

TEST(WriteLog, CutsTextAfter409599Bytes) {
    vardex::test::ScratchDir dir;
    const auto run = vardex::test::RunOwnCase("DISABLED_FreshModule.WriteLongText", dir, {{"SPDLOG_LEVEL", {}}});
    ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
    std::string log;
    for (const auto &entry : std::filesystem::directory_iterator(dir.work() / "log")) log += ReadWholeFile(entry);
    const auto lines = LinesWith(log, "long:");
    ASSERT_EQ(lines.size(), 1u);
    const std::string text = lines[0].substr(lines[0].find("long:"));
    EXPECT_EQ(text, "long:" + std::string(kLongestText - 5, 'x') + "\r");
    EXPECT_EQ(LinesWith(log, "after long").size(), 1u);
}

// A host that has a logger named "vardex" already (here: this binary's own
// module) loads the library: the library loads with logging off and works.
TEST(DISABLED_FreshModule, LoadLibraryBesideThisModule) {
    void *lib = OpenLibrary(VARDEX_SHARED_LIBRARY);
    ASSERT_NE(lib, nullptr) << LibraryError();
    auto get_comp_time = reinterpret_cast<int (*)(char **)>(LibrarySymbol(lib, "GetCompTime"));
    auto utf8_to_unicode = reinterpret_cast<int (*)(char *, wchar_t *)>(LibrarySymbol(lib, "Utf8ToUnicode"));
    ASSERT_NE(get_comp_time, nullptr);
    ASSERT_NE(utf8_to_unicode, nullptr);
    char *date = nullptr;
    EXPECT_EQ(get_comp_time(&date), 0);
    EXPECT_STREQ(date, vardex::runtime::BuildDateText());
    char source[] = "\xE4\xB8\xAD";
    wchar_t wide[4096] = {};
    EXPECT_EQ(utf8_to_unicode(source, wide), 2);
    EXPECT_EQ(wide[0], 0x4E2D);
    CloseLibrary(lib);
    // Unloading the library left this module's logger registered and writing.
    WriteLog(2, "still logging");
}

// Where the library shares the host's logging library (a shared libspdlog), the
// name is taken and the library logs nothing; a Windows DLL has its own, and
// both modules write their lines to the day file.
TEST(ModuleLogger, LoadsBesideAHostModuleThatHasItsOwnLogger) {
    vardex::test::ScratchDir dir;
    const auto run =
        vardex::test::RunOwnCase("DISABLED_FreshModule.LoadLibraryBesideThisModule", dir, {{"SPDLOG_LEVEL", {}}});
    ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
    std::string log;
    for (const auto &entry : std::filesystem::directory_iterator(dir.work() / "log")) log += ReadWholeFile(entry);
    if (vardex::test::LibrarySharesTheHostsLoggingRegistry()) {
        EXPECT_NE(run.err.find("logging is off"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("already exists"), std::string::npos) << run.err;
        EXPECT_EQ(LinesWith(log, "Program Start").size(), 1u) << "only this binary's module writes here";
    } else {
        EXPECT_EQ(LinesWith(log, "Program Start").size(), 2u) << "this binary's module and the library";
    }
    EXPECT_EQ(LinesWith(log, "still logging").size(), 1u);
}

// ---- trace ---------------------------------------------------------------------

class TraceDebugTest : public ::testing::Test {
protected:
    void SetUp() override { vardex::platform::SetTraceHandler(&Collect, &trace_); }
    void TearDown() override { vardex::platform::SetTraceHandler(nullptr, nullptr); }
    static void Collect(const wchar_t *text, void *user) { static_cast<std::vector<std::wstring> *>(user)->push_back(text); }
    std::vector<std::wstring> trace_;
};

TEST_F(TraceDebugTest, FormatsWideTextIntoOneTrace) {
    EXPECT_EQ(TraceDebug(L"Socket Connect Error %d %ls %s\n", 111, L"\x4E2D", "ip"), 0);
    ASSERT_EQ(trace_.size(), 1u);
    EXPECT_EQ(trace_[0], L"Socket Connect Error 111 \x4E2D ip\n");
}

TEST_F(TraceDebugTest, CutsTextAfter4094Characters) {
    const std::wstring exact(4094, L'y');
    const std::wstring longer(5000, L'z');
    TraceDebug(L"%ls", exact.c_str());
    TraceDebug(L"%ls", longer.c_str());
    ASSERT_EQ(trace_.size(), 2u);
    EXPECT_EQ(trace_[0], exact);
    EXPECT_EQ(trace_[1], std::wstring(4094, L'z'));
}

// ---- address pattern and build date ------------------------------------------

TEST(IsIpv4Address, WholeDottedQuadOnly) {
    struct Case {
        const char *text;
        bool ok;
    };
    for (const Case &c : {Case{"192.168.0.50", true}, Case{"0.0.0.0", true}, Case{"255.255.255.255", true},
                          Case{"127.10.200.9", true}, Case{"256.1.1.1", false}, Case{"1.2.3.260", false},
                          Case{"01.2.3.4", false}, Case{"1.2.3", false}, Case{"1.2.3.4.5", false},
                          Case{" 1.2.3.4", false}, Case{"1.2.3.4 ", false}, Case{"a1.2.3.4", false},
                          Case{"1..2.3", false}, Case{"1.2.3.-4", false}, Case{"", false}, Case{nullptr, false}}) {
        EXPECT_EQ(vardex::runtime::IsIpv4Address(c.text), c.ok) << (c.text ? c.text : "(null)");
    }
}

}  // namespace
