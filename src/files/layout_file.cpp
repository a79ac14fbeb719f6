/*
 * Builds the text of a flash layout and puts it in place under its fixed name through a
 * ReplacedFile. Both writers share that path and differ in how they tell a failure: one prints it
 * to standard output, the other returns -1 and hands the reason back.
 */
#include "files/layout_file.h"

#include "files/replaced_file.h"
#include "runtime/log.h"
#include "runtime/platform/platform.h"
#include "runtime/text.h"

namespace vardex::files {

namespace {

// Field width of the platform's failure text in the open-failure line.
constexpr std::size_t kFailureTextWidth = 1024;

void PrintOpenFailure(const std::string &description) {
    std::wstring wide = runtime::WideFromUtf8(description);
    // Cutting first keeps the subtraction below from wrapping around: a text of 30 wide characters
    // gets 994 spaces before it, one of 1024 or more gets none.
    if (wide.size() > kFailureTextWidth) wide.resize(kFailureTextWidth);
    platform::PrintWideStdout(L"Couldn't open source file: " +
                              std::wstring(kFailureTextWidth - wide.size(), L' ') + wide);
}

bool WriteReplacing(const char *name, const std::string &text, std::string *error) {
    ReplacedFile file;
    if (file.Open(name) && file.Write(text.data(), text.size()) && file.Commit()) return true;
    *error = file.error();
    return false;
}

}  // namespace

bool CreateLayoutFile(int start, int length, int total) {
    std::string error;
    const bool written = WriteReplacing(kRomLayoutName, RomLayoutText(start, length, total), &error);
    if (!written) PrintOpenFailure(error);
    // CreateLayoutFile %s 执行完毕
    WriteLog(2, "CreateLayoutFile %s \xd6\xb4\xd0\xd0\xcd\xea\xb1\xcf", kRomLayoutName);
    return written;
}

int CreateVerifylayout(int start, int length, std::string *error) {
    int windows = 0;
    const std::string text = VerifyLayoutText(start, length, &windows);
    std::string reason;
    if (!WriteReplacing(kVerifyLayoutName, text, &reason)) {
        if (error != nullptr) *error = reason;
        return -1;
    }
    return windows;
}

}  // namespace vardex::files
