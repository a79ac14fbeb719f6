// The POSIX backend's own defaults: notifications and trace on stderr, errno
// texts, UTF-8 on the console.
#include "runtime/platform/platform.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/platform_handlers.h"
#include "support/scratch_directory.h"

namespace vp = vardex::platform;

namespace {

using DefaultHandlerTest = vardex::test::PlatformHandlersRestored;

TEST_F(DefaultHandlerTest, DefaultNotificationWritesLineAndNeverConfirms) {
    struct Case {
        unsigned style;
        int answer;
    };
    // 49 is 48 with the lowest bit set, and that bit alone turns the answer from 1 to 2: a
    // question that nobody can answer is not confirmed.
    for (const Case &c : {Case{48, 1}, Case{49, 2}, Case{0, 1}}) {
        ::testing::internal::CaptureStderr();
        const int answer = vp::Notify(L"region \x4E2D too small", L"vardex", c.style);
        // The line is the caption, a colon, the text and an added line end; U+4E2D comes out as
        // its three UTF-8 bytes.
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "vardex: region \xE4\xB8\xAD too small\n");
        EXPECT_EQ(answer, c.answer) << "style " << c.style;
    }
}

// The user pointer given to SetTraceHandler comes back here; it must point to a std::wstring that
// outlives the handler's use.
void CollectTrace(const wchar_t *text, void *user) { *static_cast<std::wstring *>(user) += text; }

TEST_F(DefaultHandlerTest, TraceGoesToStderrOrToTheHandler) {
    ::testing::internal::CaptureStderr();
    vp::DebugOutput(L"Socket Recv Error \x4E2D\n");
    // Unlike a notification, trace text gets no caption and no line end: the one seen here is the
    // caller's own.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Socket Recv Error \xE4\xB8\xAD\n");

    std::wstring collected;
    vp::SetTraceHandler(&CollectTrace, &collected);
    vp::DebugOutput(L"one ");
    vp::DebugOutput(L"two");
    EXPECT_EQ(collected, L"one two");

    // A null function brings the default back even with a user pointer set, so the collected text
    // must not grow any more.
    vp::SetTraceHandler(nullptr, &collected);
    ::testing::internal::CaptureStderr();
    vp::DebugOutput(L"back");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "back");
    EXPECT_EQ(collected, L"one two");
}

TEST(PlatformServices, ErrorTexts) {
    EXPECT_EQ(vp::SystemErrorText(ENOENT), L"No such file or directory");
    EXPECT_FALSE(vp::SystemErrorText(-12345).empty());
    // Set directly before the call, as any library call in between could change errno.
    errno = EACCES;
    EXPECT_EQ(vp::LastErrorCode(), EACCES);
}

TEST(PlatformServices, ConsoleTextIsWrittenAsGiven) {
    ::testing::internal::CaptureStdout();
    // Narrow and wide text share one stream and must come out in the order of the calls.
    vp::PrintStdout("plain ");
    vp::PrintWideStdout(L"\x4E2D");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "plain \xE4\xB8\xAD");
    ::testing::internal::CaptureStderr();
    vp::PrintStderr("err\n");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "err\n");
}

// A link planted where a new file is to be made, pointing at a file of the
// victim's or at a name that does not exist yet: neither is written or made.
TEST(PlatformServices, CreateNewNeverFollowsAPlantedLink) {
    vardex::test::TempDirectory dir;
    const std::filesystem::path victim = dir / "victim", absent = dir / "absent";
    // The unnamed stream closes at the end of this statement, so the 8 bytes are in the file
    // before any link is tried.
    std::ofstream(victim) << "precious";
    std::filesystem::create_symlink(victim, dir / "to-victim");
    // An open that followed this link would create its target, which is why absent is checked at
    // the end.
    std::filesystem::create_symlink(absent, dir / "dangling");
    for (const char *link : {"to-victim", "dangling"}) {
        vp::HostFile f;
        EXPECT_FALSE(f.Open((dir / link).c_str(), vp::HostFile::Mode::CreateNew)) << link;
    }
    // 8 is the length of "precious"; a truncating open would have left 0.
    EXPECT_EQ(std::filesystem::file_size(victim), 8u);
    EXPECT_FALSE(std::filesystem::exists(absent));
}

}  // namespace
