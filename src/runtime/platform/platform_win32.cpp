#include "runtime/platform/platform.h"

#include "runtime/platform/backend.h"

#include <windows.h>
// After windows.h, which it needs.
#include <bcrypt.h>
// <windows.h> maps ReplaceFile to ReplaceFileW; ours is the interface's.
#undef ReplaceFile

#include <algorithm>
#include <climits>
#include <cstdio>
#include <vector>

namespace vardex::platform {

static_assert(sizeof(wchar_t) == 2, "the Windows backend expects UTF-16 wchar_t");

namespace {

// Two-call conversion from a code page to UTF-16 (flags 0); nothing written
// unless the whole text with its NUL fits.
int MultiByteToWideCopy(unsigned code_page, const char *src, wchar_t *dst, int dst_units) {
    const int needed = ::MultiByteToWideChar(code_page, 0, src, -1, nullptr, 0);
    if (needed <= 0 || dst == nullptr) return needed > 0 ? needed : 0;
    if (dst_units < needed) return 0;
    return ::MultiByteToWideChar(code_page, 0, src, -1, dst, needed);
}

int WideToMultiByteCopy(unsigned code_page, const wchar_t *src, char *dst, int dst_bytes) {
    const int needed = ::WideCharToMultiByte(code_page, 0, src, -1, nullptr, 0, nullptr, nullptr);
    if (needed <= 0 || dst == nullptr) return needed > 0 ? needed : 0;
    if (dst_bytes < needed) return 0;
    return ::WideCharToMultiByte(code_page, 0, src, -1, dst, needed, nullptr, nullptr);
}

std::wstring ToWide(unsigned code_page, const char *src) {
    if (src == nullptr) return {};
    const int needed = MultiByteToWideCopy(code_page, src, nullptr, 0);
    if (needed <= 0) return {};
    std::wstring wide(static_cast<std::size_t>(needed), L'\0');
    const int written = MultiByteToWideCopy(code_page, src, &wide[0], needed);
    wide.resize(written > 0 ? static_cast<std::size_t>(written - 1) : 0);
    return wide;
}

std::string FromWide(unsigned code_page, const wchar_t *src) {
    if (src == nullptr) return {};
    const int needed = WideToMultiByteCopy(code_page, src, nullptr, 0);
    if (needed <= 0) return {};
    std::string narrow(static_cast<std::size_t>(needed), '\0');
    const int written = WideToMultiByteCopy(code_page, src, &narrow[0], needed);
    narrow.resize(written > 0 ? static_cast<std::size_t>(written - 1) : 0);
    return narrow;
}

// A host path: narrow text in the ANSI code page, as a Windows host passes it.
std::wstring WidePath(const char *path) { return ToWide(CP_ACP, path); }

// The system's text for an error code, without its trailing line end.
std::wstring MessageText(DWORD code) {
    wchar_t *buffer = nullptr;
    const DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_FROM_SYSTEM;
    const DWORD length = ::FormatMessageW(flags, nullptr, code, 0, reinterpret_cast<wchar_t *>(&buffer), 0, nullptr);
    std::wstring text;
    if (length > 0 && buffer != nullptr) text.assign(buffer, length);
    if (buffer != nullptr) ::LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) text.pop_back();
    if (text.empty()) text = L"error " + std::to_wstring(code);
    return text;
}

std::string FileErrorText(const char *path, DWORD code) {
    return FitErrorField(FromWide(CP_UTF8, (WidePath(path) + L": " + MessageText(code)).c_str()));
}

HANDLE AsHandle(std::intptr_t value) { return reinterpret_cast<HANDLE>(value); }

}  // namespace

// ---- text ------------------------------------------------------------------

int Utf8ToWide(const char *src, wchar_t *dst, int dst_units) {
    if (src == nullptr) return 0;
    try {
        // The system's substitutes for malformed UTF-8 differ between versions.
        return MultiByteToWideCopy(CP_UTF8, ValidUtf8(src).c_str(), dst, dst_units);
    } catch (...) {
        return 0;
    }
}

int WideToUtf8(const wchar_t *src, char *dst, int dst_bytes) {
    return src == nullptr ? 0 : WideToMultiByteCopy(CP_UTF8, src, dst, dst_bytes);
}

int WideToOem(const wchar_t *src, char *dst, int dst_bytes) {
    return src == nullptr ? 0 : WideToMultiByteCopy(CP_OEMCP, src, dst, dst_bytes);
}

std::string HostTextToUtf8(const char *text) {
    try {
        return FromWide(CP_UTF8, WidePath(text).c_str());
    } catch (...) {
        return {};
    }
}

bool IsHostLeadByte(unsigned char byte) { return ::IsDBCSLeadByteEx(CP_ACP, byte) != 0; }

