/*
 * Carries out the flash file's operations with Win32 calls on one handle, kept as an integer in
 * fd_. Each transfer passes its own offset through At, and the loops split long ranges into calls
 * of at most kMaxCall bytes. A durable write is WriteAt followed by a flush of the whole file's
 * buffers.
 */
#include "durable_file.h"

#include <windows.h>

#include <algorithm>

namespace vardex::tools {

namespace {

HANDLE AsHandle(std::intptr_t value) { return reinterpret_cast<HANDLE>(value); }

// Reads the thread's last error, so it must follow the failed call directly.
std::string Describe(const std::string &what, const std::string &path) {
    return what + " " + path + ": error " + std::to_string(::GetLastError());
}

// Splits the 64-bit offset into two halves: 0x120000000 gives Offset 0x20000000 and OffsetHigh 1.
// The handle is opened without FILE_FLAG_OVERLAPPED, so calls using this still finish before they
// return.
OVERLAPPED At(std::uint64_t offset) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return at;
}

// Transfer lengths are 32-bit DWORDs, so a larger range must be split: 2.5 GiB goes as 1, 1 and
// 0.5 GiB.
constexpr std::size_t kMaxCall = 1u << 30;

}  // namespace

bool DurableFile::OpenOrCreate(const std::string &path, bool *created, std::string *error) {
    // FILE_SHARE_READ lets others read the file while it is open here, but not open it for
    // writing.
    HANDLE h = ::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_FILE_NOT_FOUND) {
        // CREATE_NEW fails if the file has appeared since the first try, so an existing file is
        // never reported as created.
        h = ::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
        *created = h != INVALID_HANDLE_VALUE;
    }
    if (h == INVALID_HANDLE_VALUE) {
        *error = Describe("cannot open flash file", path);
        return false;
    }
    // INVALID_HANDLE_VALUE is -1 as an integer, the same value that marks a closed file in fd_.
    fd_ = reinterpret_cast<std::intptr_t>(h);
    return true;
}

bool DurableFile::ReadLength(std::uint64_t *length, std::string *error) {
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(AsHandle(fd_), &size)) {
        *error = Describe("cannot read the size of", path_);
        return false;
    }
    *length = static_cast<std::uint64_t>(size.QuadPart);
    return true;
}

bool DurableFile::SyncAll(std::string *error) {
    if (!::FlushFileBuffers(AsHandle(fd_))) {
        *error = Describe("cannot sync", path_);
        return false;
    }
    return true;
}

bool DurableFile::ReadAll(std::uint8_t *buffer, std::uint64_t size, std::string *error) {
    std::uint64_t done = 0;
    while (done < size) {
        OVERLAPPED at = At(done);
        DWORD got = 0;
        const DWORD want = static_cast<DWORD>(std::min<std::uint64_t>(size - done, kMaxCall));
        // Reading at an offset past the end fails with ERROR_HANDLE_EOF. A count of zero also ends
        // the loop, which would otherwise repeat the same offset forever.
        if (!::ReadFile(AsHandle(fd_), buffer + done, want, &got, &at) || got == 0) {
            *error = got == 0 && ::GetLastError() == ERROR_HANDLE_EOF
                         ? "flash file " + path_ + " is shorter than the flash"
                         : Describe("cannot read", path_);
            return false;
        }
        done += got;
    }
    return true;
}

bool DurableFile::WriteAt(std::uint64_t offset, const std::uint8_t *data, std::size_t length,
                          std::string *error) {
    std::size_t done = 0;
    while (done < length) {
        OVERLAPPED at = At(offset + done);
        DWORD put = 0;
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(length - done, kMaxCall));
        // Writing nothing counts as failure, because the loop could not advance.
        if (!::WriteFile(AsHandle(fd_), data + done, want, &put, &at) || put == 0) {
            *error = Describe("cannot write", path_);
            return false;
        }
        done += put;
    }
    return true;
}

bool DurableFile::WriteDurably(std::uint64_t offset, const std::uint8_t *data, std::size_t length,
                               std::string *error) {
    // The flush is skipped when the write fails, so the error text stays that of the write.
    return WriteAt(offset, data, length, error) && SyncAll(error);
}

void DurableFile::Close() {
    if (fd_ != -1) ::CloseHandle(AsHandle(fd_));
    fd_ = -1;
}

}  // namespace vardex::tools
