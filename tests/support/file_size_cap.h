// Limits the size of files this process may write, for cases where a host
// file cannot be written. POSIX has RLIMIT_FSIZE; Windows has no such limit,
// and there the cap is never active.
#pragma once

namespace vardex::test {

class FileSizeCap {
public:
    explicit FileSizeCap(long long bytes);
    ~FileSizeCap();
    FileSizeCap(const FileSizeCap &) = delete;
    FileSizeCap &operator=(const FileSizeCap &) = delete;
    bool active() const { return active_; }

private:
    bool active_ = false;
    unsigned long long saved_ = 0;
};

}  // namespace vardex::test
