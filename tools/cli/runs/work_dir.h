// A private temporary directory for one run: the windows of reads and
// read-backs. Its files carry the target's address and the process id in
// their bare names, because the bare name is also the file's name on the
// programmer. Removed with the object; one that a killed run left behind
// is removed by the next run.
#pragma once

#include <string>

namespace vardex::cli {

class WorkDir {
public:
    WorkDir();
    ~WorkDir();
    WorkDir(const WorkDir &) = delete;
    WorkDir &operator=(const WorkDir &) = delete;

    bool ok() const { return !path_.empty(); }
    // Removes it now (the process is about to end without unwinding).
    void Remove();
    const std::string &path() const { return path_; }
    // e.g. <dir>/vardex-4711-127.0.0.2-readback.bin
    std::string File(const std::string &target, const std::string &purpose) const;

private:
    std::string path_;
};

}  // namespace vardex::cli
