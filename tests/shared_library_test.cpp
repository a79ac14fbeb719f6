// libvardex.so as a host sees it: what it exports, and what loading it does in
// the host's current directory. Hosts are separate processes in scratch directories.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "host/run_program.h"

namespace {

namespace fs = std::filesystem;
using vardex::test::ProgramRun;
using vardex::test::ReadWholeFile;
using vardex::test::ScratchDir;

// Each line of nm's output is expected to hold an address, a type and a name, and lines with fewer
// fields are skipped.
std::set<std::string> DefinedDynamicSymbols() {
    std::set<std::string> names;
    const std::string command = std::string("nm -D --defined-only ") + VARDEX_SHARED_LIBRARY;
    FILE *pipe = ::popen(command.c_str(), "r");
    // An empty set is also what a failing nm leaves, and the test rejects it before comparing
    // anything.
    if (pipe == nullptr) return names;
    char line[4096];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        std::istringstream fields(line);
        std::string address, type, name;
        if (fields >> address >> type >> name) names.insert(name);
    }
    ::pclose(pipe);
    return names;
}

// The names of the global: section of the linker version script.
std::set<std::string> MapNames() {
    // Two steps up from this source file is the project's root, so the lookup depends on the path
    // the compiler was given for __FILE__.
    const fs::path map = fs::path(__FILE__).parent_path().parent_path() / "src" / "api" / "vardex.map";
    std::string text = ReadWholeFile(map);
    // The tail from "local:" is cut off first, then everything through "global:", whose seven
    // characters explain the 7.
    text = text.substr(0, text.find("local:"));
    text = text.substr(text.find("global:") + 7);
    std::set<std::string> names;
    // Semicolons and spaces fall away because only identifiers match; a word in a comment inside
    // the section would be taken for a name too.
    const std::regex identifier(R"([A-Za-z_][A-Za-z0-9_]*)");
    for (std::sregex_iterator it(text.begin(), text.end(), identifier), end; it != end; ++it) {
        names.insert(it->str());
    }
    return names;
}

TEST(SharedLibrary, ExportsExactlyTheDocumentedNames) {
    const std::set<std::string> defined = DefinedDynamicSymbols();
    const std::set<std::string> documented = MapNames();
    ASSERT_FALSE(defined.empty()) << "nm gave nothing for " << VARDEX_SHARED_LIBRARY;
    // Guards against a map that was read wrongly, since the loops over a nearly empty set would
    // pass without checking much.
    ASSERT_GT(documented.size(), 20u);
    for (const std::string &name : defined) {
        EXPECT_TRUE(documented.count(name)) << name << " is exported but not documented";
        // Every std::, spdlog, fmt or jsoncpp symbol is a mangled C++ name.
        EXPECT_NE(name.rfind("_Z", 0), 0u) << name << ": a C++ symbol";
    }
    for (const std::string &name : documented) {
        EXPECT_TRUE(defined.count(name)) << name << " is documented but not exported";
    }
    // Every exported name is declared for hosts in the public header.
    const std::string header = ReadWholeFile(fs::path(__FILE__).parent_path().parent_path() / "include" / "vardex.h");
    for (const std::string &name : documented) {
        // The word boundary keeps a name from matching as the end of a longer one, and the
        // parenthesis asks for a function rather than a mention in prose.
        EXPECT_TRUE(std::regex_search(header, std::regex("\\b" + name + "\\(")))
            << name << " is exported but not declared in vardex.h";
    }
}

// ---- loading in a host -------------------------------------------------------

std::string LocalDate() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    // Ten characters and the terminating zero fit.
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &local);
    return text;
}

struct HostRun {
    ProgramRun run;
    std::string date;        // the build date the host was given
    fs::path log_file;       // the day file, when one exists
};

// By default SPDLOG_LEVEL is given no value, so the level set in the tester's own environment does
// not decide the result. This differs from passing an empty string, which LevelFromEnvironment
// tries.
HostRun RunHost(const ScratchDir &dir, const vardex::test::EnvChanges &env = {{"SPDLOG_LEVEL", {}}}) {
    HostRun host;
    // The date is taken before and after the run because the host may load the library just before
    // midnight; either day's file is accepted, the later one winning if both exist.
    const std::string before = LocalDate();
    host.run = vardex::test::RunProgram({VARDEX_LOAD_HOST, VARDEX_SHARED_LIBRARY}, dir, env);
    const std::string after = LocalDate();
    std::smatch date;
    // Without this line in the output the date stays empty, and the patterns built from it then do
    // not match a normal log.
    if (std::regex_search(host.run.out, date, std::regex(R"(GetCompTime 0 \[(.*)\])"))) host.date = date[1];
    for (const std::string &day : {before, after}) {
        const fs::path file = dir.work() / "log" / ("vardex_" + day + ".log");
        if (fs::exists(file)) host.log_file = file;
    }
    return host;
}

