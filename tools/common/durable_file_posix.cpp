/*
 * Carries out the flash file's operations with POSIX calls on one descriptor. Reads and writes
 * name their offset, so no shared file position has to be kept, and both loop until the full
 * length is done. WriteDurably adds a data sync to WriteAt, while the bulk fill uses WriteAt alone
 * and syncs once at its end.
 */
#include "durable_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vardex::tools {

namespace {

// Reads errno, so it must be called before any other call that could change it.
std::string Describe(const std::string &what, const std::string &path) {
    return what + " " + path + ": " + std::strerror(errno);
}

}  // namespace

bool DurableFile::OpenOrCreate(const std::string &path, bool *created, std::string *error) {
    // Tried without O_CREAT first, because that is how an existing file is told from a new one,
    // and only a new one may be filled with 0xFF.
    fd_ = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd_ < 0 && errno == ENOENT) {
        // O_EXCL makes this fail if someone else created the file in the meantime, so that file is
        // not taken for new and overwritten.
        fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        *created = fd_ >= 0;
    }
    if (fd_ < 0) {
        *error = Describe("cannot open flash file", path);
        return false;
    }
    return true;
}

bool DurableFile::ReadLength(std::uint64_t *length, std::string *error) {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) {
        *error = Describe("cannot read the size of", path_);
        return false;
    }
    *length = static_cast<std::uint64_t>(st.st_size);
    return true;
}

bool DurableFile::SyncAll(std::string *error) {
    if (::fsync(fd_) != 0) {
        *error = Describe("cannot sync", path_);
        return false;
    }
    return true;
}

bool DurableFile::ReadAll(std::uint8_t *buffer, std::uint64_t size, std::string *error) {
    std::uint64_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd_, buffer + done, static_cast<std::size_t>(size - done),
                                  static_cast<off_t>(done));
        // A signal arrived before anything was read; the same range is tried again.
        if (n < 0 && errno == EINTR) continue;
        // Zero means the file ended early. That is no system error, so errno is not used for the
        // text.
        if (n <= 0) {
            *error = n == 0 ? "flash file " + path_ + " is shorter than the flash" : Describe("cannot read", path_);
            return false;
        }
        done += static_cast<std::uint64_t>(n);
    }
    return true;
}

bool DurableFile::WriteAt(std::uint64_t offset, const std::uint8_t *data, std::size_t length,
                          std::string *error) {
    std::size_t done = 0;
    while (done < length) {
        const ssize_t n = ::pwrite(fd_, data + done, length - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *error = Describe("cannot write", path_);
            return false;
        }
        // A call may write less than asked: after 3000 of 4096 bytes, the next one writes 1096 at
        // offset + 3000.
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool DurableFile::WriteDurably(std::uint64_t offset, const std::uint8_t *data, std::size_t length,
                               std::string *error) {
    if (!WriteAt(offset, data, length, error)) return false;
    int rc;
    do {
        // fdatasync is enough here when the file already has its full length; it may skip metadata
        // such as times.
        rc = ::fdatasync(fd_);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        *error = Describe("cannot sync", path_);
        return false;
    }
    return true;
}

void DurableFile::Close() {
    if (fd_ >= 0) ::close(fd_);
    // Marks the object closed, so closing again from Open or the destructor does nothing.
    fd_ = -1;
}

}  // namespace vardex::tools
