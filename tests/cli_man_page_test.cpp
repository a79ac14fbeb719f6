// The man page and the bash completion script walked from a small CLI11 app:
// sections, nested commands, hidden entries, roff escapes; the page renders
// without warnings and the script completes in a real bash.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli/front/vardex_man_page.h"
#include "support/scratch_directory.h"

namespace vardex::cli {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// A tool shaped like ours: global options, a command with a file argument,
// a nested command, and hidden entries that must stay out of both outputs.
class SmallApp : public ::testing::Test {
protected:
    SmallApp() : app_("tool: moves bytes - quickly", "tool") {
        app_.fallthrough();
        app_.add_option("--ip", text_, "address to use")->type_name("ADDR");
        app_.add_flag("-y,--yes", flag_, "answer yes");
        app_.add_option("--report", text_, "append a line to FILE")->type_name("FILE");
        app_.add_option("--secret", text_, "not for users")->group("");
        app_.footer(".starts with a dot\n'starts with a quote\nback\\slash\n\nExamples:\n  tool write -y a.bin");
        CLI::App *write = app_.add_subcommand("write", "program an image");
        write->add_option("IMAGE", text_, "host file")->required()->type_name("FILE");
        write->add_option("--start", number_, "first address")->type_name("ADDR");
        write->add_flag("--erase", flag_, "erase first");
        write->footer("Writes.\n\nExample:\n  tool write --start 0x1000 a.bin");
        CLI::App *status = app_.add_subcommand("status", "status registers");
        status->add_subcommand("read", "read them")->add_option("COUNT", number_, "how many")->type_name("N");
        app_.add_subcommand("backdoor", "hidden")->group("");
    }

    std::string Page() { return ManPage(app_, "1.2.3"); }

