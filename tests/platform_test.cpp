/*
 * Checks the platform layer through its public calls: text conversion, host files, notification
 * handlers, random bytes and sleeping. The conversion tests run once for each table entry and
 * convert twice, first without a buffer to learn the size, then into a buffer with one guard
 * element behind it. The file tests take their paths from a scratch directory and write, reopen
 * and read back through HostFile objects, often in an inner block so that the first object is gone
 * before the next open. Expected values that depend on the system come from helpers in
 * vardex::test.
 */
#include "runtime/platform/platform.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "host/run_program.h"
#include "runtime/text.h"
#include "support/os_traits.h"
#include "support/platform_handlers.h"

namespace vp = vardex::platform;

namespace {

// ---- text ------------------------------------------------------------------

struct Utf8Case {
    // Becomes part of the gtest name, so it must be unique in its table and hold only letters,
    // digits and underscores.
    const char *name;
    std::string utf8;
    std::wstring wide;
};

// gtest finds this by argument-dependent lookup and prints the name instead of the bytes of the
// struct.
void PrintTo(const Utf8Case &c, std::ostream *os) { *os << c.name; }

class Utf8ToWideTest : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8ToWideTest, DecodesWithTwoCalls) {
    const Utf8Case &c = GetParam();
    // A null destination of size 0 only asks for the size, which counts the NUL: "abc" gives 4.
    // The four-byte case gives 2 where wchar_t has 32 bits and 3 where it has 16, as a surrogate
    // pair is needed there.
    const int needed = vp::Utf8ToWide(c.utf8.c_str(), nullptr, 0);
    ASSERT_EQ(needed, static_cast<int>(c.wide.size()) + 1);
    // One element more than the converter is told about; it must still be '#' afterwards.
    std::vector<wchar_t> out(static_cast<std::size_t>(needed) + 1, L'#');
    ASSERT_EQ(vp::Utf8ToWide(c.utf8.c_str(), out.data(), needed), needed);
    EXPECT_EQ(std::wstring(out.data()), c.wide);
    EXPECT_EQ(out[static_cast<std::size_t>(needed)], L'#') << "wrote past the count";
}

// A malformed sequence becomes one U+FFFD as a whole, not one for each byte: F4 90 80 80 is four
// bytes and gives one replacement. The z behind it shows that decoding picks up again at the right
// byte and swallows nothing valid.
INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8ToWideTest,
    ::testing::Values(Utf8Case{"Empty", "", L""}, Utf8Case{"Ascii", "abc", L"abc"},
                      Utf8Case{"ThreeByte", "\xE4\xB8\xAD", L"\x4E2D"},
                      Utf8Case{"FourByte", "\xF0\x9F\x98\x80", L"\U0001F600"},
                      Utf8Case{"LoneContinuation", "a\x80z", L"a\xFFFDz"},
                      Utf8Case{"InvalidByte", "a\xFFz", L"a\xFFFDz"},
                      Utf8Case{"TruncatedAtEnd", "a\xE4\xB8", L"a\xFFFD"},
                      Utf8Case{"TruncatedInside", "\xE4\xB8z", L"\xFFFDz"},
                      Utf8Case{"Overlong", "\xC0\xAFz", L"\xFFFDz"},
                      Utf8Case{"EncodedSurrogate", "\xED\xA0\x80z", L"\xFFFDz"},
                      Utf8Case{"AboveUnicode", "\xF4\x90\x80\x80z", L"\xFFFDz"}),
    [](const auto &info) { return std::string(info.param.name); });

struct WideCase {
    const char *name;
    std::wstring wide;
    std::string utf8;
};

void PrintTo(const WideCase &c, std::ostream *os) { *os << c.name; }

class WideToUtf8Test : public ::testing::TestWithParam<WideCase> {};

