/*
 * Gives tests private temporary directories and whole-file reading and writing. Both directory
 * classes create their directory in the constructor and remove the tree in the destructor; one of
 * them also makes it the current directory in between. Failure to set one up ends the test binary,
 * while failure to remove it is ignored.
 */
#include "support/scratch_directory.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <system_error>

namespace vardex::test {

namespace fs = std::filesystem;

namespace {

// create_directory is false when the name exists: a directory is never shared.
std::string NewTemporaryDirectory(const char *what) {
    std::error_code error;
    const fs::path base = fs::temp_directory_path(error);
    if (!error) {
        std::random_device seed;
        std::mt19937_64 rng(seed());
        // A name already taken by a parallel test makes create_directory return false, and the
        // next random name is tried.
        for (int attempt = 0; attempt < 100; ++attempt) {
            const fs::path candidate = base / ("vardex-test-" + std::to_string(rng() % 1000000000));
            if (fs::create_directory(candidate, error)) return candidate.string();
        }
    }
    std::fprintf(stderr, "%s: no temporary directory (%s)\n", what, error.message().c_str());
    std::abort();
}

// Runs from destructors, so errors go into a code that is dropped instead of being thrown.
void RemoveTree(const std::string &path) {
    std::error_code ignored;
    fs::remove_all(path, ignored);
}

}  // namespace

TempDirectory::TempDirectory() : path_(NewTemporaryDirectory("temporary directory")) {}

TempDirectory::~TempDirectory() { RemoveTree(path_); }

ScratchDirectory::ScratchDirectory() {
    std::error_code error;
    previous_ = fs::current_path(error).string();
    path_ = NewTemporaryDirectory("scratch directory");
    // The error may come from reading the old directory or from this change; the check below
    // covers both.
    if (!error) fs::current_path(path_, error);
    if (error) {
        std::fprintf(stderr, "scratch directory: %s\n", error.message().c_str());
        std::abort();
    }
}

ScratchDirectory::~ScratchDirectory() {
    std::error_code error;
    // Leaves the directory before removing it, since Windows does not delete a process's current
    // directory.
    fs::current_path(previous_, error);
    if (error) std::fprintf(stderr, "scratch directory: %s\n", error.message().c_str());
    RemoveTree(path_);
}

std::vector<std::string> ScratchDirectory::Entries() const {
    std::vector<std::string> names;
    std::error_code error;
    // A directory that cannot be opened gives an end iterator, hence an empty list. The iteration
    // order is unspecified, so the names are sorted for comparison.
    for (const auto &entry : fs::directory_iterator(path_, error)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string ReadWholeFile(const std::string &path) {
    // Binary mode keeps line ends as stored; a file that cannot be opened reads as an empty
    // string.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteWholeFile(const std::string &path, const std::string &bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace vardex::test