// The start lines and the line of GetCompTime, in the default pattern with CR LF.
std::string OneLoadPattern(const std::string &date) {
    const std::string stamp = R"(\[\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3}\] \[vardex\] \[info\] )";
    // The date goes into the pattern unescaped, which works because its letters, digits, spaces
    // and colons stand for themselves in a regular expression.
    const std::string date_line = stamp + "vardex\\.dll compile  Date: " + date + "\r\n";
    return stamp + "Program Start \\.\\.\\.\r\n" + date_line + date_line;
}

TEST(LoadedByHost, FirstLoadCreatesTheDayFileAndSecondAppends) {
    ScratchDir dir;
    const HostRun first = RunHost(dir);
    ASSERT_EQ(first.run.exit_code, 0) << first.run.out << first.run.err;
    // E4 B8 AD is the UTF-8 form of U+4E2D, so the conversion is checked both ways. Each count is
    // one more than the bytes or units shown.
    EXPECT_NE(first.run.out.find("UnicodeToUtf8 4 E4B8AD Utf8ToUnicode 2 4E2D\n"), std::string::npos)
        << first.run.out;
    // A day below ten is padded with a space, as in the compiler's __DATE__, and three spaces
    // separate it from the time.
    ASSERT_TRUE(std::regex_match(first.date, std::regex(R"([A-Z][a-z]{2} [ 123]\d \d{4}   \d\d:\d\d:\d\d)")))
        << first.date;
    ASSERT_FALSE(first.log_file.empty()) << "no ./log/vardex_" << LocalDate() << ".log";
    const std::string first_log = ReadWholeFile(first.log_file);
    // The pattern must match the whole file, so one extra or missing line fails the test.
    EXPECT_TRUE(std::regex_match(first_log, std::regex(OneLoadPattern(first.date)))) << first_log;

    const HostRun second = RunHost(dir);
    ASSERT_EQ(second.run.exit_code, 0) << second.run.err;
    // Both runs have to fall on the same day for this to hold.
    ASSERT_EQ(second.log_file, first.log_file);
    const std::string both = ReadWholeFile(second.log_file);
    // The old contents must still be there byte for byte at the front, which rules out a file that
    // was truncated and rewritten.
    EXPECT_EQ(both.substr(0, first_log.size()), first_log) << "the first load's lines were kept";
    EXPECT_TRUE(std::regex_match(both, std::regex(OneLoadPattern(first.date) + OneLoadPattern(first.date)))) << both;
}

TEST(LoadedByHost, LevelFromEnvironment) {
    // lines says whether the start lines, which are logged at info level, should reach the file.
    struct Case {
        const char *value;
        bool lines;
    };
    // A level given for vardex by name beats the general one, so "info,vardex=critical" silences
    // it. "other=warn" names a different logger and leaves the lines in place, as does an empty
    // value.
    for (const Case &c : {Case{"warn", false}, Case{"vardex=error", false}, Case{"info,vardex=critical", false},
                          Case{"off", false}, Case{"other=warn", true}, Case{"debug", true}, Case{"", true}}) {
        ScratchDir dir;
        const HostRun host = RunHost(dir, {{"SPDLOG_LEVEL", std::string(c.value)}});
        ASSERT_EQ(host.run.exit_code, 0) << c.value << ": " << host.run.err;
        // A missing file and an empty one count the same, so a silenced logger may still create
        // its day file.
        const std::string log = host.log_file.empty() ? "" : ReadWholeFile(host.log_file);
        if (c.lines) {
            EXPECT_TRUE(std::regex_match(log, std::regex(OneLoadPattern(host.date)))) << c.value << ": " << log;
        } else {
            EXPECT_EQ(log, "") << c.value;
        }
    }
}

TEST(LoadedByHost, LoadsWithLoggingOffWhenLogCannotBeMade) {
    ScratchDir dir;
    // A plain file takes the name the folder needs. The temporary stream closes at the end of this
    // statement, so the text is on disk before the host starts.
    std::ofstream(dir.work() / "log") << "not a folder";
    const HostRun host = RunHost(dir);
    EXPECT_EQ(host.run.exit_code, 0) << host.run.out << host.run.err;
    EXPECT_NE(host.run.out.find("GetCompTime 0 ["), std::string::npos) << host.run.out;
    EXPECT_NE(host.run.out.find("UnicodeToUtf8 4 E4B8AD Utf8ToUnicode 2 4E2D"), std::string::npos) << host.run.out;
    // The host must get exactly one line on standard error, not one for each message that could
    // not be logged.
    EXPECT_EQ(std::count(host.run.err.begin(), host.run.err.end(), '\n'), 1) << host.run.err;
    EXPECT_NE(host.run.err.find("logging is off"), std::string::npos) << host.run.err;
    // The file in the way must be left as it was, neither replaced nor appended to.
    EXPECT_EQ(ReadWholeFile(dir.work() / "log"), "not a folder");
}

}  // namespace
