/*
 * Carries out the platform calls on POSIX with system calls and the UTF-8 library. Text passes
 * through DecodeUtf8 or EncodeUtf8, which repair malformed input, and then through CopyOut, which
 * applies the size rules of the two-call pattern. HostFile keeps one descriptor in handle_: Open
 * sets it, the other members test it before use, and Close resets it. Failures come back as return
 * values, with the text for a failed open, read or write kept in error_. DefaultNotify and
 * DefaultTrace are what the shared layer falls back to when no handler is set.
 */
#include "runtime/platform/platform.h"

#include "runtime/platform/backend.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utf8cpp/utf8.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <iterator>
#include <thread>

namespace vardex::platform {

// DecodeUtf8 stores one character per wchar_t; with a 16-bit type everything above U+FFFF would be
// cut short.
static_assert(sizeof(wchar_t) == 4, "the POSIX backend expects UTF-32 wchar_t");

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool IsHighSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// ValidUtf8 has to run first: the unchecked decoder does no validation and could read past the end
// on a truncated sequence.
std::wstring DecodeUtf8(const char *src) {
    const std::string valid = ValidUtf8(src);
    std::wstring wide;
    utf8::unchecked::utf8to32(valid.begin(), valid.end(), std::back_inserter(wide));
    return wide;
}

// A UTF-16 pair in wide input is taken as the one character it stands for, so
// text built for 16-bit wchar_t still converts.
std::string EncodeUtf8(const wchar_t *src) {
    std::string out;
    for (const wchar_t *p = src; *p != 0; ++p) {
        char32_t c = static_cast<char32_t>(*p);
        // Looking at p[1] stays in bounds because *p is not NUL, so p[1] is at worst the
        // terminator, which is no low surrogate.
        if (IsHighSurrogate(c) && IsLowSurrogate(static_cast<char32_t>(p[1]))) {
            // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The extra ++p keeps the
            // low half from being read again as a lone surrogate.
            c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<char32_t>(p[1]) - 0xDC00);
            ++p;
        } else if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            // Only the bad unit is replaced: D800 followed by 'A' gives U+FFFD and then 'A'. A
            // negative wchar_t lands here too, since the cast makes it larger than 0x10FFFF.
            c = kReplacement;
        }
        utf8::unchecked::append(c, std::back_inserter(out));
    }
    return out;
}

// The second half of the two-call pattern: the size when dst is null, else the
// whole text with its NUL or nothing at all.
template <typename Char>
int CopyOut(const std::basic_string<Char> &text, Char *dst, int dst_units) {
    // Keeps size + 1 within int.
    if (text.size() >= static_cast<std::size_t>(INT_MAX)) return 0;
    const int needed = static_cast<int>(text.size()) + 1;
    if (dst == nullptr) return needed;
    // Checked before the first write, so a short buffer stays untouched: "abc" needs 4 units, and
    // with dst_units 3 the result is 0.
    if (dst_units < needed) return 0;
    std::copy(text.begin(), text.end(), dst);
    dst[text.size()] = 0;
    return needed;
}

// GNU and XSI strerror_r differ in their result; both overloads make a text.
[[maybe_unused]] const char *StrerrorResult(int rc, const char *buffer) { return rc == 0 ? buffer : ""; }
// The GNU form may return a fixed string and leave the buffer unused, so the returned pointer is
// what counts.
[[maybe_unused]] const char *StrerrorResult(const char *text, const char *) { return text; }

std::string ErrorText(int code) {
    char buffer[256] = {};
    std::string text = StrerrorResult(strerror_r(code, buffer, sizeof buffer), buffer);
    if (text.empty()) text = "error " + std::to_string(code);
    return text;
}

std::string WideToUtf8String(const wchar_t *text) {
    return text == nullptr ? std::string() : EncodeUtf8(text);
}

}  // namespace

// ---- text ------------------------------------------------------------------

int Utf8ToWide(const char *src, wchar_t *dst, int dst_units) {
    if (src == nullptr) return 0;
    try {
        return CopyOut(DecodeUtf8(src), dst, dst_units);
    } catch (...) {
        // An exception, such as running out of memory, becomes the 0 that callers already take as
        // failure.
        return 0;
    }
}

