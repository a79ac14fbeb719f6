// A fresh temporary directory that is the current directory while it lives.
// Test cases run in parallel in one working directory, so a case that writes
// files in the current directory moves into one of these first.
#pragma once

#include <string>
#include <vector>

namespace vardex::test {

// A fresh temporary directory, removed with everything in it; the current
// directory is left alone.
class TempDirectory {
public:
    TempDirectory();
    ~TempDirectory();
    TempDirectory(const TempDirectory &) = delete;
    TempDirectory &operator=(const TempDirectory &) = delete;

    const std::string &path() const { return path_; }
    std::string operator/(const std::string &name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

class ScratchDirectory {
public:
    ScratchDirectory();   // new directory + chdir; aborts the test binary on failure
    ~ScratchDirectory();  // chdir back, then removes the directory and its files
    ScratchDirectory(const ScratchDirectory &) = delete;
    ScratchDirectory &operator=(const ScratchDirectory &) = delete;

    const std::string &path() const { return path_; }
    // Names in the directory (dot files included), sorted.
    std::vector<std::string> Entries() const;

private:
    std::string previous_;
    std::string path_;
};

// Whole-file helpers for tests.
std::string ReadWholeFile(const std::string &path);
void WriteWholeFile(const std::string &path, const std::string &bytes);

}  // namespace vardex::test
