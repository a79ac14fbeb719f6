// The Windows backend's own defaults: message boxes, OutputDebugStringW,
// FormatMessageW texts, OEM bytes on a redirected console.
#include "runtime/platform/platform.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "support/os_traits.h"
#include "support/platform_handlers.h"

namespace vp = vardex::platform;

namespace {

using DefaultHandlerTest = vardex::test::PlatformHandlersRestored;

// Headless (no desktop) the box cannot be shown: nothing is confirmed then.
TEST_F(DefaultHandlerTest, QuestionWithoutADesktopIsNeverConfirmed) {
    if (::GetEnvironmentVariableW(L"DISPLAY", nullptr, 0) != 0) GTEST_SKIP() << "a desktop would show the box";
    EXPECT_EQ(vp::Notify(L"region \x4E2D too small", L"vardex", 49), vp::kAnswerCancel);
}

void CollectTrace(const wchar_t *text, void *user) { *static_cast<std::wstring *>(user) += text; }

// The default goes to the debugger, never to the host's stderr.
TEST_F(DefaultHandlerTest, TraceGoesToTheDebuggerOrToTheHandler) {
    ::testing::internal::CaptureStderr();
    vp::DebugOutput(L"Socket Recv Error \x4E2D\n");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    std::wstring collected;
    vp::SetTraceHandler(&CollectTrace, &collected);
    vp::DebugOutput(L"one ");
    vp::DebugOutput(L"two");
    EXPECT_EQ(collected, L"one two");
}

TEST(PlatformServices, ErrorTextsComeFromTheSystemWithoutLineEnd) {
    const std::wstring text = vp::SystemErrorText(ERROR_FILE_NOT_FOUND);
    ASSERT_FALSE(text.empty());
    EXPECT_NE(text.back(), L'\n');
    EXPECT_NE(text.back(), L'\r');
    EXPECT_FALSE(vp::SystemErrorText(0x7FFFFFF0).empty());
    ::SetLastError(ERROR_ACCESS_DENIED);
    EXPECT_EQ(vp::LastErrorCode(), ERROR_ACCESS_DENIED);
}

// stdout is a file here: wide text goes out in the OEM code page.
TEST(PlatformServices, ConsoleTextIsWrittenAsGiven) {
    ::testing::internal::CaptureStdout();
    vp::PrintStdout("plain ");
    vp::PrintWideStdout(L"\x4E2D");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "plain " + vardex::test::NarrowFromUtf8("\xE4\xB8\xAD"));
}

// Host paths are narrow text in the ANSI code page.
TEST(HostPaths, NarrowPathsAreInTheAnsiCodePage) {
    wchar_t folder[MAX_PATH];
    ASSERT_GT(::GetTempPathW(MAX_PATH, folder), 0u);
    const std::wstring wide = std::wstring(folder) + L"vardex-\x00E9t\x00E9.bin";
    char ansi[MAX_PATH * 2] = {};
    BOOL lossy = FALSE;
    ::WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, ansi, sizeof ansi, nullptr, &lossy);
    if (lossy) GTEST_SKIP() << "the ANSI code page has no e-acute";
    {
        vp::HostFile f;
        ASSERT_TRUE(f.Open(ansi, vp::HostFile::Mode::CreateWrite)) << f.error();
        ASSERT_TRUE(f.Write("x", 1));
    }
    EXPECT_NE(::GetFileAttributesW(wide.c_str()), INVALID_FILE_ATTRIBUTES) << "the file has the wide name";
    EXPECT_EQ(vp::FileSize(ansi), 1);
    EXPECT_TRUE(vp::RemoveFile(ansi));
}

}  // namespace