// ---- host files --------------------------------------------------------------

namespace {

struct OpenFlags {
    DWORD access;
    DWORD disposition;
};

OpenFlags FlagsFor(HostFile::Mode mode) {
    switch (mode) {
        case HostFile::Mode::Read: return {GENERIC_READ, OPEN_EXISTING};
        case HostFile::Mode::CreateWrite: return {GENERIC_WRITE, CREATE_ALWAYS};
        case HostFile::Mode::CreateReadWrite: return {GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS};
        // CREATE_NEW fails on any existing name, a symbolic link's included.
        case HostFile::Mode::CreateNew: return {GENERIC_READ | GENERIC_WRITE, CREATE_NEW};
    }
    return {GENERIC_READ, OPEN_EXISTING};
}

}  // namespace

HostFile::~HostFile() { Close(); }

bool HostFile::Open(const char *path, Mode mode) {
    Close();
    error_.clear();
    try {
        if (path == nullptr || *path == 0) {
            error_ = FileErrorText(path, ERROR_FILE_NOT_FOUND);
            return false;
        }
        const OpenFlags flags = FlagsFor(mode);
        // Others may read the file meanwhile, as they may on POSIX.
        HANDLE h = ::CreateFileW(WidePath(path).c_str(), flags.access, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                 flags.disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            error_ = FileErrorText(path, ::GetLastError());
            return false;
        }
        handle_ = reinterpret_cast<std::intptr_t>(h);
        return true;
    } catch (...) {
        error_ = "out of memory";
        return false;
    }
}

long long HostFile::Read(void *buffer, std::size_t count) {
    if (!IsOpen()) return -1;
    char *p = static_cast<char *>(buffer);
    std::size_t done = 0;
    while (done < count) {
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(count - done, 1u << 30));
        DWORD got = 0;
        if (!::ReadFile(AsHandle(handle_), p + done, want, &got, nullptr)) {
            error_ = FromWide(CP_UTF8, MessageText(::GetLastError()).c_str());
            return -1;
        }
        if (got == 0) break;
        done += got;
    }
    return static_cast<long long>(done);
}

bool HostFile::Write(const void *buffer, std::size_t count) {
    if (!IsOpen()) return false;
    const char *p = static_cast<const char *>(buffer);
    std::size_t done = 0;
    while (done < count) {
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(count - done, 1u << 30));
        DWORD put = 0;
        if (!::WriteFile(AsHandle(handle_), p + done, want, &put, nullptr) || put == 0) {
            error_ = FromWide(CP_UTF8, MessageText(::GetLastError()).c_str());
            return false;
        }
        done += put;
    }
    return true;
}

long long HostFile::Length() const {
    LARGE_INTEGER size{};
    if (!IsOpen() || !::GetFileSizeEx(AsHandle(handle_), &size)) return -1;
    return static_cast<long long>(size.QuadPart);
}

bool HostFile::SeekToStart() {
    LARGE_INTEGER zero{};
    return IsOpen() && ::SetFilePointerEx(AsHandle(handle_), zero, nullptr, FILE_BEGIN);
}

// WriteFile hands the data to the system; no FlushFileBuffers: nothing here
// promises durability across a power cut.
bool HostFile::Flush() { return IsOpen(); }

bool HostFile::Sync() { return IsOpen() && ::FlushFileBuffers(AsHandle(handle_)); }

void HostFile::Close() {
    if (IsOpen()) ::CloseHandle(AsHandle(handle_));
    handle_ = kClosed;
}

