// The programmer's named files. Kept in memory; with a store directory every
// change is also written there, and the files found there are loaded at start.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace vardex::sim {

struct StoredFile {
    std::uint32_t start = 0;   // flash address the file was created for
    std::uint32_t length = 0;  // length announced when it was created
    std::vector<std::uint8_t> data;
};

class FileStore {
public:
    // Creates dir when missing and loads the files in it. false with *error.
    bool AttachDirectory(const std::string &dir, std::string *error);

    const StoredFile *Find(const std::string &name) const;
    std::size_t count() const { return files_.size(); }

    // Each returns an empty text on success, else why it failed (refused
    // name, or the store directory could not be written).
    // Creates or truncates name.
    std::string Create(const std::string &name, std::uint32_t start, std::uint32_t length);
    std::string Append(const std::string &name, const std::uint8_t *data, std::size_t size);
    // Replaces name with these contents (start, and size as the length).
    std::string Put(const std::string &name, std::uint32_t start, const std::uint8_t *data, std::size_t size);

private:
    std::string Store(const std::string &name, std::uint32_t start, std::uint32_t length,
                      const std::uint8_t *data, std::size_t size);
    std::string PathOf(const std::string &name) const;
    std::string WriteToDisk(const std::string &name, const std::uint8_t *data, std::size_t size, bool append);
    std::string SaveIndex() const;
    bool LoadIndex(std::map<std::string, StoredFile> *meta, std::string *error) const;

    std::map<std::string, StoredFile> files_;
    std::string dir_;  // empty: memory only
};

}  // namespace vardex::sim
