// Platform services: text code pages, host files, notifications, debug trace,
// sleep and error texts. The only place, with net.h, that talks to the OS.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vardex::platform {

// ---- text ------------------------------------------------------------------
// Two-call pattern: with dst null the result is the size needed in units of the
// destination, NUL included; otherwise the count written, NUL included. 0 means
// failure and nothing written (also when dst is too small). Malformed input and
// unpaired surrogates become U+FFFD, the same on every backend. The wide type is
// wchar_t: UTF-32 on POSIX, UTF-16 on Windows (units count UTF-16 code units).
int Utf8ToWide(const char *src, wchar_t *dst, int dst_units);
int WideToUtf8(const wchar_t *src, char *dst, int dst_bytes);
// The narrow text handed to callers ("OEM code page"): UTF-8 on POSIX, the
// system's OEM code page on Windows (characters it lacks are replaced).
int WideToOem(const wchar_t *src, char *dst, int dst_bytes);
// The host's narrow text (a path as the host passes it: UTF-8 on POSIX, the
// ANSI code page on Windows) as UTF-8, for the library's own messages.
std::string HostTextToUtf8(const char *text);
// Whether `byte` starts a two-byte character of the host's narrow text: a lead
// byte of a double-byte ANSI code page (936, 932, 949, 950, ...) on Windows,
// where the second byte may be the code of '\\'; never on POSIX (UTF-8).
bool IsHostLeadByte(unsigned char byte);

// ---- host files ------------------------------------------------------------
class HostFile {
public:
    // CreateNew: read and write a file that did not exist; fails when anything
    // (a file, a symbolic link, dangling or not) already has the name, so a
    // planted link is never followed (O_EXCL | O_NOFOLLOW, CREATE_NEW).
    enum class Mode { Read, CreateWrite, CreateReadWrite, CreateNew };

    HostFile() = default;
    ~HostFile();
    HostFile(const HostFile &) = delete;
    HostFile &operator=(const HostFile &) = delete;

    // false on failure; error() then describes it (the system's text).
    // path is narrow text as the host passes it: UTF-8 on POSIX, the ANSI code
    // page on Windows.
    bool Open(const char *path, Mode mode);
    bool IsOpen() const { return handle_ != kClosed; }
    // Bytes read; fewer than count only at the end of the file; -1 on error.
    long long Read(void *buffer, std::size_t count);
    // true when all bytes were written.
    bool Write(const void *buffer, std::size_t count);
    // Length in bytes, -1 on error.
    long long Length() const;
    bool SeekToStart();
    bool Flush();
    // Waits until the written bytes are on the storage device (fsync,
    // FlushFileBuffers); false when they may not be.
    bool Sync();
    void Close();
    const std::string &error() const { return error_; }

private:
    static constexpr std::intptr_t kClosed = -1;
    std::intptr_t handle_ = kClosed;  // file descriptor or HANDLE
    std::string error_;
};

bool FileExists(const char *path);
// Size in bytes of the file at path, -1 when it cannot be read.
long long FileSize(const char *path);
// Puts the file `from` in place of `to` in one step: readers of `to` see the
// old file or the new one, never a part (both in one directory). false on failure.
bool ReplaceFile(const char *from, const char *to);
// false when the file could not be removed.
bool RemoveFile(const char *path);
// Makes the directory's entries (a file created, renamed or removed in it)
// durable; false when they may not be. Where the system keeps entries with
// the files (Windows), true.
bool SyncDirectory(const char *path);
// `path` made absolute against the current directory, in the host's narrow
// text; `path` itself when the directory cannot be told or the result cannot
// be written in that text (a folder outside the ANSI code page on Windows).
std::string AbsolutePath(const char *path);
// This process's id, to keep temporary names of processes apart.
unsigned long ProcessId();
// Fills buffer with count bytes from the system's random source (getrandom,
// BCryptGenRandom), for names nobody can guess ahead. false when it failed.
bool RandomBytes(void *buffer, std::size_t count);

// ---- module entry ------------------------------------------------------------
// The module's start and stop hooks, handed over while the module-level objects
// are built (after the objects the hooks use). Where the module is part of a
// program or a shared object, start runs at once and stop when static objects
// are destroyed; in a Windows DLL they run at its process attach and detach.
// Neither hook may throw.
void RunModuleHooks(void (*start)(), void (*stop)());

// ---- notifications ---------------------------------------------------------
enum : unsigned { kStyleOk = 48, kStyleOkCancel = 49 };
enum : int { kAnswerOk = 1, kAnswerCancel = 2 };
// Shows a notification and returns the answer (kAnswerOk or kAnswerCancel).
using NotifyFn = int (*)(const wchar_t *text, const wchar_t *caption, unsigned style, void *user);
// Blocks until answered; 1 OK, anything else Cancel.
int Notify(const wchar_t *text, const wchar_t *caption, unsigned style);
void SetNotifyHandler(NotifyFn fn, void *user);

// ---- debug trace -----------------------------------------------------------
using TraceFn = void (*)(const wchar_t *text, void *user);
void DebugOutput(const wchar_t *text);
void SetTraceHandler(TraceFn fn, void *user);

// ---- time ------------------------------------------------------------------
void SleepMs(unsigned milliseconds);

// ---- error texts -----------------------------------------------------------
int LastErrorCode();                       // errno on POSIX, GetLastError() on Windows
std::wstring SystemErrorText(int code);    // never empty

// ---- console diagnostics (stdout/stderr of the host) -------------------------
void PrintStdout(const std::string &text);
void PrintStderr(const std::string &text);
void PrintWideStdout(const std::wstring &text);

}  // namespace vardex::platform