    CLI::App app_;
    std::string text_;
    int number_ = 0;
    bool flag_ = false;
};

TEST_F(SmallApp, ManPageHasTheSectionsInOrder) {
    const std::string page = Page();
    EXPECT_EQ(page.rfind(".TH TOOL 1 \"\" \"tool 1.2.3\" \"User Commands\"\n", 0), 0u) << page;
    std::size_t at = 0;
    for (const char *section : {".SH NAME\ntool \\- moves bytes \\- quickly\n", ".SH SYNOPSIS\n", ".SH DESCRIPTION\n",
                                ".SH OPTIONS\n", ".SH COMMANDS\n", ".SS\ntool write\n", ".SS\ntool status\n",
                                ".SS\ntool status read\n", ".SH EXIT STATUS\n", ".SH SEE ALSO\n"}) {
        const std::size_t found = page.find(section, at);
        ASSERT_NE(found, std::string::npos) << section << "\n" << page;
        at = found;
    }
}

TEST_F(SmallApp, ManPageShowsOptionsArgumentsAndExamples) {
    const std::string page = Page();
    for (const char *expected : {
             "\\fBtool\\fR [\\fIOPTIONS\\fR] \\fICOMMAND\\fR [\\fIARGS\\fR]\n",
             "\\fBtool write\\fR [\\fIOPTIONS\\fR] \\fIIMAGE\\fR\n",
             "\\fBtool status read\\fR [\\fICOUNT\\fR]\n",
             ".TP\n\\fB\\-\\-ip\\fR \\fIADDR\\fR\naddress to use\n",
             ".TP\n\\fB\\-y\\fR, \\fB\\-\\-yes\\fR\nanswer yes\n",
             ".TP\n\\fIIMAGE\\fR\nhost file\n",
             ".TP\n\\fB\\-\\-erase\\fR\nerase first\n",
             ".nf\n  tool write \\-\\-start 0x1000 a.bin\n.fi\n",
             ".TP\n\\fB2\\fR\nthe command line is wrong, or a question was answered no (nothing was changed)\n",
             ".TP\n\\fB130\\fR\ninterrupted by Ctrl\\-C",
             "\\fBvardex\\-sim\\fR(1)",
         }) {
        EXPECT_THAT(page, HasSubstr(expected));
    }
    EXPECT_THAT(page, Not(HasSubstr("secret")));
    EXPECT_THAT(page, Not(HasSubstr("backdoor")));
    // Subcommands do not repeat the help flag or the footer they inherit.
    EXPECT_EQ(page.find("starts with a dot"), page.rfind("starts with a dot"));
    EXPECT_EQ(page.find("\\-\\-help"), page.rfind("\\-\\-help"));
}

TEST_F(SmallApp, ManPageEscapesRoffSpecials) {
    const std::string page = Page();
    EXPECT_THAT(page, HasSubstr("\n\\&.starts with a dot\n"));
    EXPECT_THAT(page, HasSubstr("\n\\&'starts with a quote\n"));
    EXPECT_THAT(page, HasSubstr("\nback\\eslash\n"));
    // Every control line is one of the macros the page means to use.
    const std::vector<std::string> macros = {".TH ", ".SH", ".SS", ".TP", ".PP", ".RS ", ".RE", ".nf", ".fi"};
    std::size_t start = 0;
    for (std::size_t end; (end = page.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string line = page.substr(start, end - start);
        if (line.empty() || (line[0] != '.' && line[0] != '\'')) continue;
        bool known = false;
        for (const std::string &macro : macros) known = known || line.rfind(macro, 0) == 0;
        EXPECT_TRUE(known) << line;
    }
}

// Runs a POSIX shell command in `directory`: its stdout and stderr together,
// or nullopt when there is no such shell here.
std::optional<std::string> RunShell(const std::string &directory, const std::string &command) {
    const std::string output = directory + "/shell-output.txt";
    if (std::system(("cd '" + directory + "' && (" + command + ") > '" + output + "' 2>&1").c_str()) == -1)
        return std::nullopt;
    std::ifstream in(output, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool ShellHas(const std::string &directory, const std::string &program) {
    return RunShell(directory, "command -v " + program + " >/dev/null && echo yes") == std::string("yes\n");
}

TEST_F(SmallApp, ManPageRendersWithoutWarnings) {
    test::TempDirectory directory;
    if (!ShellHas(directory.path(), "groff")) GTEST_SKIP() << "groff is not installed";
    test::WriteWholeFile(directory / "tool.1", Page());
    EXPECT_EQ(RunShell(directory.path(), "groff -man -Tutf8 -ww -z tool.1"), "");
    const std::string text = RunShell(directory.path(), "groff -man -Tascii -P-c -P-b -P-u tool.1").value_or("");
    EXPECT_THAT(text, HasSubstr("--start ADDR"));
    EXPECT_THAT(text, HasSubstr(".starts with a dot"));
    EXPECT_THAT(text, HasSubstr("back\\slash"));
}

// What the generated completion offers for the words typed so far (the last
// one is being completed), from a real bash inside `directory`. Bash hands
// "--opt=VALUE" over as the three words --opt, = and VALUE.
std::string Complete(const std::string &script, const std::string &directory, const std::string &words,
                     const std::string &function = "_tool") {
    test::WriteWholeFile(directory + "/completion.bash", script);
    return RunShell(directory, "bash -c 'source ./completion.bash; COMP_WORDS=(" + words +
                                   "); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); " + function + "; "
                                   "for w in \"${COMPREPLY[@]}\"; do printf \"%s \" \"$w\"; done'")
        .value_or("no shell");
}

TEST_F(SmallApp, BashCompletionOffersCommandsOptionsAndFiles) {
    test::TempDirectory directory;
    if (!ShellHas(directory.path(), "bash")) GTEST_SKIP() << "bash is not installed";
    test::WriteWholeFile(directory / "a.bin", "x");
    const std::string script = tools::BashCompletion(app_);
    EXPECT_THAT(script, HasSubstr("complete -o filenames -F _tool tool\n"));
    struct Case {
        const char *words;
        const char *offers;
    } cases[] = {
        {"tool \"\"", "write status "},
        {"tool s", "status "},
        {"tool --ip 10.0.0.7 w", "write "},       // the option's value is not a command
        {"tool status \"\"", "read "},
        {"tool --", "--help --ip --yes --report "},
        {"tool write --", "--start --erase --help --ip --yes --report "},  // global options fall through
        {"tool write --start \"\"", ""},            // an address: nothing to offer
        {"tool --report a", "a.bin "},            // a FILE value
        {"tool write a", "a.bin "},               // the IMAGE argument
        {"tool b", ""},                           // hidden command
    };
    for (const Case &c : cases) EXPECT_EQ(Complete(script, directory.path(), c.words), c.offers) << c.words;
}

// The tool's own script: the values of --progress, --format and --verify,
// and --region's from the --layout file named before it.
TEST(VardexCompletion, CompletesOptionValues) {
    test::TempDirectory directory;
    if (!ShellHas(directory.path(), "bash")) GTEST_SKIP() << "bash is not installed";
    const std::optional<std::string> script = RunShell(directory.path(), std::string(VARDEX_CLI_BINARY) + " --bash-completion");
    ASSERT_TRUE(script.has_value());
    test::WriteWholeFile(directory / "chip.layout", "# chip\n0:0fff boot\n1000:7fff app # main\n8000:ffff data\n");
    struct Case {
        const char *words;
        const char *offers;
    } cases[] = {
        {"vardex --progress \"\"", "auto bar plain none "},
        {"vardex --progress = p", "plain "},
        {"vardex write a.bin --verify =", "full touched sample none "},
        {"vardex write a.bin --verify = s", "sample "},
        {"vardex read out.hex --format \"\"", "bin ihex srec "},
        {"vardex erase --layout chip.layout --region \"\"", "boot app data "},
        {"vardex write a.bin --layout = chip.layout --region d", "data "},
        {"vardex erase --region \"\"", ""},  // no layout named yet
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Complete(*script, directory.path(), c.words, "_vardex"), c.offers) << c.words;
    }
}

// Installed as PREFIX/bin/vardex beside PREFIX/share/doc/vardex/cli.md,
// --help names that file; run from the build tree, the source tree's docs.
TEST(VardexHelp, PointsAtTheInstalledDocs) {
    test::TempDirectory prefix;
    namespace fs = std::filesystem;
    fs::create_directories(prefix / "bin");
    fs::create_directories(prefix / "share/doc/vardex");
    test::WriteWholeFile(prefix / "share/doc/vardex/cli.md", "# vardex\n");
    fs::copy_file(VARDEX_CLI_BINARY, prefix / "bin/vardex");
    const std::string installed = RunShell(prefix.path(), prefix / "bin/vardex --help").value_or("");
    EXPECT_THAT(installed, HasSubstr("See " + prefix / "share/doc/vardex/cli.md for the whole story."));
    const std::string built = RunShell(prefix.path(), std::string(VARDEX_CLI_BINARY) + " --help").value_or("");
    EXPECT_THAT(built, HasSubstr("See docs/cli.md for the whole story."));
}

}  // namespace
}  // namespace vardex::cli