int WideToUtf8(const wchar_t *src, char *dst, int dst_bytes) {
    if (src == nullptr) return 0;
    try {
        return CopyOut(EncodeUtf8(src), dst, dst_bytes);
    } catch (...) {
        return 0;
    }
}

int WideToOem(const wchar_t *src, char *dst, int dst_bytes) { return WideToUtf8(src, dst, dst_bytes); }

// Paths are UTF-8 already; bytes that are not are replaced where a message takes them.
std::string HostTextToUtf8(const char *text) { return text ? text : ""; }

bool IsHostLeadByte(unsigned char) { return false; }

// ---- host files --------------------------------------------------------------

namespace {

std::string FileErrorText(const char *path, int code) {
    return FitErrorField(std::string(path ? path : "") + ": " + ErrorText(code));
}

int OpenFlags(HostFile::Mode mode) {
    switch (mode) {
        case HostFile::Mode::Read: return O_RDONLY;
        case HostFile::Mode::CreateWrite: return O_WRONLY | O_CREAT | O_TRUNC;
        case HostFile::Mode::CreateReadWrite: return O_RDWR | O_CREAT | O_TRUNC;
        case HostFile::Mode::CreateNew: return O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW;
    }
    // Reached only by a value outside the enum; read-only neither creates nor truncates a file.
    return O_RDONLY;
}

}  // namespace

HostFile::~HostFile() { Close(); }

// An object can be opened again: the old descriptor is closed first, and after a failure the
// object stays closed.
bool HostFile::Open(const char *path, Mode mode) {
    Close();
    error_.clear();
    if (path == nullptr || *path == 0) {
        error_ = FileErrorText(path, ENOENT);
        return false;
    }
    int fd;
    do {
        // O_CLOEXEC keeps the descriptor out of programs started by exec; 0666 is narrowed by the
        // process's umask.
        fd = ::open(path, OpenFlags(mode) | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        error_ = FileErrorText(path, errno);
        return false;
    }
    struct stat st {};
    // open() accepts a directory for reading, so it is turned away here with the error a write
    // mode would give.
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        error_ = FileErrorText(path, EISDIR);
        return false;
    }
    handle_ = fd;
    return true;
}

