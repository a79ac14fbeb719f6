// Runs a program in a directory of its own and collects what it printed: for
// tests of what happens when the library is loaded.
#pragma once

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "process/child_process.h"

namespace vardex::test {

inline std::string ReadWholeFile(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// root/ holds the captured output; root/work is the program's current directory.
class ScratchDir {
public:
    ScratchDir() {
        // create_directory is false when the name exists: a name is never shared.
        std::random_device seed;
        std::mt19937_64 rng(seed());
        const std::filesystem::path base = std::filesystem::temp_directory_path();
        for (int attempt = 0; attempt < 100 && root_.empty(); ++attempt) {
            const std::filesystem::path candidate = base / ("vardex-" + std::to_string(rng() % 1000000000));
            std::error_code error;
            if (std::filesystem::create_directory(candidate, error)) root_ = candidate;
        }
        if (root_.empty()) std::abort();
        std::filesystem::create_directory(work());
    }
    ~ScratchDir() {
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    ScratchDir(const ScratchDir &) = delete;
    ScratchDir &operator=(const ScratchDir &) = delete;

    std::filesystem::path root() const { return root_; }
    std::filesystem::path work() const { return root_ / "work"; }

private:
    std::filesystem::path root_;
};

struct ProgramRun {
    int exit_code = -1;  // -1 when it did not exit by itself
    std::string out;
    std::string err;
};

// Waits at most `limit` and kills the program after that.
ProgramRun RunProgram(const std::vector<std::string> &argv, const ScratchDir &dir, const EnvChanges &env = {},
                      std::chrono::milliseconds limit = std::chrono::seconds(60));

// The running test binary itself, to run one of its disabled cases in a fresh
// process (a fresh module load) somewhere else.
ProgramRun RunOwnCase(const std::string &test_name, const ScratchDir &dir, const EnvChanges &env = {});

}  // namespace vardex::test
