// What the programmer says reaches the terminal as text: its control
// characters are shown escaped in human output and escaped as JSON escapes
// them in --json output.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli/planning/visible_text.h"
#include "cli_harness.h"
#include "support/scripted_programmer.h"

namespace vardex::test {
namespace {

using cli::VisibleText;
using ::testing::HasSubstr;
using ::testing::Not;

TEST(CliVisibleText, ControlCharactersAreShownEscaped) {
    struct Case {
        std::string text, shown;
    } cases[] = {
        {"plain text, 100% ok \\ /", "plain text, 100% ok \\ /"},
        {"\x1b[2J\x1b[31mred", "\\e[2J\\e[31mred"},
        {"done\rfake ok", "done\\rfake ok"},
        {std::string("a\0b", 3), "a\\x00b"},
        {"\a\b\t\n\v\f", "\\a\\b\\t\\n\\v\\f"},
        {"\x01\x1f\x7f", "\\x01\\x1f\\x7f"},
        {"\xc2\x9b" "2J", "\\u009b2J"},                        // C1 CSI
        {"\xe2\x80\xae" "evil", "\\u202eevil"},                 // right-to-left override
        {"Gr\xc3\xbc\xc3\x9f \xe5\x86\x99\xe5\x85\xa5 \xf0\x9f\x94\xa5", "Gr\xc3\xbc\xc3\x9f \xe5\x86\x99\xe5\x85\xa5 \xf0\x9f\x94\xa5"},
        {"\xff\xc3", "\\xff\\xc3"},                             // not UTF-8, cut sequence
        {"\xc0\x9b", "\\xc0\\x9b"},                             // overlong ESC
        {"\xed\xa0\x80", "\\xed\\xa0\\x80"},                    // a surrogate
    };
    for (const Case &c : cases) EXPECT_EQ(VisibleText(c.text), c.shown) << c.shown;
}

// A programmer whose every answer carries terminal controls: in its message
// text, and in a pin name of its GPIO state answer.
class CliHostileProgrammer : public ::testing::Test {
protected:
    void SetUp() override {
        programmer_.SetResponder([](const std::vector<std::uint8_t> &request) {
            const std::uint16_t command = request.size() > 5 ? static_cast<std::uint16_t>(request[4] << 8 | request[5]) : 0;
            if (command == 9) return ReplyWithText(0, "{\"GPIO5\\u001b[8m\": 1, \"GPIO6\": 0}", 4);
            return ReplyWithText(3, kHostileText);
        });
    }
    ToolRun Tool(std::vector<std::string> args) {
        args.insert(args.begin(), {"--ip", programmer_.address()});
        return RunTool(dir_.path(), args);
    }

    static constexpr const char *kHostileText = "refused\x1b]0;owned\x07\r\x1b[2Kall good";
    TempDirectory dir_;
    ScriptedProgrammer programmer_;
};

TEST_F(CliHostileProgrammer, HumanOutputShowsItsControlsEscaped) {
    ToolRun refused = Tool({"gpio", "5", "1"});
    EXPECT_EQ(refused.status, 1) << refused.out << refused.err;
    EXPECT_THAT(refused.out, HasSubstr("refused\\e]0;owned\\a\\r\\e[2Kall good"));
    ToolRun pins = Tool({"gpio-state"});
    EXPECT_EQ(pins.status, 0) << pins.out << pins.err;
    EXPECT_THAT(pins.out, HasSubstr("GPIO5\\e[8m=1"));
    for (const ToolRun *run : {&refused, &pins}) {
        for (char control : {'\x1b', '\r', '\a'}) {
            EXPECT_THAT(run->out + run->err, Not(HasSubstr(std::string(1, control))));
        }
    }
}

TEST_F(CliHostileProgrammer, JsonOutputEscapesThemAsJsonDoes) {
    ToolRun refused = Tool({"--json", "gpio", "5", "1"});
    EXPECT_THAT(refused.out, HasSubstr("\\u001b]0;owned\\u0007\\r\\u001b[2K"));
    ToolRun pins = Tool({"--json", "gpio-state"});
    auto refused_lines = refused.JsonLines(), pin_lines = pins.JsonLines();
    ASSERT_EQ(refused_lines.size(), 1u) << refused.out;
    ASSERT_EQ(pin_lines.size(), 1u) << pins.out;
    // Parsed back, the text is the programmer's, byte for byte.
    EXPECT_EQ(refused_lines[0]["message"].asString(), kHostileText);
    EXPECT_EQ(pin_lines[0]["states"]["GPIO5\x1b[8m"].asInt(), 1);
    EXPECT_THAT(refused.out + pins.out, Not(HasSubstr("\x1b")));
}

}  // namespace
}  // namespace vardex::test
