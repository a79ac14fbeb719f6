/*
 * Checks the exported text conversions by filling destinations with a marker, converting, and then
 * looking at the result, the text and the unit just behind it, so that both short writes and
 * overruns show. The three conversions count differently: Utf8ToUnicode returns the units written,
 * at most 4096 with the NUL among them if it fits, UnicodeToUtf8 returns bytes including the NUL,
 * and UnicodeToChar leaves the NUL out. The last test pins the build date to one constant address.
 */
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "support/os_traits.h"
#include "runtime/log.h"
#include "vardex.h"

namespace {

// No expected text contains this value, so a unit that still holds it was not written.
constexpr wchar_t kUntouched = 0xABCD;
constexpr std::size_t kUtf8ToUnicodeUnits = 4096;

struct Utf8ToUnicodeCase {
    const char *name;
    std::string source;
    int result;
    std::wstring written;  // every unit written, the NUL included when there is one
};

void PrintTo(const Utf8ToUnicodeCase &c, std::ostream *os) { *os << c.name; }

class Utf8ToUnicodeTest : public ::testing::TestWithParam<Utf8ToUnicodeCase> {};

TEST_P(Utf8ToUnicodeTest, WritesAtMost4096Units) {
    const Utf8ToUnicodeCase &c = GetParam();
    // The eight extra units keep a small overrun inside the vector and make dst[4096] a valid
    // index when all 4096 units are used.
    std::vector<wchar_t> dst(kUtf8ToUnicodeUnits + 8, kUntouched);
    // The parameter is const, so a copy supplies the writable char pointer.
    std::string source = c.source;
    EXPECT_EQ(Utf8ToUnicode(source.data(), dst.data()), c.result);
    // Building the string from a length keeps the NUL in the comparison; reading up to the first
    // NUL would hide a missing one.
    EXPECT_EQ(std::wstring(dst.data(), c.written.size()), c.written);
    EXPECT_EQ(dst[c.written.size()], kUntouched) << "wrote past " << c.written.size() << " units";
}

std::wstring Units(std::size_t count, wchar_t unit, bool with_nul) {
    std::wstring units(count, unit);
    if (with_nul) units.push_back(L'\0');
    return units;
}

// The expectation for a source whose wide form (in this wchar_t: one unit for
// U+1F600 in UTF-32, a surrogate pair in UTF-16) is `wide`: its first 4096
// units, the NUL among them when it fits.
Utf8ToUnicodeCase CutToLimit(const char *name, const std::string &source, const std::wstring &wide) {
    // The NUL is appended as an ordinary unit before the cut, so it is the first thing lost. "a"
    // and U+1F600 give 3 units in UTF-32 and 4 in UTF-16, which is why the result is computed and
    // not written out.
    std::wstring written = wide + L'\0';
    if (written.size() > kUtf8ToUnicodeUnits) written.resize(kUtf8ToUnicodeUnits);
    return Utf8ToUnicodeCase{name, source, static_cast<int>(written.size()), written};
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8ToUnicodeTest,
    ::testing::Values(
        Utf8ToUnicodeCase{"Empty", "", 1, std::wstring(1, L'\0')},
        Utf8ToUnicodeCase{"OneChineseCharacter", "\xE4\xB8\xAD", 2, std::wstring{0x4E2D, 0}},
        Utf8ToUnicodeCase{"Malformed", "a\xFF", 3, std::wstring{L'a', 0xFFFD, 0}},
        Utf8ToUnicodeCase{"Ascii4095FitsWithNul", std::string(4095, 'x'), 4096, Units(4095, L'x', true)},
        Utf8ToUnicodeCase{"Ascii4096LosesNul", std::string(4096, 'x'), 4096, Units(4096, L'x', false)},
        Utf8ToUnicodeCase{"Ascii5000CutAt4096", std::string(5000, 'x'), 4096, Units(4096, L'x', false)},
        CutToLimit("FourByteCharacter", "a\xF0\x9F\x98\x80", L"a\U0001F600"),
        // 4094 units and U+1F600: the NUL fits in UTF-32; in UTF-16 the pair fills the last two units.
        CutToLimit("FourByteCharacterAtTheLimit", std::string(4094, 'x') + "\xF0\x9F\x98\x80",
                   std::wstring(4094, L'x') + L"\U0001F600")),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Utf8ToUnicode, FailedConversionLeavesDestination) {
    std::vector<wchar_t> dst(8, kUntouched);
    // A null source returns 0, which differs from the 1 returned for an empty source, where the
    // NUL is written.
    EXPECT_EQ(Utf8ToUnicode(nullptr, dst.data()), 0);
    EXPECT_EQ(dst, std::vector<wchar_t>(8, kUntouched));
}

TEST(UnicodeToUtf8, ReturnsBytesNeededWithNul) {
    struct Case {
        std::wstring source;
        std::string bytes;  // NUL included
    };
    // The explicit lengths 4 and 6 keep the trailing NUL in the expected bytes; a plain literal
    // would end before it.
    for (const Case &c : {Case{L"\x4E2D", std::string("\xE4\xB8\xAD\0", 4)}, Case{L"", std::string(1, '\0')},
                          Case{L"a\U0001F600", std::string("a\xF0\x9F\x98\x80\0", 6)}}) {
        std::wstring source = c.source;
        std::string dst(16, '#');
        EXPECT_EQ(UnicodeToUtf8(source.data(), dst.data()), static_cast<int>(c.bytes.size()));
        EXPECT_EQ(dst.substr(0, c.bytes.size()), c.bytes);
        EXPECT_EQ(dst[c.bytes.size()], '#');
    }
}

TEST(UnicodeToUtf8, NullDestinationStillReportsSize) {
    wchar_t source[] = L"\x4E2D";
    // Three bytes for the character and one for the NUL: a null destination asks for the size.
    // With no source there is nothing to measure and the result is 0.
    EXPECT_EQ(UnicodeToUtf8(source, nullptr), 4);
    EXPECT_EQ(UnicodeToUtf8(nullptr, nullptr), 0);
}

TEST(UnicodeToChar, ReturnsLengthWithoutNul) {
    struct Case {
        std::wstring source;
        std::string text;
    };
    // The last row is a lone surrogate, which has no valid encoding; U+FFFD, three bytes in UTF-8,
    // is expected in its place.
    for (const Case &c : {Case{L"", ""}, Case{L"abc", "abc"}, Case{L"\x4E2D", "\xE4\xB8\xAD"},
                          Case{std::wstring{0xD800}, "\xEF\xBF\xBD"}}) {
        std::wstring source = c.source;
        const std::string text = vardex::test::NarrowFromUtf8(c.text);  // the OEM code page on Windows
        std::string dst(16, '#');
        EXPECT_EQ(UnicodeToChar(source.data(), dst.data()), static_cast<int>(text.size()));
        // The NUL is written though not counted: "abc" returns 3, puts the NUL at index 3 and
        // leaves index 4 untouched.
        EXPECT_EQ(dst.substr(0, text.size() + 1), text + std::string(1, '\0'));
        EXPECT_EQ(dst[text.size() + 1], '#');
    }
}

TEST(UnicodeToChar, NullDestinationOrSourceWritesNothing) {
    wchar_t source[] = L"abc";
    // Unlike UnicodeToUtf8, a null destination reports no size here.
    EXPECT_EQ(UnicodeToChar(source, nullptr), 0);
    // An unconverted destination holds no NUL: it must not be measured.
    char dst[4] = {'#', '#', '#', '#'};
    EXPECT_EQ(UnicodeToChar(nullptr, dst), 0);
    EXPECT_EQ(std::string(dst, 4), "####");
}

TEST(GetCompTime, PointsAtTheBuildDateText) {
    char *date = nullptr;
    EXPECT_EQ(GetCompTime(&date), 0);
    ASSERT_NE(date, nullptr);
    // Both sides are char pointers, so this compares addresses and not the text; an equal copy
    // elsewhere would fail.
    EXPECT_EQ(date, vardex::runtime::BuildDateText());
    // "Nov  4 2022   18:09:39": the day padded with a space, three spaces before the time.
    EXPECT_TRUE(std::regex_match(date, std::regex("[A-Z][a-z]{2} [ 123][0-9] [0-9]{4}   [0-2][0-9]:[0-5][0-9]:[0-6][0-9]")))
        << date;
    char *again = nullptr;
    GetCompTime(&again);
    EXPECT_EQ(again, date) << "one constant for the module's life";
}

}  // namespace