// read() may deliver less than asked, so the loop goes on until count is reached or a 0 marks the
// end of the file. After -1 the buffer may hold some bytes and the file position may have moved.
long long HostFile::Read(void *buffer, std::size_t count) {
    if (handle_ < 0) return -1;
    char *p = static_cast<char *>(buffer);
    std::size_t done = 0;
    while (done < count) {
        ssize_t n = ::read(handle_, p + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error_ = ErrorText(errno);
            return -1;
        }
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<long long>(done);
}

// Repeats after short writes. On false, a first part of the data may already be in the file.
bool HostFile::Write(const void *buffer, std::size_t count) {
    if (handle_ < 0) return false;
    const char *p = static_cast<const char *>(buffer);
    std::size_t done = 0;
    while (done < count) {
        ssize_t n = ::write(handle_, p + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        // A result of 0 sets no errno and could repeat forever, so it ends the loop and is
        // reported as EIO.
        if (n <= 0) {
            error_ = ErrorText(n < 0 ? errno : EIO);
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

long long HostFile::Length() const {
    struct stat st {};
    if (handle_ < 0 || ::fstat(handle_, &st) != 0) return -1;
    return static_cast<long long>(st.st_size);
}

bool HostFile::SeekToStart() { return handle_ >= 0 && ::lseek(handle_, 0, SEEK_SET) == 0; }

// Writes go straight to the descriptor, so the data is in the file already;
// no fsync: nothing here promises durability across a power cut.
bool HostFile::Flush() { return handle_ >= 0; }

bool HostFile::Sync() {
    if (handle_ >= 0 && ::fsync(handle_) == 0) return true;
    error_ = FitErrorField(ErrorText(errno));
    return false;
}

// Resetting handle_ makes a second call harmless, which Open and the destructor rely on; closing
// the same number twice could hit a descriptor opened since.
void HostFile::Close() {
    if (handle_ >= 0) ::close(handle_);
    handle_ = -1;
}

bool FileExists(const char *path) {
    struct stat st {};
    // stat() follows symbolic links, so a dangling link counts as absent here although
    // Mode::CreateNew refuses its name.
    return path != nullptr && ::stat(path, &st) == 0 && !S_ISDIR(st.st_mode);
}

long long FileSize(const char *path) {
    struct stat st {};
    if (path == nullptr || ::stat(path, &st) != 0 || S_ISDIR(st.st_mode)) return -1;
    return static_cast<long long>(st.st_size);
}

// rename(2) within one directory replaces the target in one step.
bool ReplaceFile(const char *from, const char *to) {
    return from != nullptr && to != nullptr && ::rename(from, to) == 0;
}

bool RemoveFile(const char *path) { return path != nullptr && ::unlink(path) == 0; }

bool SyncDirectory(const char *path) {
    if (path == nullptr) return false;
    // A directory can be opened only for reading, which is enough for fsync; O_DIRECTORY makes any
    // other kind of file fail.
    const int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

std::string AbsolutePath(const char *path) {
    const std::string given = path ? path : "";
    if (!given.empty() && given[0] == '/') return given;
    try {
        std::string directory(PATH_MAX, '\0');
        if (::getcwd(&directory[0], directory.size()) == nullptr) return given;
        // Cuts the PATH_MAX buffer back to the text before its NUL; otherwise the padding would
        // stay inside the result.
        directory.resize(std::strlen(directory.c_str()));
        // "/srv" and "a.txt" give "/srv/a.txt", while the root directory gives "/a.txt" without a
        // doubled slash. Parts such as ".." are kept as they are.
        return directory + (directory.back() == '/' ? "" : "/") + given;
    } catch (...) {
        return given;
    }
}

unsigned long ProcessId() { return static_cast<unsigned long>(::getpid()); }

// getrandom() may return fewer bytes than asked, so p and count advance until all are filled. On
// false the buffer may be partly filled and must not be used.
bool RandomBytes(void *buffer, std::size_t count) {
    auto *p = static_cast<unsigned char *>(buffer);
    while (count > 0) {
        const ssize_t n = ::getrandom(p, count, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        count -= static_cast<std::size_t>(n);
    }
    return true;
}

// ---- module entry --------------------------------------------------------------

void RunModuleHooks(void (*start)(), void (*stop)()) { RunModuleHooksNow(start, stop); }

// ---- notifications and trace: what they do without a handler ------------------

// No desktop: one line on stderr, and a question is answered Cancel so that
// nothing unasked-for goes ahead.
int DefaultNotify(const wchar_t *text, const wchar_t *caption, unsigned style) {
    try {
        PrintStderr(WideToUtf8String(caption) + ": " + WideToUtf8String(text) + "\n");
    } catch (...) {
    }
    // Answered even when printing threw; every style other than kStyleOkCancel gets OK.
    return style == kStyleOkCancel ? kAnswerCancel : kAnswerOk;
}

// Adds no line end, so the caller's text must bring its own.
void DefaultTrace(const wchar_t *text) {
    try {
        PrintStderr(WideToUtf8String(text));
    } catch (...) {
    }
}

// ---- time and error texts ----------------------------------------------------

void SleepMs(unsigned milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

// Read it straight after the failed call, since later calls may change errno.
int LastErrorCode() { return errno; }

std::wstring SystemErrorText(int code) {
    std::wstring text;
    try {
        text = DecodeUtf8(ErrorText(code).c_str());
    } catch (...) {
    }
    // Covers a failed conversion too, as text is then still empty.
    return text.empty() ? L"error" : text;
}

// ---- console -------------------------------------------------------------------
// Wide text is written as UTF-8 so that stdout never takes a wide orientation.

void PrintWideStdout(const std::wstring &text) { PrintStdout(EncodeUtf8(text.c_str())); }

}  // namespace vardex::platform
