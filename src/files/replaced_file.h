// A file written under a temporary name beside its final name and then put in
// place in one step, so that a reader (another thread uploading it) never
// sees it empty or half written.
#pragma once

#include <cstddef>
#include <string>

#include "files/file_blocks.h"
#include "runtime/platform/platform.h"

namespace vardex::files {

class ReplacedFile {
public:
    ReplacedFile() = default;
    ~ReplacedFile();  // removes the temporary file unless committed
    ReplacedFile(const ReplacedFile &) = delete;
    ReplacedFile &operator=(const ReplacedFile &) = delete;

    // Creates a new temporary file ".<name>.<16 random hex digits>.tmp" in the
    // current directory, never through an existing name or link; `name` is a
    // bare file name.
    bool Open(const char *name);
    // Written in blocks of 64 KiB: a download's chunks cost one system call per 64.
    bool Write(const void *data, std::size_t count);
    // Closes the temporary file and renames it over the final name.
    bool Commit();
    // What went wrong, naming the final file.
    const std::string &error() const { return error_; }

private:
    void Fail(const std::string &text);

    std::string final_name_;
    std::string temporary_name_;
    platform::HostFile file_;
    BlockWriter blocks_{file_};
    bool committed_ = false;
    std::string error_;
};

}  // namespace vardex::files
