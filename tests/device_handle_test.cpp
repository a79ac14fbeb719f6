// The device handle: OpenDevice, CloseDevice and the null-handle guard of every
// export that takes a handle.
#include <gtest/gtest.h>


#include <string>
#include <vector>

#include "api/guard.h"
#include "api/prog_client.h"
#include "host/dynamic_library.h"
#include "support/capture.h"
#include "support/loopback.h"
#include "support/scripted_programmer.h"
#include "vardex.h"

namespace {

using namespace vardex::test;

// "Not connected yet". Most guards show it as the box text, Cmd_Reset as the caption.
const std::wstring kNotConnected = L"尚未联机";
// "Cannot perform this operation!" It is always followed directly by the export's signature, with
// no separator.
const std::wstring kCannotRun = L"无法执行该操作!";

// What the tests expect of one export: name is the symbol looked up in the shared library, and
// signature is the text its box displays. The signature is compared character by character, so its
// spacing counts.
struct GuardRow {
    ExportId id;
    const char *name;
    std::wstring signature;
};

// The rows must stand in the numeric order of ExportId, starting at 0, because other tests index
// this table with the id. A new export therefore needs its row at the matching position. The table
// is built on the first call and lives until the program ends, so the returned reference stays
// valid.
const std::vector<GuardRow> &GuardRows() {
    static const std::vector<GuardRow> rows = {
        {ExportId::CloseDevice, "CloseDevice", L"void __cdecl CloseDevice(class CProgClient **)"},
        {ExportId::SendConfigJson, "SendConfigJson", L"int __cdecl SendConfigJson(class CProgClient *,char *,char **)"},
        {ExportId::SendFile, "SendFile", L"int __cdecl SendFile(class CProgClient *,const char *,char **)"},
        {ExportId::Cmd_GPIOState, "Cmd_GPIOState",
         L"int __cdecl Cmd_GPIOState(class CProgClient *,class std::map<class std::basic_string<char,struct "
         L"std::char_traits<char>,class std::allocator<char> >,int,struct std::less<class "
         L"std::basic_string<char,struct std::char_traits<char>,class std::allocator<char> > >,class "
         L"std::allocator<struct std::pair<class std::basic_string<char,struct std::char_traits<char>,class "
         L"std::allocator<char> > const ,int> > > &,int,char **)"},
        {ExportId::Cmd_GPIO, "Cmd_GPIO", L"int __cdecl Cmd_GPIO(class CProgClient *,int,int,int *,char **)"},
        {ExportId::FlashErase2, "FlashErase2", L"int __cdecl FlashErase2(class CProgClient *,int,int,int,char **)"},
        {ExportId::FlashErase, "FlashErase", L"int __cdecl FlashErase(class CProgClient *,char **)"},
        {ExportId::FlashWriteMEM, "FlashWriteMEM",
         L"int __cdecl FlashWriteMEM(class CProgClient *,int,int,int,const char *,char **)"},
        {ExportId::FlashWrite2, "FlashWrite2",
         L"int __cdecl FlashWrite2(class CProgClient *,int,int,int,unsigned char,const char *,char **)"},
        {ExportId::FlashWrite, "FlashWrite", L"int __cdecl FlashWrite(class CProgClient *,const char *,char **)"},
        {ExportId::FlashRead, "FlashRead", L"int __cdecl FlashRead(class CProgClient *,const char *,char **)"},
        {ExportId::FlashRead2, "FlashRead2", L"int __cdecl FlashRead2(class CProgClient *,const char *,int,int,char **)"},
        {ExportId::FlashReadToMem, "FlashReadToMem",
         L"int __cdecl FlashReadToMem(class CProgClient *,char *,unsigned int,int,char **)"},
        {ExportId::Cmd_Verify, "Cmd_Verify", L"int __cdecl Cmd_Verify(class CProgClient *,const char *,char **)"},
        {ExportId::Cmd_Verify2, "Cmd_Verify2",
         L"int __cdecl Cmd_Verify2(class CProgClient *,const char *,int,int,int,char **)"},
        {ExportId::Cmd_ReadStatus, "Cmd_ReadStatus",
         L"int __cdecl Cmd_ReadStatus(class CProgClient *,unsigned char *,int,char **)"},
        {ExportId::Cmd_ProgCtrlEn, "Cmd_ProgCtrlEn",
         L"int __cdecl Cmd_ProgCtrlEn(class CProgClient *,unsigned int,float,char **)"},
        {ExportId::Cmd_WriteStatus, "Cmd_WriteStatus",
         L"int __cdecl Cmd_WriteStatus(class CProgClient *,unsigned char *,int,char **)"},
        {ExportId::Cmd_Reset, "Cmd_Reset", L"int __cdecl Cmd_Reset(class CProgClient *,int,char **)"},
    };
    return rows;
}

// What the guard of `row` shows: text and caption.
std::pair<std::wstring, std::wstring> ExpectedBox(const GuardRow &row) {
    const std::wstring composed = kCannotRun + row.signature;
    // Cmd_Reset has text and caption the other way round from the common case below.
    if (row.id == ExportId::Cmd_Reset) return {composed, kNotConnected};
    // FlashErase2 keeps the usual caption, but its text says that it is not implemented yet and
    // that programming an empty memory block should be used instead.
    if (row.id == ExportId::FlashErase2) return {L"尚未实现,用烧录空内存块代替", composed};
    return {kNotConnected, composed};
}

// Calls the guard function directly for every row, CloseDevice included, without going through the
// exports.
TEST(NullHandleGuard, ShowsTheExportsBoxAndReturnsMinusOne) {
    for (const GuardRow &row : GuardRows()) {
        SCOPED_TRACE(row.name);
        // Created anew for each row, so the count of one box below belongs to this export alone.
        NotifyCapture notify;
        EXPECT_EQ(RejectNullHandle(row.id), -1);
        const auto shown = notify.shown();
        ASSERT_EQ(shown.size(), 1u);
        const auto expected = ExpectedBox(row);
        EXPECT_EQ(shown[0].text, expected.first);
        EXPECT_EQ(shown[0].caption, expected.second);
        EXPECT_EQ(shown[0].style, 48u);
    }
}

// Covers both forms of null: a handle variable that holds null, and no variable at all.
// CloseDevice returns nothing, so the box is the only sign of the refusal.
TEST(NullHandleGuard, CloseDeviceOnANullHandleShowsItsBox) {
    NotifyCapture notify;
    CProgClient *handle = nullptr;
    CloseDevice(&handle);
    CloseDevice(nullptr);
    const auto shown = notify.shown();
    ASSERT_EQ(shown.size(), 2u);
    for (const Notification &box : shown) {
        EXPECT_EQ(box.text, kNotConnected);
        EXPECT_EQ(box.caption, kCannotRun + L"void __cdecl CloseDevice(class CProgClient **)");
        EXPECT_EQ(box.style, 48u);
    }
}

// ---- every export of the shared library, called with a null handle ---------

template <typename Fn>
Fn As(void *symbol) {
    return reinterpret_cast<Fn>(symbol);
}

// One export and a way to call it with a null handle. The lambdas in the table capture nothing,
// which lets them convert to this plain function pointer. They cast the symbol back to its real
// type and forward the caller's message slot.
struct ExportCall {
    ExportId id;
    int (*call)(void *symbol, char **message);
};

// Stand as valid pointers in the calls below, so that the handle is the only null argument.
char g_buffer[64];
unsigned char g_registers[4];

// Holds every row of GuardRows except CloseDevice, which returns void and takes no message, and so
// doesn't fit the call type. Order is free here, as each entry carries its own id.
const std::vector<ExportCall> &ExportCalls() {
    static const std::vector<ExportCall> calls = {
        {ExportId::SendConfigJson,
         [](void *s, char **m) { return As<decltype(&::SendConfigJson)>(s)(nullptr, g_buffer, m); }},
        {ExportId::SendFile, [](void *s, char **m) { return As<decltype(&::SendFile)>(s)(nullptr, "a.bin", m); }},
        {ExportId::Cmd_GPIOState,
         [](void *s, char **m) {
             // The export takes the map by non-const reference, so a named variable is needed.
             std::map<std::string, int> states;
             return As<decltype(&::Cmd_GPIOState)>(s)(nullptr, states, 0, m);
         }},
        {ExportId::Cmd_GPIO,
         [](void *s, char **m) {
             int state = 1;
             return As<decltype(&::Cmd_GPIO)>(s)(nullptr, 5, 0, &state, m);
         }},
        {ExportId::FlashErase2, [](void *s, char **m) { return As<decltype(&::FlashErase2)>(s)(nullptr, 0, 4096, 0, m); }},
        {ExportId::FlashErase, [](void *s, char **m) { return As<decltype(&::FlashErase)>(s)(nullptr, m); }},
        {ExportId::FlashWriteMEM,
         [](void *s, char **m) { return As<decltype(&::FlashWriteMEM)>(s)(nullptr, 0, 16, 4096, g_buffer, m); }},
        {ExportId::FlashWrite2,
         [](void *s, char **m) { return As<decltype(&::FlashWrite2)>(s)(nullptr, 0, 16, 4096, 1, "a.bin", m); }},
        {ExportId::FlashWrite, [](void *s, char **m) { return As<decltype(&::FlashWrite)>(s)(nullptr, "a.bin", m); }},
        {ExportId::FlashRead, [](void *s, char **m) { return As<decltype(&::FlashRead)>(s)(nullptr, "a.bin", m); }},
        {ExportId::FlashRead2,
         [](void *s, char **m) { return As<decltype(&::FlashRead2)>(s)(nullptr, "a.bin", 0, 16, m); }},
        {ExportId::FlashReadToMem,
         [](void *s, char **m) { return As<decltype(&::FlashReadToMem)>(s)(nullptr, g_buffer, 0, 16, m); }},
        {ExportId::Cmd_Verify, [](void *s, char **m) { return As<decltype(&::Cmd_Verify)>(s)(nullptr, "a.bin", m); }},
        {ExportId::Cmd_Verify2,
         [](void *s, char **m) { return As<decltype(&::Cmd_Verify2)>(s)(nullptr, "a.bin", 0, 16, 0, m); }},
        {ExportId::Cmd_ReadStatus,
         [](void *s, char **m) { return As<decltype(&::Cmd_ReadStatus)>(s)(nullptr, g_registers, 1, m); }},
        {ExportId::Cmd_ProgCtrlEn,
         [](void *s, char **m) { return As<decltype(&::Cmd_ProgCtrlEn)>(s)(nullptr, 1u, 3.3f, m); }},
        {ExportId::Cmd_WriteStatus,
         [](void *s, char **m) { return As<decltype(&::Cmd_WriteStatus)>(s)(nullptr, g_registers, 2, m); }},
        {ExportId::Cmd_Reset, [](void *s, char **m) { return As<decltype(&::Cmd_Reset)>(s)(nullptr, 10, m); }},
    };
    return calls;
}

// Global because the handler is a plain function and gets no context: it is registered with a null
// one.
std::vector<Notification> g_library_boxes;

int RecordLibraryBox(const wchar_t *text, const wchar_t *caption, unsigned style, void *) {
    g_library_boxes.push_back(Notification{text, caption, style});
    return 1;
}

// Runs once for each entry of ExportCalls against the loaded shared library. The library is opened
// once and shared by all these tests, while the record of boxes starts empty for each of them.
class ExportGuardTest : public ::testing::TestWithParam<ExportCall> {
protected:
    // A failed load isn't reported here; SetUp checks the pointer, so each test fails with the
    // loader's error text.
    static void SetUpTestSuite() { library_ = OpenLibrary(VARDEX_SHARED_LIBRARY); }
    static void TearDownTestSuite() {
        // Still null when loading failed, and then there is nothing to close.
        if (library_) CloseLibrary(library_);
        library_ = nullptr;
    }
    void SetUp() override {
        ASSERT_NE(library_, nullptr) << LibraryError();
        // The handler is set through the library's own export, so that the boxes raised inside the
        // library reach RecordLibraryBox.
        auto set_notify = As<decltype(&::VardexSetNotifyHandler)>(LibrarySymbol(library_, "VardexSetNotifyHandler"));
        ASSERT_NE(set_notify, nullptr);
        set_notify(&RecordLibraryBox, nullptr);
        // Without this, the boxes of earlier tests would add up and break the check for exactly
        // one.
        g_library_boxes.clear();
    }
    static void *library_;
};
void *ExportGuardTest::library_ = nullptr;

TEST_P(ExportGuardTest, NullHandleLeavesTheMessageAlone) {
    // The id serves as the index, and the next line makes sure that the row found really belongs
    // to this export. If the table and the enum drift apart, the test stops there instead of
    // comparing against the wrong signature.
    const GuardRow &row = GuardRows().at(static_cast<std::size_t>(GetParam().id));
    ASSERT_EQ(row.id, GetParam().id);
    void *symbol = LibrarySymbol(library_, row.name);
    // An absent symbol skips the test and doesn't fail it, so a skipped entry means that this
    // export went unchecked.
    if (!symbol) GTEST_SKIP() << row.name << " is not in the library yet";

    // The slot starts at a known local address. Finding the same address after the call proves
    // that the guard returned -1 without storing a message, so callers can't expect a text in this
    // case.
    char untouched = 0;
    char *message = &untouched;
    EXPECT_EQ(GetParam().call(symbol, &message), -1);
    EXPECT_EQ(message, &untouched);
    ASSERT_EQ(g_library_boxes.size(), 1u);
    const auto expected = ExpectedBox(row);
    EXPECT_EQ(g_library_boxes[0].text, expected.first);
    EXPECT_EQ(g_library_boxes[0].caption, expected.second);
    EXPECT_EQ(g_library_boxes[0].style, 48u);
}

// The last argument names each test after its export, for example one ending in /SendFile. gtest
// requires these names to be unique and made of letters, digits and underscores, which the export
// names satisfy.
INSTANTIATE_TEST_SUITE_P(EveryExport, ExportGuardTest, ::testing::ValuesIn(ExportCalls()),
                         [](const ::testing::TestParamInfo<ExportCall> &info) {
                             return std::string(GuardRows().at(static_cast<std::size_t>(info.param.id)).name);
                         });

// ---- OpenDevice and CloseDevice ----------------------------------------------

TEST(OpenDevice, MalformedAddressesGiveZeroWithoutConnecting) {
    ScriptedProgrammer programmer;  // a live address inside some of the texts
    const std::string live = programmer.address();
    // Each text breaks the dotted form in its own way: a part above 255, a leading zero,
    // surrounding white space, too few or too many parts, letters. The ones built from the live
    // address would reach a listening programmer if the white space were trimmed, so they show
    // that it isn't.
    const std::vector<std::string> addresses = {
        "192.168.1.256", "01.2.3.4", " " + live, live + " ", "1.2.3", "1.2.3.4.5", "", "a.b.c.d", live + "\n",
    };
    for (const std::string &address : addresses) {
        SCOPED_TRACE("\"" + address + "\"");
        TraceCapture trace;
        CProgClient *handle = nullptr;
        EXPECT_EQ(OpenDevice(&handle, address.c_str()), 0);
        ASSERT_NE(handle, nullptr);
        EXPECT_FALSE(handle->session().IsConnected());
        EXPECT_EQ(handle->session().address(), "0.0.0.0");
        // Both a successful and a failed connect leave a trace line, as the tests below show, so
        // an empty trace means that none was attempted.
        EXPECT_TRUE(trace.lines().empty());
        CloseDevice(&handle);
        EXPECT_EQ(handle, nullptr);
    }
}

// A null address is treated like a malformed one: result 0 and an unconnected handle that still
// has to be closed.
TEST(OpenDevice, NullAddressGivesAnUnconnectedHandle) {
    CProgClient *handle = nullptr;
    EXPECT_EQ(OpenDevice(&handle, nullptr), 0);
    ASSERT_NE(handle, nullptr);
    EXPECT_FALSE(handle->session().IsConnected());
    CloseDevice(&handle);
    EXPECT_EQ(handle, nullptr);
}

TEST(OpenDevice, NothingListeningGivesMinusOneAndAHandle) {
    const std::string address = UnusedLoopbackAddress();
    TraceCapture trace;
    CProgClient *handle = nullptr;
    // The handle is created even though the result is -1, so a caller must pass it to CloseDevice
    // after a failure too.
    EXPECT_EQ(OpenDevice(&handle, address.c_str()), -1);
    ASSERT_NE(handle, nullptr);
    EXPECT_FALSE(handle->session().IsConnected());
    // Matches only the start of the line, because the error number after it depends on the
    // platform.
    EXPECT_TRUE(trace.Contains(L"connect  (errno: "));
    EXPECT_FALSE(trace.Contains(L"Socket  connect!"));
    CloseDevice(&handle);
    EXPECT_EQ(handle, nullptr);
}

TEST(OpenDevice, ConnectsTracesAndStartsWithErrorMessage) {
    ScriptedProgrammer programmer;
    const std::string &address = programmer.address();
    TraceCapture trace;
    CProgClient *handle = nullptr;
    ASSERT_EQ(OpenDevice(&handle, address.c_str()), 0);
    ASSERT_NE(handle, nullptr);
    EXPECT_TRUE(handle->session().IsConnected());
    EXPECT_EQ(handle->session().address(), address);
    // The buffer holds this text before any command has run, so its presence doesn't mean that
    // something failed.
    EXPECT_STREQ(handle->session().message_buffer(), "Error Message");
    // Widening character by character is enough, since a dotted address is plain ASCII.
    const std::wstring wide_address(address.begin(), address.end());
    // Compares the whole list, so a successful connect must trace exactly this one line, with its
    // double space and closing newline.
    EXPECT_EQ(trace.lines(), std::vector<std::wstring>{L"int __cdecl CProgClient::OpenDevice(const char *)  " +
                                                       wide_address + L" Socket  connect!\n"});
    CloseDevice(&handle);
    EXPECT_EQ(handle, nullptr);
}

// With no variable to put the handle in, the call gives -1. The address is well formed, so it
// can't be the cause.
TEST(OpenDevice, NullHandleVariableIsRefused) { EXPECT_EQ(OpenDevice(nullptr, "127.0.0.1"), -1); }

}  // namespace
