// Bytes a sector erase would lose, saved on the host before the erase, so that
// an interrupted safe write loses nothing. One file per programmer address in
// the journal directory; written to a temporary file, flushed to disk, then
// put in place, so a reader finds the old set or the new one, never a part.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vardex::files {

// Bytes that belong at `address` of the flash.
struct SavedBytes {
    std::uint64_t address = 0;
    std::vector<std::uint8_t> bytes;
};

class WriteJournal {
public:
    // An empty `directory` turns the journal off: nothing is saved or found.
    WriteJournal(const std::string &directory, const std::string &programmer_address);

    bool enabled() const { return !path_.empty(); }
    // The journal file of this programmer.
    const std::string &path() const { return path_; }

    // What waits (empty when no file). false with *error when a file is there
    // but cannot be read or is not whole.
    bool Load(std::vector<SavedBytes> *saved, std::string *error) const;
    // Replaces what waits with `saved`, durably. false with *error when the
    // bytes may not be on disk.
    bool Save(const std::vector<SavedBytes> &saved, std::string *error) const;
    // Removes the file, durably; true when none is left.
    bool Drop(std::string *error) const;

private:
    std::string directory_;
    std::string path_;
};

// The ranges of `saved` as text: "12 bytes at 0x00001000, 4084 bytes at 0x00003000".
std::string SavedRangesText(const std::vector<SavedBytes> &saved);

}  // namespace vardex::files
