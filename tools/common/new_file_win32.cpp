/*
 * Random bytes come from BCryptGenRandom, and new files from CreateFileW, handed on as a C stream.
 * Ownership passes from HANDLE to descriptor to FILE; a failure on the way closes the layer
 * reached and deletes the file just made.
 */
#include "new_file.h"

#include <windows.h>
// After windows.h, which they need.
#include <bcrypt.h>
#include <fcntl.h>
#include <io.h>

#include <cstdint>

#include "host_path.h"

namespace vardex::tools {

namespace {

std::string SystemText(DWORD code) {
    char text[512] = {};
    const DWORD length = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                                          text, sizeof text, nullptr);
    std::string message(text, length);
    // System messages usually end in a full stop and a line break, which are cut off. A code
    // without a text leaves length 0 and reads "error 1234".
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == '.')) {
        message.pop_back();
    }
    return message.empty() ? "error " + std::to_string(code) : message;
}

}  // namespace

bool RandomFill(void *buffer, std::size_t count) {
    auto *p = static_cast<unsigned char *>(buffer);
    while (count > 0) {
        // The length parameter is a 32-bit ULONG, so a larger count goes in parts of at most 1
        // GiB.
        const ULONG part = static_cast<ULONG>(count < (1u << 30) ? count : (1u << 30));
        if (::BCryptGenRandom(nullptr, p, part, BCRYPT_USE_SYSTEM_PREFERRED_RNG) < 0) return false;  // an NTSTATUS
        p += part;
        count -= part;
    }
    return true;
}

// CREATE_NEW fails on any existing name, a symbolic link's included. Delete
// sharing: the interrupt's clean-up may remove the file while it is open here.
std::FILE *CreateNewFile(const std::string &path, std::string *error) {
    const std::wstring wide = HostPath(path).native();
    HANDLE h = ::CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        *error = SystemText(::GetLastError());
        return nullptr;
    }
    // On success the descriptor owns the handle, and _close closes both; CloseHandle belongs only
    // to the failure just below.
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(h), _O_WRONLY | _O_BINARY);
    if (fd < 0) {
        ::CloseHandle(h);
        ::DeleteFileW(wide.c_str());
        *error = "cannot open the new file";
        return nullptr;
    }
    std::FILE *file = ::_fdopen(fd, "wb");
    if (!file) {
        ::_close(fd);
        ::DeleteFileW(wide.c_str());
        *error = "cannot open the new file";
    }
    return file;
}

}  // namespace vardex::tools
