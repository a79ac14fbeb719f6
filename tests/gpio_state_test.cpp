// GPIO states: the JSON answer into the caller's map.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "commands/gpio_state_json.h"
#include "support/scripted_programmer.h"
#include "vardex.h"

namespace {

using States = std::map<std::string, int>;
using vardex::commands::parseJsonFromString;
using vardex::test::CloseConnection;
using vardex::test::Reply;
using vardex::test::ReplyWithText;
using vardex::test::ScriptedProgrammer;

// Follows a GPIO answer from JSON text to the caller's storage at three levels: the bare parser,
// Cmd_GPIOState filling a map, and VardexGPIOStateList filling a C array. The parser cases need no
// connection; the others share a fixture with an open handle to a scripted programmer, and push
// its replies before the command that uses them up. The two forms report trouble differently. The
// map form returns 0 even then, prints the diagnostic and keeps members converted so far, while
// the array form returns a nonzero code and leaves the array as it was.
constexpr const char *kDiagnostic = "parseJsonFromString error!";

// ---- parsing -----------------------------------------------------------------------

struct ParseCase {
    const char *name;
    const char *text;
    bool parsed;
    // The whole map is compared, so a case must also list the entries that are expected to
    // survive, not just the changed ones.
    States after;     // starting from {"keep": 7, "GPIO5": 9}
    bool diagnostic;  // "parseJsonFromString error!" on standard output
};

// GoogleTest finds this overload by argument lookup and prints the case name in failure messages;
// without it the struct would be dumped as raw bytes.
void PrintTo(const ParseCase &c, std::ostream *os) { *os << c.name; }

class GpioStateParse : public testing::TestWithParam<ParseCase> {};

TEST_P(GpioStateParse, UpdatesMap) {
    const ParseCase &c = GetParam();
    States states = {{"keep", 7}, {"GPIO5", 9}};
    // GoogleTest allows one capture at a time, so this has to be ended by GetCapturedStdout before
    // another one starts.
    testing::internal::CaptureStdout();
    EXPECT_EQ(parseJsonFromString(c.text, states), c.parsed);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(states, c.after);
    if (c.diagnostic) {
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix test.
        EXPECT_EQ(out.rfind(kDiagnostic, 0), 0u) << out;
        // The diagnostic has 26 characters, so 27 would be the bare text and its newline; at least
        // 28 means that a reason was printed as well.
        EXPECT_GT(out.size(), std::string(kDiagnostic).size() + 1) << "the reason follows";
        EXPECT_EQ(out.back(), '\n');
    } else {
        EXPECT_EQ(out, "");
    }
}

// Deeper than the JSON reader's nesting limit, which it signals by throwing.
const std::string kDeepArrays(1200, '[');

// Fractions are cut toward zero (2.9 gives 2, -2.9 gives -2), null gives 0 and booleans give 1 or
// 0. A failure is not rolled back: for {"a":1,"b":2147483648} the map already has "a" when "b",
// one above the int maximum, stops the conversion. A null root counts as parsed and changes
// nothing, unlike in the array form further down. The names become part of the test names, so they
// must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Answers, GpioStateParse,
    testing::Values(
        ParseCase{"IntegerMembersSetOrAdded",
                  R"({"GPIO5":1,"GPIO24":0})",
                  true,
                  {{"keep", 7}, {"GPIO5", 1}, {"GPIO24", 0}},
                  false},
        ParseCase{"ConversionsOfOtherValues",
                  R"({"t":true,"f":false,"p":2.9,"n":-2.9,"z":null})",
                  true,
                  {{"keep", 7}, {"GPIO5", 9}, {"t", 1}, {"f", 0}, {"p", 2}, {"n", -2}, {"z", 0}},
                  false},
        ParseCase{"Int32Limits",
                  R"({"lo":-2147483648,"hi":2147483647})",
                  true,
                  {{"keep", 7}, {"GPIO5", 9}, {"lo", -2147483648}, {"hi", 2147483647}},
                  false},
        ParseCase{"EmptyObjectLeavesMap", "{}", true, {{"keep", 7}, {"GPIO5", 9}}, false},
        ParseCase{"NullRootLeavesMap", "null", true, {{"keep", 7}, {"GPIO5", 9}}, false},
        ParseCase{"EmptyTextDoesNotParse", "", false, {{"keep", 7}, {"GPIO5", 9}}, true},
        ParseCase{
            "BrokenJsonDoesNotParse", R"({"GPIO5":1,)", false, {{"keep", 7}, {"GPIO5", 9}}, true},
        ParseCase{"DeepNestingDoesNotParse", kDeepArrays.c_str(), false, {{"keep", 7}, {"GPIO5", 9}}, true},
        ParseCase{"ArrayRootIsRejected", "[1,2]", false, {{"keep", 7}, {"GPIO5", 9}}, true},
        ParseCase{"NumberRootIsRejected", "5", false, {{"keep", 7}, {"GPIO5", 9}}, true},
        ParseCase{"StringRootIsRejected", R"("GPIO5")", false, {{"keep", 7}, {"GPIO5", 9}}, true},
        // Members are converted in name order: "a" before "b" fails, "c" is never reached.
        ParseCase{"StringMemberStopsConversion",
                  R"({"c":3,"b":"high","a":1})",
                  false,
                  {{"keep", 7}, {"GPIO5", 9}, {"a", 1}},
                  true},
        ParseCase{"ArrayMemberStopsConversion",
                  R"({"a":1,"b":[1],"c":3})",
                  false,
                  {{"keep", 7}, {"GPIO5", 9}, {"a", 1}},
                  true},
        ParseCase{"ObjectMemberStopsConversion",
                  R"({"a":1,"b":{"x":1}})",
                  false,
                  {{"keep", 7}, {"GPIO5", 9}, {"a", 1}},
                  true},
        ParseCase{"OutOfRangeMemberStopsConversion",
                  R"({"a":1,"b":2147483648})",
                  false,
                  {{"keep", 7}, {"GPIO5", 9}, {"a", 1}},
                  true},
        ParseCase{"HugeNegativeMemberStopsConversion",
                  R"({"a":-1e12})",
                  false,
                  {{"keep", 7}, {"GPIO5", 9}},
                  true}),
    [](const auto &info) { return std::string(info.param.name); });

