// The OS-independent part of the flash file; the calls to the OS are in the
// per-OS backends.
#include "durable_file.h"

#include <algorithm>
#include <vector>

namespace vardex::tools {

DurableFile::~DurableFile() { Close(); }

// Any file already open is closed first, so an object can be reused. A new file is filled and
// synced; an existing one is only measured, never resized. A fill cut short by a write error
// leaves a shorter file, which the length check refuses next time.
bool DurableFile::Open(const std::string &path, std::uint64_t size, std::string *error) {
    Close();
    path_ = path;
    bool created = false;
    if (!OpenOrCreate(path, &created, error)) return false;
    if (created) return FillErased(size, error);
    std::uint64_t length = 0;
    if (!ReadLength(&length, error)) {
        Close();
        return false;
    }
    if (length != size) {
        *error = "flash file " + path + " holds " + std::to_string(length) + " bytes, the flash has " +
                 std::to_string(size);
        Close();
        return false;
    }
    return true;
}

bool DurableFile::FillErased(std::uint64_t size, std::string *error) {
    // The buffer is at most 1 MiB: a flash of 2.5 MiB takes writes of 1, 1 and 0.5 MiB.
    const std::vector<std::uint8_t> erased(std::min<std::uint64_t>(size, 1u << 20), 0xFF);
    for (std::uint64_t offset = 0; offset < size; offset += erased.size()) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(erased.size(), size - offset));
        if (!WriteAt(offset, erased.data(), n, error)) {
            Close();
            return false;
        }
    }
    if (!SyncAll(error)) {
        Close();
        return false;
    }
    return true;
}

}  // namespace vardex::tools
