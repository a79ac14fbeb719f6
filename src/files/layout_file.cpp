#include "files/layout_file.h"

#include <cinttypes>
#include <cstdint>
#include <cstdio>

#include "files/replaced_file.h"
#include "runtime/log.h"
#include "runtime/platform/platform.h"
#include "runtime/text.h"

namespace vardex::files {

namespace {

// Region arithmetic is done in 64 bits; an address is written as its low 32 bits.
std::string RegionLine(std::int64_t first, std::int64_t last, const char *name) {
    char line[260];
    std::snprintf(line, sizeof line, "%08" PRIx32 ":%08" PRIx32 " %s\n",
                  static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(last), name);
    return line;
}

// Field width of the platform's failure text in the open-failure line.
constexpr std::size_t kFailureTextWidth = 1024;

void PrintOpenFailure(const std::string &description) {
    std::wstring wide = runtime::WideFromUtf8(description);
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

std::string RomLayoutText(int start, int length, int total) {
    const std::int64_t first = start;
    const std::int64_t last = first + length - 1;
    const std::int64_t flash_last = static_cast<std::int64_t>(total) - 1;
    std::string text;
    if (first > 0) text += RegionLine(0, first, "Header");
    text += RegionLine(first, last, "Mura");
    if (last < flash_last) text += RegionLine(last + 1, flash_last, "ReadOnly");
    return text;
}

std::string VerifyLayoutText(int start, int length, int *windows) {
    constexpr std::int64_t kWindow = 2048;
    const std::int64_t first = start;
    const std::int64_t last = first + length - 1;
    const std::int64_t middle = first + (static_cast<std::int64_t>(length) - kWindow) / 2;
    const std::int64_t starts[3] = {first, middle, last - kWindow};
    const std::int64_t ends[3] = {first + kWindow - 1, middle + kWindow - 1, last};
    std::string text;
    int count = 0;
    for (int i = 0; i < 3; ++i) {
        const std::int64_t end = ends[i] > last ? last : ends[i];
        if (starts[i] < 0 || end < 1) continue;
        const std::string name = "V" + std::to_string(count++);
        text += RegionLine(starts[i], end, name.c_str());
    }
    text.push_back('\0');
    *windows = count;
    return text;
}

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
