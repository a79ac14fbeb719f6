#include "support/scratch_directory.h"

#include <dirent.h>
#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace vardex::test {

namespace {

void RemoveTree(const std::string &path) {
    if (DIR *dir = ::opendir(path.c_str())) {
        while (dirent *entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name == "." || name == "..") continue;
            const std::string child = path + "/" + name;
            if (::unlink(child.c_str()) != 0) RemoveTree(child);
        }
        ::closedir(dir);
    }
    ::rmdir(path.c_str());
}

}  // namespace

TempDirectory::TempDirectory() {
    std::string pattern = "/tmp/vardex-test-XXXXXX";
    if (::mkdtemp(&pattern[0]) == nullptr) {
        std::perror("temporary directory");
        std::abort();
    }
    path_ = pattern;
}

TempDirectory::~TempDirectory() { RemoveTree(path_); }

ScratchDirectory::ScratchDirectory() {
    char here[PATH_MAX];
    std::string pattern = "/tmp/vardex-test-XXXXXX";
    if (::getcwd(here, sizeof here) == nullptr || ::mkdtemp(&pattern[0]) == nullptr ||
        ::chdir(pattern.c_str()) != 0) {
        std::perror("scratch directory");
        std::abort();
    }
    previous_ = here;
    path_ = pattern;
}

ScratchDirectory::~ScratchDirectory() {
    if (::chdir(previous_.c_str()) != 0) std::perror("scratch directory");
    RemoveTree(path_);
}

std::vector<std::string> ScratchDirectory::Entries() const {
    std::vector<std::string> names;
    if (DIR *dir = ::opendir(path_.c_str())) {
        while (dirent *entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        ::closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string ReadWholeFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteWholeFile(const std::string &path, const std::string &bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace vardex::test
