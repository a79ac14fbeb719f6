// Where `read` puts the data. A regular file (or a new one) is written as a
// new OUT.<random>.part and renamed to OUT only when every byte came, so a
// failed read never leaves a truncated OUT. Anything else that exists (a device node, a
// FIFO) is written directly: renaming over it would replace the node. "-" is
// stdout. A directory is refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "common/sha256.h"

namespace vardex::cli {

class ReadSink {
public:
    ReadSink() = default;
    ~ReadSink();  // an uncommitted partial copy is removed
    ReadSink(const ReadSink &) = delete;
    ReadSink &operator=(const ReadSink &) = delete;

    // Why `path` cannot take a read (it is a directory), or "" when it can.
    static std::string Refusal(const std::string &path);

    bool Open(const std::string &path, std::string *error);
    bool Append(const std::uint8_t *data, std::size_t length, std::string *error);
    // Flushes and puts OUT in place.
    bool Commit(std::string *error);
    // Lower-case hex SHA-256 of everything appended.
    std::string Digest();
    std::uint64_t size() const { return size_; }

private:
    void Close();
    std::string path_;
    std::string partial_;  // empty: written directly
    std::FILE *file_ = nullptr;
    bool to_stdout_ = false;
    bool committed_ = false;
    std::uint64_t size_ = 0;
    tools::Sha256 digest_;
};

}  // namespace vardex::cli
