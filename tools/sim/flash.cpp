/*
 * Applies each change to the bytes in memory and then has Persist copy the same range to the
 * backing file, if one is attached; callers check ranges beforehand.
 */
#include "flash.h"

#include <cstring>

namespace vardex::sim {

Flash::Flash(std::uint64_t size) : bytes_(static_cast<std::size_t>(size), 0xFF) {}

bool Flash::AttachFile(const std::string &path, std::string *error) {
    return file_.Open(path, size(), error) && file_.ReadAll(bytes_.data(), size(), error);
}

bool Flash::Erase(std::uint64_t start, std::uint64_t length, std::string *error) {
    std::memset(bytes_.data() + start, 0xFF, static_cast<std::size_t>(length));
    return Persist(start, length, error);
}

bool Flash::Program(std::uint64_t start, const std::uint8_t *data, std::size_t length, std::string *error) {
    std::uint8_t *cell = bytes_.data() + start;
    // Bits can go from 1 to 0 but not back: programming 0x3C over 0xF0 leaves 0x30.
    for (std::size_t i = 0; i < length; ++i) cell[i] &= data[i];
    return Persist(start, length, error);
}

// Writes the resulting cells, not the caller's data.
bool Flash::Persist(std::uint64_t start, std::uint64_t length, std::string *error) {
    if (!file_.IsOpen() || length == 0) return true;
    return file_.WriteDurably(start, bytes_.data() + start, static_cast<std::size_t>(length), error);
}

}  // namespace vardex::sim
