/*
 * Answers a call made with a null handle by notifying the host and returning -1. A table pairs
 * export ids with signature texts; the lookup result is widened, joined to a fixed phrase and
 * handed to the platform's Notify along with a short reason. There is no session behind a null
 * handle, so nothing is written to a message buffer. No state is kept between calls.
 */
#include "api/guard.h"

#include <string>

#include "runtime/platform/platform.h"

namespace {

// Rows are found by id, so their order need not follow the enum. signature points at a string
// literal, so the pointer handed out stays valid for the life of the module.
struct GuardRow {
    ExportId id;
    const char *signature;
};

// Every export that takes a handle, with the signature text its notification names.
constexpr GuardRow kGuardRows[] = {
    {ExportId::CloseDevice, "void __cdecl CloseDevice(class CProgClient **)"},
    {ExportId::SendConfigJson, "int __cdecl SendConfigJson(class CProgClient *,char *,char **)"},
    {ExportId::SendFile, "int __cdecl SendFile(class CProgClient *,const char *,char **)"},
    {ExportId::Cmd_GPIOState,
     "int __cdecl Cmd_GPIOState(class CProgClient *,class std::map<class std::basic_string<char,struct "
     "std::char_traits<char>,class std::allocator<char> >,int,struct std::less<class std::basic_string<char,"
     "struct std::char_traits<char>,class std::allocator<char> > >,class std::allocator<struct std::pair<class "
     "std::basic_string<char,struct std::char_traits<char>,class std::allocator<char> > const ,int> > > &,int,"
     "char **)"},
    {ExportId::Cmd_GPIO, "int __cdecl Cmd_GPIO(class CProgClient *,int,int,int *,char **)"},
    {ExportId::FlashErase2, "int __cdecl FlashErase2(class CProgClient *,int,int,int,char **)"},
    {ExportId::FlashErase, "int __cdecl FlashErase(class CProgClient *,char **)"},
    {ExportId::FlashWriteMEM, "int __cdecl FlashWriteMEM(class CProgClient *,int,int,int,const char *,char **)"},
    {ExportId::FlashWrite2,
     "int __cdecl FlashWrite2(class CProgClient *,int,int,int,unsigned char,const char *,char **)"},
    {ExportId::FlashWrite, "int __cdecl FlashWrite(class CProgClient *,const char *,char **)"},
    {ExportId::FlashRead, "int __cdecl FlashRead(class CProgClient *,const char *,char **)"},
    {ExportId::FlashRead2, "int __cdecl FlashRead2(class CProgClient *,const char *,int,int,char **)"},
    {ExportId::FlashReadToMem, "int __cdecl FlashReadToMem(class CProgClient *,char *,unsigned int,int,char **)"},
    {ExportId::Cmd_Verify, "int __cdecl Cmd_Verify(class CProgClient *,const char *,char **)"},
    {ExportId::Cmd_Verify2, "int __cdecl Cmd_Verify2(class CProgClient *,const char *,int,int,int,char **)"},
    {ExportId::Cmd_ReadStatus, "int __cdecl Cmd_ReadStatus(class CProgClient *,unsigned char *,int,char **)"},
    {ExportId::Cmd_ProgCtrlEn, "int __cdecl Cmd_ProgCtrlEn(class CProgClient *,unsigned int,float,char **)"},
    {ExportId::Cmd_WriteStatus, "int __cdecl Cmd_WriteStatus(class CProgClient *,unsigned char *,int,char **)"},
    {ExportId::Cmd_Reset, "int __cdecl Cmd_Reset(class CProgClient *,int,char **)"},
};

// In English: "not connected yet", "not implemented yet, program an empty memory block instead"
// and "cannot perform this operation!". The last one is the prefix of the signature text.
constexpr const wchar_t *kNotConnected = L"尚未联机";
constexpr const wchar_t *kNotImplemented = L"尚未实现,用烧录空内存块代替";
constexpr const wchar_t *kCannotRun = L"无法执行该操作!";

}  // namespace

const char *SignatureText(ExportId id) {
    // A linear search is enough for a table this short, on a path taken only for a rejected call.
    for (const GuardRow &row : kGuardRows)
        if (row.id == id) return row.signature;
    // An id without a row ends here. The pointer is still non-null, which building a std::string
    // from it requires.
    return "";
}

int RejectNullHandle(ExportId id) {
    try {
        // Signature texts are ASCII.
        const std::string signature = SignatureText(id);
        // Each byte becomes one wide character, which is right for ASCII alone; a row with other
        // text would need a real conversion.
        const std::wstring composed = kCannotRun + std::wstring(signature.begin(), signature.end());
        // FlashErase2 has a reason of its own; the other exports say that there is no connection.
        const wchar_t *text = id == ExportId::FlashErase2 ? kNotImplemented : kNotConnected;
        // Cmd_Reset passes its two strings the other way round: the composed signature first, the
        // short reason second.
        if (id == ExportId::Cmd_Reset)
            vardex::platform::Notify(composed.c_str(), text, vardex::platform::kStyleOk);
        else
            vardex::platform::Notify(text, composed.c_str(), vardex::platform::kStyleOk);
    } catch (...) {
        // Out of memory for the caption: the host still gets its result.
    }
    // Reached after a failed notification as well, so the result does not depend on whether the
    // host was told.
    return -1;
}