TEST_P(WideToUtf8Test, EncodesWithTwoCalls) {
    const WideCase &c = GetParam();
    struct Conversion {
        int (*convert)(const wchar_t *, char *, int);
        std::string expected;
    };
    // Both encoders follow the same two-call contract and differ only in the expected bytes, so
    // one loop serves both.
    for (const Conversion &to : {Conversion{&vp::WideToUtf8, c.utf8},
                                 Conversion{&vp::WideToOem, vardex::test::NarrowFromUtf8(c.utf8)}}) {
        const auto convert = to.convert;
        const int needed = convert(c.wide.c_str(), nullptr, 0);
        // Counted in bytes with the NUL: U+4E2D in UTF-8 needs 3 + 1 = 4.
        ASSERT_EQ(needed, static_cast<int>(to.expected.size()) + 1);
        std::vector<char> out(static_cast<std::size_t>(needed) + 1, '#');
        ASSERT_EQ(convert(c.wide.c_str(), out.data(), needed), needed);
        EXPECT_EQ(std::string(out.data()), to.expected);
        EXPECT_EQ(out[static_cast<std::size_t>(needed)], '#') << "wrote past the count";
    }
}

std::vector<WideCase> WideCases() {
    // A high and a low surrogate join to one character even where wchar_t has 32 bits: D83D DE00
    // is 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A surrogate without its partner becomes U+FFFD,
    // and the unit after it is kept.
    std::vector<WideCase> cases = {
        WideCase{"Empty", L"", ""},
        WideCase{"Ascii", L"abc", "abc"},
        WideCase{"ThreeByte", L"\x4E2D", "\xE4\xB8\xAD"},
        WideCase{"FourByte", L"\U0001F600", "\xF0\x9F\x98\x80"},
        WideCase{"SurrogatePair", std::wstring{wchar_t(0xD83D), wchar_t(0xDE00)}, "\xF0\x9F\x98\x80"},
        WideCase{"LoneHighSurrogate", std::wstring{wchar_t(0xD83D), L'z'}, "\xEF\xBF\xBDz"},
        WideCase{"LoneLowSurrogate", std::wstring{wchar_t(0xDE00), L'z'}, "\xEF\xBF\xBDz"},
        WideCase{"HighAtEnd", std::wstring{L'a', wchar_t(0xD83D)}, "a\xEF\xBF\xBD"},
    };
    // Values past U+10FFFF exist only in a 32-bit wchar_t.
    if constexpr (sizeof(wchar_t) == 4) {
        // The first value above the Unicode range.
        cases.push_back(WideCase{"AboveUnicode", std::wstring{static_cast<wchar_t>(0x110000), L'z'}, "\xEF\xBF\xBDz"});
        // Where wchar_t is signed, -1 would pass a check of the upper limit alone.
        cases.push_back(WideCase{"Negative", std::wstring{static_cast<wchar_t>(-1), L'z'}, "\xEF\xBF\xBDz"});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Cases, WideToUtf8Test, ::testing::ValuesIn(WideCases()),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(TextConversion, RefusesNullSourceAndShortDestination) {
    wchar_t wide[4] = {L'#', L'#', L'#', L'#'};
    char narrow[4] = {'#', '#', '#', '#'};
    // Even an empty text needs 1 for its NUL, so 0 can only mean a refusal.
    EXPECT_EQ(vp::Utf8ToWide(nullptr, nullptr, 0), 0);
    EXPECT_EQ(vp::WideToUtf8(nullptr, narrow, 4), 0);
    EXPECT_EQ(vp::WideToOem(nullptr, nullptr, 0), 0);
    // "abcd" needs 5 units with its NUL: nothing at all is written into 4.
    EXPECT_EQ(vp::Utf8ToWide("abcd", wide, 4), 0);
    EXPECT_EQ(vp::WideToUtf8(L"abcd", narrow, 4), 0);
    // The length is given because these arrays hold no NUL.
    EXPECT_EQ(std::wstring(wide, 4), L"####");
    EXPECT_EQ(std::string(narrow, 4), "####");
}

// ---- host files --------------------------------------------------------------

class HostFileTest : public ::testing::Test {
protected:
    // Only builds the path; nothing is created, so a test may also use it for a name that must be
    // missing.
    std::string PathOf(const char *name) const { return (dir_.work() / name).string(); }
    vardex::test::ScratchDir dir_;
};

TEST_F(HostFileTest, CreateTruncatesAndReadsBackInChunks) {
    const std::string path = PathOf("image.bin");
    {
        vp::HostFile f;
        ASSERT_TRUE(f.Open(path.c_str(), vp::HostFile::Mode::CreateWrite));
        ASSERT_TRUE(f.Write("0123456789", 10));
    }
    vp::HostFile f;
    // The old file has ten bytes and the new text five, so leftovers of the first would show in
    // the length.
    ASSERT_TRUE(f.Open(path.c_str(), vp::HostFile::Mode::CreateWrite));
    EXPECT_EQ(f.Length(), 0) << "an existing file is truncated";
    ASSERT_TRUE(f.Write("abcde", 5));
    EXPECT_TRUE(f.Flush());
    f.Close();
    EXPECT_FALSE(f.IsOpen());

    ASSERT_TRUE(f.Open(path.c_str(), vp::HostFile::Mode::Read));
    EXPECT_EQ(f.Length(), 5);
    char buffer[4];
    // Five bytes read in pieces of four give 4, then 1, then 0.
    EXPECT_EQ(f.Read(buffer, 4), 4);
    EXPECT_EQ(f.Read(buffer, 4), 1) << "fewer only at the end";
    // The short read replaces only the first byte; the other three still hold "bcd" from the read
    // before.
    EXPECT_EQ(buffer[0], 'e');
    // The end of the file is 0; -1 is kept for failures, such as reading when nothing is open.
    EXPECT_EQ(f.Read(buffer, 4), 0);
    ASSERT_TRUE(f.SeekToStart());
    EXPECT_EQ(f.Read(buffer, 2), 2);
    EXPECT_EQ(std::string(buffer, 2), "ab");
    EXPECT_FALSE(f.Write("x", 1)) << "opened for reading only";
}

TEST_F(HostFileTest, ReadWriteModeReadsWhatItWrote) {
    vp::HostFile f;
    ASSERT_TRUE(f.Open(PathOf("rw.bin").c_str(), vp::HostFile::Mode::CreateReadWrite));
    ASSERT_TRUE(f.Write("layout", 6));
    // Reading and writing share one position, so without the seek the read would start behind the
    // six bytes and find nothing.
    ASSERT_TRUE(f.SeekToStart());
    // Zeroed and larger than the text, so the six bytes read are followed by a NUL for the string
    // comparison.
    char buffer[8] = {};
    EXPECT_EQ(f.Read(buffer, sizeof buffer), 6);
    EXPECT_STREQ(buffer, "layout");
}

TEST_F(HostFileTest, FailuresSayWhy) {
    const std::string missing = PathOf("missing.bin");
    vp::HostFile f;
    EXPECT_FALSE(f.Open(missing.c_str(), vp::HostFile::Mode::Read));
    EXPECT_FALSE(f.IsOpen());
    // The message must name the file and give the system's own reason, so both parts are searched
    // for.
    EXPECT_NE(f.error().find("missing.bin"), std::string::npos) << f.error();
    const std::string why = vardex::runtime::Utf8FromWide(vp::SystemErrorText(vardex::test::MissingFileErrorCode()));
    EXPECT_NE(f.error().find(why), std::string::npos) << f.error();
    EXPECT_LT(f.error().size(), 1024u);

    // The same object is tried again after each failure: a failed Open leaves it closed and ready
    // for another.
    EXPECT_FALSE(f.Open(dir_.work().string().c_str(), vp::HostFile::Mode::Read)) << "a directory is no file";
    EXPECT_FALSE(f.Open(PathOf("no/such/dir.bin").c_str(), vp::HostFile::Mode::CreateWrite));
    EXPECT_FALSE(f.Open(nullptr, vp::HostFile::Mode::Read));
    EXPECT_FALSE(f.error().empty());
    // Nothing is open, so even a read of 0 bytes fails and cannot be mistaken for the end of a
    // file.
    EXPECT_EQ(f.Read(nullptr, 0), -1);
    EXPECT_EQ(f.Length(), -1);
    EXPECT_FALSE(f.SeekToStart());
}

TEST_F(HostFileTest, CreateNewNeverOpensAnExistingName) {
    const std::string path = PathOf("kept.bin");
    {
        vp::HostFile f;
        ASSERT_TRUE(f.Open(path.c_str(), vp::HostFile::Mode::CreateNew));
        ASSERT_TRUE(f.Write("kept", 4));
        // Without going back to the start, the read below would begin after the four bytes just
        // written.
        ASSERT_TRUE(f.SeekToStart());
        char buffer[4];
        EXPECT_EQ(f.Read(buffer, 4), 4) << "opened for reading too";
    }
    vp::HostFile again;
    EXPECT_FALSE(again.Open(path.c_str(), vp::HostFile::Mode::CreateNew));
    EXPECT_NE(again.error().find("kept.bin"), std::string::npos) << again.error();
    EXPECT_EQ(vp::FileSize(path.c_str()), 4) << "neither truncated nor written";
}

TEST(PlatformServices, RandomBytesDiffer) {
    // Two draws of 16 random bytes are equal with a chance of 1 in 2^128, so a match means a
    // broken source.
    unsigned char first[16] = {}, second[16] = {};
    ASSERT_TRUE(vp::RandomBytes(first, sizeof first));
    ASSERT_TRUE(vp::RandomBytes(second, sizeof second));
    EXPECT_NE(std::memcmp(first, second, sizeof first), 0);
    EXPECT_TRUE(vp::RandomBytes(nullptr, 0));
}

TEST_F(HostFileTest, ExistsAndSize) {
    const std::string path = PathOf("five.bin");
    {
        vp::HostFile f;
        ASSERT_TRUE(f.Open(path.c_str(), vp::HostFile::Mode::CreateWrite));
        ASSERT_TRUE(f.Write("12345", 5));
    }
    EXPECT_TRUE(vp::FileExists(path.c_str()));
    EXPECT_EQ(vp::FileSize(path.c_str()), 5);
    EXPECT_FALSE(vp::FileExists(PathOf("missing").c_str()));
    // -1 tells a missing file from an empty one, whose size is 0.
    EXPECT_EQ(vp::FileSize(PathOf("missing").c_str()), -1);
    // Only files count: a directory that is there is reported like a missing name, by both calls.
    EXPECT_FALSE(vp::FileExists(dir_.work().string().c_str()));
    EXPECT_EQ(vp::FileSize(dir_.work().string().c_str()), -1);
    EXPECT_FALSE(vp::FileExists(nullptr));
}

// ---- notifications and trace -------------------------------------------------

using HandlerTest = vardex::test::PlatformHandlersRestored;

// What Recording last received; calls goes on counting over several notifications.
struct Seen {
    std::wstring text, caption;
    unsigned style = 0;
    int calls = 0;
};

int Recording(const wchar_t *text, const wchar_t *caption, unsigned style, void *user) {
    auto *seen = static_cast<Seen *>(user);
    // Copied into the strings, so the checks do not depend on how long the caller's pointers stay
    // valid.
    seen->text = text;
    seen->caption = caption;
    seen->style = style;
    ++seen->calls;
    return 1;
}

// Replaces itself on its first call: the handler runs outside the lock.
int OneShot(const wchar_t *, const wchar_t *, unsigned, void *) {
    vp::SetNotifyHandler(nullptr, nullptr);
    // The default answers are 1 and 2, so 7 can only have come from this handler.
    return 7;
}

TEST_F(HandlerTest, NotifyHandlerReplacesDefaultUntilCleared) {
    Seen seen;
    vp::SetNotifyHandler(&Recording, &seen);
    EXPECT_EQ(vp::Notify(L"text", L"cap", 49), 1);
    EXPECT_EQ(seen.text, L"text");
    EXPECT_EQ(seen.caption, L"cap");
    EXPECT_EQ(seen.style, 49u);
    EXPECT_EQ(vp::Notify(nullptr, nullptr, 48), 1) << "null texts reach the handler as empty";
    EXPECT_EQ(seen.text, L"");

    vp::SetNotifyHandler(&OneShot, nullptr);
    EXPECT_EQ(vp::Notify(L"a", L"b", 49), 7);
    ::testing::internal::CaptureStderr();
    // OneShot has removed itself by now, so the default answers the question with 2. Its output is
    // captured to keep it out of the test log.
    EXPECT_EQ(vp::Notify(L"a", L"b", 49), 2);
    ::testing::internal::GetCapturedStderr();
    // Only the two notifications before OneShot was set reached Recording; setting a handler
    // replaces the old one and does not chain to it.
    EXPECT_EQ(seen.calls, 2);
}


// ---- other services ----------------------------------------------------------

TEST(PlatformServices, SleepBlocksAtLeastThatLong) {
    const auto start = std::chrono::steady_clock::now();
    vp::SleepMs(20);
    // Only the lower bound is checked, as a busy system may wake the thread much later.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(20));
}

}  // namespace
