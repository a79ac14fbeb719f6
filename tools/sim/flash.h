// SPI NOR flash: erased bytes are 0xFF and programming only clears bits
// (a byte becomes old & new). In memory, or mirrored to a file that holds every
// acknowledged change.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/durable_file.h"

namespace vardex::sim {

class Flash {
public:
    explicit Flash(std::uint64_t size);

    // Backs the flash with path (created erased when missing) and loads it.
    bool AttachFile(const std::string &path, std::string *error);

    std::uint64_t size() const { return bytes_.size(); }
    bool Contains(std::uint64_t start, std::uint64_t length) const {
        return start <= size() && length <= size() - start;
    }
    const std::uint8_t *data() const { return bytes_.data(); }

    // The range must lie inside the flash. false with *error when the backing
    // file could not be updated; memory holds the new contents either way.
    bool Erase(std::uint64_t start, std::uint64_t length, std::string *error);
    bool Program(std::uint64_t start, const std::uint8_t *data, std::size_t length, std::string *error);

private:
    bool Persist(std::uint64_t start, std::uint64_t length, std::string *error);

    std::vector<std::uint8_t> bytes_;
    tools::DurableFile file_;
};

}  // namespace vardex::sim
