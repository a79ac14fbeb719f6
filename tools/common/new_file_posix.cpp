/*
 * Random bytes come from getrandom and new files from an exclusive open wrapped in a stdio stream;
 * both retry after a signal.
 */
#include "new_file.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

namespace vardex::tools {

bool RandomFill(void *buffer, std::size_t count) {
    auto *p = static_cast<unsigned char *>(buffer);
    while (count > 0) {
        // May deliver fewer bytes than asked for, so the loop goes on behind them.
        const ssize_t n = ::getrandom(p, count, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        count -= static_cast<std::size_t>(n);
    }
    return true;
}

std::FILE *CreateNewFile(const std::string &path, std::string *error) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        *error = std::strerror(errno);
        return nullptr;
    }
    std::FILE *file = ::fdopen(fd, "wb");
    // The file is this call's own by now, so its name goes too; errno is read before close and
    // unlink can change it.
    if (!file) {
        *error = std::strerror(errno);
        ::close(fd);
        ::unlink(path.c_str());
    }
    return file;
}

}  // namespace vardex::tools