// A null pointer has to end like the "" case above: false, the diagnostic and an unchanged map,
// with no crash on the way.
TEST(GpioStateParse, NullTextIsTheEmptyText) {
    States states = {{"keep", 7}};
    testing::internal::CaptureStdout();
    EXPECT_FALSE(parseJsonFromString(nullptr, states));
    EXPECT_EQ(testing::internal::GetCapturedStdout().rfind(kDiagnostic, 0), 0u);
    EXPECT_EQ(states, (States{{"keep", 7}}));
}

// ---- over the connection ---------------------------------------------------------------

class GpioStateQuery : public testing::Test {
protected:
    // A failed ASSERT here skips the test body, but GoogleTest still runs TearDown, so handle_
    // starts out as null and not as an indeterminate pointer.
    void SetUp() override { ASSERT_EQ(OpenDevice(&handle_, programmer_.address().c_str()), 0); }
    void TearDown() override { CloseDevice(&handle_); }

    // Runs Cmd_GPIOState; returns what it wrote to standard output.
    std::string Query(int *result) {
        // Captures just the command's own output; the result goes out through the pointer because
        // the return value is the printed text.
        testing::internal::CaptureStdout();
        *result = Cmd_GPIOState(handle_, states_, 12345, &message_);
        return testing::internal::GetCapturedStdout();
    }

    // TearDown closes the handle before the members are destroyed, so the scripted programmer
    // outlives the connection to it.
    ScriptedProgrammer programmer_;
    CProgClient *handle_ = nullptr;
    char *message_ = nullptr;
    // Kept across calls of Query, so a second query in one test starts from what the first one
    // left.
    States states_ = {{"keep", 7}, {"GPIO5", 9}};
};

