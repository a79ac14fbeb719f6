// The library's refusals name a host path in the process's own code pages:
// the path comes in the ANSI code page, the message goes out in the OEM code
// page, and the programmer's file name is split as the system splits it.
// ctest runs this binary under several locales (code pages 936, 932 and
// 1252 with OEM 437); each case takes the code page it finds.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "runtime/platform/platform.h"
#include "protocol/requests.h"
#include "support/scratch_directory.h"
#include "support/scripted_programmer.h"
#include "support/sim_fixture.h"
#include "vardex.h"

namespace {

std::string ToCodePage(unsigned code_page, const std::wstring &wide) {
    const int bytes = ::WideCharToMultiByte(code_page, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<std::size_t>(bytes > 0 ? bytes : 1), '\0');
    ::WideCharToMultiByte(code_page, 0, wide.c_str(), -1, &narrow[0], bytes, nullptr, nullptr);
    narrow.resize(narrow.size() - 1);
    return narrow;
}

// A directory and file names the ANSI code page can hold: `file` has a trail
// byte 0x5C in the double-byte code pages, `plain` none (the simulated
// programmer refuses a name with the byte 0x5C).
struct HostNames {
    std::wstring directory, file, plain;
};

HostNames NamesForThisCodePage() {
    switch (::GetACP()) {
        case 936: return {L"\x76EE\x5F55", L"\x4E57.bin", L"\x6620\x50CF.bin"};  // 目录, 乗.bin (81 5C), 映像.bin
        case 932: return {L"\x76EE\x9332", L"\x8868.bin", L"\x6620\x50CF.bin"};  // 目録, 表.bin (95 5C), 映像.bin
        default: return {L"Pr\x00E9is\x20AC", L"Gr\x00FC\x00DF\x0065.bin", L"\x00C9t\x00E9.bin"};  // Préis€, Grüße.bin, Été.bin
    }
}

class CodePages : public ::testing::Test {
protected:
    void SetUp() override {
        sim_ = vardex::test::StartSim();
        ASSERT_EQ(OpenDevice(&handle_, sim_->address().c_str()), 0);
        names_ = NamesForThisCodePage();
        // The names survive the ANSI code page, or this locale cannot run the cases.
        const std::wstring probe = names_.directory + names_.file;
        const std::string ansi = ToCodePage(CP_ACP, probe);
        std::wstring back(probe.size() + 4, L'\0');
        back.resize(::MultiByteToWideChar(CP_ACP, 0, ansi.c_str(), -1, &back[0], static_cast<int>(back.size())) - 1);
        if (back != probe) GTEST_SKIP() << "code page " << ::GetACP() << " cannot hold the names";
    }
    void TearDown() override { CloseDevice(&handle_); }

    // The host path in the ANSI code page, and what a message shows of it.
    std::string AnsiPath(const std::wstring &wide) const { return ToCodePage(CP_ACP, wide); }
    static std::string Oem(const std::wstring &wide) { return ToCodePage(CP_OEMCP, wide); }
    std::wstring Nested(const std::wstring &file) const { return names_.directory + L"\\" + file; }

    vardex::test::ScratchDirectory scratch_;
    std::unique_ptr<vardex::sim::Server> sim_;
    CProgClient *handle_ = nullptr;
    char *message_ = nullptr;
    HostNames names_;
};

// Every refusal that names a path: the message is the OEM code page's text,
// the system's error text included, however the path was spelt.
TEST_F(CodePages, RefusalsNameThePathInTheOemCodePage) {
    const std::wstring missing = Nested(names_.file);
    const std::string path = AnsiPath(missing);
    const std::wstring unmade = Nested(names_.plain);
    const std::string unmade_path = AnsiPath(unmade);
    const std::wstring not_found = vardex::platform::SystemErrorText(ERROR_PATH_NOT_FOUND);
    struct Case {
        const char *call;
        std::function<int()> run;
        std::wstring expected;
    } cases[] = {
        {"SendFile", [&] { return SendFile(handle_, path.c_str(), &message_); }, missing + L"  not Found!"},
        {"FlashWrite", [&] { return FlashWrite(handle_, path.c_str(), &message_); }, missing + L"  not Found!"},
        {"FlashWrite2",
         [&] { return FlashWrite2(handle_, 0, 4096, 1 << 20, 1, path.c_str(), &message_); },
         missing + L": " + not_found + L"; nothing was sent"},
        // The programmer answers the read; the host file cannot be made.
        {"FlashRead2", [&] { return FlashRead2(handle_, unmade_path.c_str(), 0, 4096, &message_); },
         unmade + L": " + not_found + L"; nothing was sent"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.call);
        message_ = nullptr;
        EXPECT_EQ(c.run(), -1);
        ASSERT_NE(message_, nullptr);
        EXPECT_EQ(std::string(message_), Oem(c.expected));
    }
}

// The layout a call writes cannot be put in place (a folder holds its name):
// the system's text reaches the message in the OEM code page.
TEST_F(CodePages, LayoutThatCannotBeWrittenSaysWhyInTheOemCodePage) {
    ASSERT_TRUE(std::filesystem::create_directory("verify.layout"));
    const std::string path = AnsiPath(names_.file);
    EXPECT_EQ(Cmd_Verify2(handle_, path.c_str(), 0, 4096, 0, &message_), -1);
    ASSERT_NE(message_, nullptr);
    const std::wstring denied = vardex::platform::SystemErrorText(ERROR_ACCESS_DENIED);
    EXPECT_EQ(std::string(message_), Oem(L"verify.layout: " + denied + L"; nothing was sent"));
}

// The programmer gets the file's own name, not the bytes after a trail 0x5C.
TEST_F(CodePages, ProgrammerGetsTheNameAsTheSystemSplitsIt) {
    vardex::test::ScriptedProgrammer programmer;
    CProgClient *scripted = nullptr;
    ASSERT_EQ(OpenDevice(&scripted, programmer.address().c_str()), 0);
    EXPECT_EQ(Cmd_Verify(scripted, AnsiPath(Nested(names_.file)).c_str(), &message_), 0);
    CloseDevice(&scripted);
    vardex::protocol::RequestArea expected{};
    const std::size_t size = vardex::protocol::EncodeVerify(expected, AnsiPath(names_.file));
    const auto requests = programmer.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0], std::vector<std::uint8_t>(expected.begin(), expected.begin() + size));
}

}  // namespace