namespace {

bool Attributes(const char *path, WIN32_FILE_ATTRIBUTE_DATA *data) {
    if (path == nullptr) return false;
    try {
        return ::GetFileAttributesExW(WidePath(path).c_str(), GetFileExInfoStandard, data) &&
               !(data->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    } catch (...) {
        return false;
    }
}

}  // namespace

bool FileExists(const char *path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    return Attributes(path, &data);
}

long long FileSize(const char *path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!Attributes(path, &data)) return -1;
    return (static_cast<long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// The target cannot be replaced while another thread or process has it open
// (a layout file being uploaded by another connection): the readers hold it
// for milliseconds, so the move is tried again, at the shortest pause the
// system's timer gives, for up to 2 s.
bool ReplaceFile(const char *from, const char *to) {
    if (from == nullptr || to == nullptr) return false;
    constexpr ULONGLONG kGiveUpAfterMs = 2000;
    try {
        const std::wstring wide_from = WidePath(from);
        const std::wstring wide_to = WidePath(to);
        const ULONGLONG deadline = ::GetTickCount64() + kGiveUpAfterMs;
        for (;;) {
            // Write-through: the rename is on disk when it returns (the safe write's saved bytes rely on it).
            if (::MoveFileExW(wide_from.c_str(), wide_to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
                return true;
            const DWORD error = ::GetLastError();
            const DWORD target = ::GetFileAttributesW(wide_to.c_str());
            const bool folder = target != INVALID_FILE_ATTRIBUTES && (target & FILE_ATTRIBUTE_DIRECTORY);
            if (folder || (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) ||
                ::GetTickCount64() >= deadline) {
                ::SetLastError(error);
                return false;
            }
            ::Sleep(1);
        }
    } catch (...) {
        return false;
    }
}

bool RemoveFile(const char *path) {
    if (path == nullptr) return false;
    try {
        return ::DeleteFileW(WidePath(path).c_str()) != 0;
    } catch (...) {
        return false;
    }
}

// A directory cannot be flushed by handle here; the rename is written through
// (ReplaceFile) and NTFS journals the entry with it.
bool SyncDirectory(const char *path) { return path != nullptr; }

std::string AbsolutePath(const char *path) {
    const std::string given = path ? path : "";
    try {
        const std::wstring wide = WidePath(given.c_str());
        const DWORD needed = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
        if (needed == 0) return given;
        std::wstring full(needed, L'\0');
        const DWORD length = ::GetFullPathNameW(wide.c_str(), needed, &full[0], nullptr);
        if (length == 0 || length >= needed) return given;
        full.resize(length);
        const std::string narrow = FromWide(CP_ACP, full.c_str());
        return WidePath(narrow.c_str()) == full ? narrow : given;
    } catch (...) {
        return given;
    }
}

unsigned long ProcessId() { return ::GetCurrentProcessId(); }

bool RandomBytes(void *buffer, std::size_t count) {
    auto *p = static_cast<unsigned char *>(buffer);
    while (count > 0) {
        const ULONG part = static_cast<ULONG>(std::min<std::size_t>(count, 1u << 30));
        if (::BCryptGenRandom(nullptr, p, part, BCRYPT_USE_SYSTEM_PREFERRED_RNG) < 0) return false;  // an NTSTATUS
        p += part;
        count -= part;
    }
    return true;
}

// ---- module entry --------------------------------------------------------------
// In the DLL the hooks wait for DllMain; in a program (the tools and tests link
// the static core) they run as on POSIX.

namespace {

void (*g_module_start)() = nullptr;
void (*g_module_stop)() = nullptr;

HMODULE ThisModule() {
    HMODULE module = nullptr;
    ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         reinterpret_cast<LPCWSTR>(&ThisModule), &module);
    return module;
}

}  // namespace

void RunModuleHooks(void (*start)(), void (*stop)()) {
    if (ThisModule() != ::GetModuleHandleW(nullptr)) {
        g_module_start = start;
        g_module_stop = stop;
        return;
    }
    RunModuleHooksNow(start, stop);
}

}  // namespace vardex::platform

// The C run-time has built the module-level objects before the attach call and
// destroys them after the detach call.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
    using namespace vardex::platform;
    if (reason == DLL_PROCESS_ATTACH) {
        ::DisableThreadLibraryCalls(ThisModule());
        if (g_module_start) g_module_start();
    } else if (reason == DLL_PROCESS_DETACH && reserved == nullptr) {
        // FreeLibrary. At process exit (reserved set) other threads are gone,
        // perhaps holding the log sink's lock, and every line is flushed already.
        if (g_module_stop) g_module_stop();
    }
    return TRUE;
}

namespace vardex::platform {

// ---- notifications and trace: what they do without a handler ------------------

int DefaultNotify(const wchar_t *text, const wchar_t *caption, unsigned style) {
    // IDOK is 1; anything else (Cancel, or no box could be shown) counts as Cancel.
    const int answer = ::MessageBoxW(nullptr, text, caption, style);
    return answer == IDOK ? kAnswerOk : kAnswerCancel;
}

void DefaultTrace(const wchar_t *text) { ::OutputDebugStringW(text); }

// ---- time and error texts ----------------------------------------------------

void SleepMs(unsigned milliseconds) { ::Sleep(milliseconds); }

int LastErrorCode() { return static_cast<int>(::GetLastError()); }

std::wstring SystemErrorText(int code) {
    try {
        return MessageText(static_cast<DWORD>(code));
    } catch (...) {
        return L"error";
    }
}

// ---- console -------------------------------------------------------------------
// Wide text goes to a console as UTF-16 and elsewhere in the OEM code page, the
// console's own.

void PrintWideStdout(const std::wstring &text) {
    std::fflush(stdout);
    HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (out != nullptr && out != INVALID_HANDLE_VALUE && ::GetConsoleMode(out, &mode)) {
        DWORD written = 0;
        ::WriteConsoleW(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
        return;
    }
    PrintStdout(FromWide(CP_OEMCP, text.c_str()));
}

}  // namespace vardex::platform