// Appends the text and a closing zero byte to the four leading bytes. The 22 characters used below
// give a payload of 4 + 22 + 1 = 27 bytes.
std::vector<std::uint8_t> PayloadAfter(std::vector<std::uint8_t> first_four,
                                       const std::string &text) {
    first_four.insert(first_four.end(), text.begin(), text.end());
    first_four.push_back(0);
    return first_four;
}

// The four leading bytes are not part of the answer: message_ must begin at the fifth byte, and
// the parse must succeed without printing anything.
TEST_F(GpioStateQuery, AnswerAfterFourArbitraryBytesSetsItsMembers) {
    programmer_.Push(Reply(0, PayloadAfter({0xDE, 0xAD, 0x7B, 0x22}, R"({"GPIO5":1,"GPIO24":0})")));
    int result = -1;
    EXPECT_EQ(Query(&result), "");
    EXPECT_EQ(result, 0);
    EXPECT_EQ(states_, (States{{"keep", 7}, {"GPIO5", 1}, {"GPIO24", 0}}));
    EXPECT_STREQ(message_, R"({"GPIO5":1,"GPIO24":0})");
}

// The reply's status 6 reaches neither the result, which is 0, nor the decision to parse.
TEST_F(GpioStateQuery, NonzeroStatusWithValidJsonStillFillsMap) {
    programmer_.Push(ReplyWithText(6, R"({"GPIO25":1})", 4));
    int result = -1;
    Query(&result);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(states_, (States{{"keep", 7}, {"GPIO5", 9}, {"GPIO25", 1}}));
}

// With no answer the message is the empty string, and parsing that prints the diagnostic. The
// result is still 0, so a caller of this form cannot recognise a lost connection by it.
TEST_F(GpioStateQuery, ExchangeFailureLeavesMapAndReportsTheParse) {
    programmer_.Push(CloseConnection());
    int result = -1;
    const std::string out = Query(&result);
    EXPECT_EQ(result, 0);
    EXPECT_STREQ(message_, "");
    EXPECT_EQ(out.rfind(kDiagnostic, 0), 0u) << out;
    EXPECT_EQ(states_, (States{{"keep", 7}, {"GPIO5", 9}}));
}

// The first answer fails at its root and adds nothing; the second sets "a" before "b" fails. An
// exception escaping from either call would fail the test.
TEST_F(GpioStateQuery, NonObjectAnswerNeverThrowsIntoTheCaller) {
    programmer_.Push(ReplyWithText(0, R"([{"GPIO5":1}])", 4));
    programmer_.Push(ReplyWithText(0, R"({"a":1,"b":"x"})", 4));
    int result = -1;
    EXPECT_EQ(Query(&result).rfind(kDiagnostic, 0), 0u);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(Query(&result).rfind(kDiagnostic, 0), 0u);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(states_, (States{{"keep", 7}, {"GPIO5", 9}, {"a", 1}}));
}

// ---- the C array form ------------------------------------------------------------------

struct ListCase {
    const char *name;
    std::vector<vardex::test::ScriptStep> replies;
    int capacity;
    int result;
    int count;
    // Left empty in the failing cases, where the array is checked for being untouched instead.
    std::vector<std::pair<std::string, int>> entries;  // what states[0..count) holds on success
    const char *message_part;                          // in *message; null: not checked
};

void PrintTo(const ListCase &c, std::ostream *os) { *os << c.name; }

// Adds the parameter to the existing fixture, so each case gets its own programmer and open
// handle.
class GpioStateList : public GpioStateQuery, public testing::WithParamInterface<ListCase> {};

// Every slot is marked first, so a partly filled array shows after a failure. The real array has
// four slots whatever capacity the case passes, which means a case may state a smaller capacity
// but not a larger one.
TEST_P(GpioStateList, FillsTheCallersArrayOrSaysWhyNot) {
    const ListCase &c = GetParam();
    for (const auto &reply : c.replies) programmer_.Push(reply);
    VardexPinState states[4];
    for (VardexPinState &pin : states) {
        std::snprintf(pin.name, sizeof pin.name, "%s", "untouched");
        pin.state = -7;
    }
    // No case expects -1, so the call has to write the count on failure too.
    int count = -1;
    testing::internal::CaptureStdout();
    EXPECT_EQ(VardexGPIOStateList(handle_, states, c.capacity, &count, &message_), c.result);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(count, c.count);
    if (c.result == 0) {
        // Fatal on purpose: the loop below indexes entries by count and would run past its end on
        // a mismatch.
        ASSERT_EQ(static_cast<std::size_t>(count), c.entries.size());
        for (int i = 0; i < count; ++i) {
            EXPECT_EQ(states[i].name, c.entries[i].first);
            EXPECT_EQ(states[i].state, c.entries[i].second);
        }
    } else {
        for (const VardexPinState &pin : states) EXPECT_STREQ(pin.name, "untouched");
    }
    if (c.message_part) {
        EXPECT_NE(std::string(message_).find(c.message_part), std::string::npos) << message_;
    }
    // Exactly one request goes out, even where the answer is refused. Its length field 00 0C is
    // 12, the size of the whole frame.
    ASSERT_EQ(programmer_.requests().size(), 1u);
    EXPECT_EQ(vardex::test::Hex(programmer_.requests()[0]), "FF FF 00 0C 00 09 00 00 00 00 5A A5");
}

// Longer than a pin name can be: 63 characters and the terminator are kept.
const std::string kLongName(70, 'n');

// Order is by character, so GPIO24 comes before GPIO5 because '2' sorts before '5'. Too small a
// capacity still reports the needed count, 3 for a capacity of 2, so a caller can retry with a
// larger array. StringMember gives count 0 although "a" is a valid member: unlike the map form,
// this one hands out nothing partial. A failed exchange gives 65535, which keeps it apart from the
// -1 of a bad answer.
INSTANTIATE_TEST_SUITE_P(
    Answers, GpioStateList,
    testing::Values(
        ListCase{"SortedByName",
                 {ReplyWithText(0, R"({"GPIO5":1,"GPIO24":0,"A":-3})", 4)},
                 4,
                 0,
                 3,
                 {{"A", -3}, {"GPIO24", 0}, {"GPIO5", 1}},
                 nullptr},
        ListCase{"ExactCapacity", {ReplyWithText(0, R"({"x":1,"y":2})", 4)}, 2, 0, 2, {{"x", 1}, {"y", 2}}, nullptr},
        ListCase{"EmptyObject", {ReplyWithText(0, "{}", 4)}, 0, 0, 0, {}, nullptr},
        ListCase{"LongNameIsCut",
                 {ReplyWithText(0, "{\"" + kLongName + "\":1}", 4)},
                 1,
                 0,
                 1,
                 {{std::string(63, 'n'), 1}},
                 nullptr},
        ListCase{"CapacityTooSmall", {ReplyWithText(0, R"({"a":1,"b":2,"c":3})", 4)}, 2, -1, 3, {}, "3 pins"},
        ListCase{"NullRootIsNotAnObject", {ReplyWithText(0, "null", 4)}, 4, -1, 0, {}, "not a JSON object"},
        ListCase{"ArrayRoot", {ReplyWithText(0, "[1]", 4)}, 4, -1, 0, {}, nullptr},
        ListCase{"StringMember", {ReplyWithText(0, R"({"a":1,"b":"x"})", 4)}, 4, -1, 0, {}, nullptr},
        ListCase{"ExchangeFailed", {CloseConnection()}, 4, 65535, 0, {}, nullptr}),
    [](const auto &info) { return std::string(info.param.name); });

// Each pointer is null in turn while the others are valid, and the empty request list shows that
// the refusal comes before any traffic.
TEST_F(GpioStateQuery, ListRefusesNullArgumentsWithoutSending) {
    VardexPinState states[1];
    int count = 0;
    EXPECT_EQ(VardexGPIOStateList(nullptr, states, 1, &count, &message_), -1);
    EXPECT_EQ(VardexGPIOStateList(handle_, nullptr, 1, &count, &message_), -1);
    EXPECT_EQ(VardexGPIOStateList(handle_, states, 1, nullptr, &message_), -1);
    EXPECT_TRUE(programmer_.requests().empty());
}

}  // namespace
