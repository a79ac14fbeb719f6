// The file behind --flash-file. The only place of the simulator that calls the
// OS directly (one file per OS): a write is acknowledged only after the data
// reached the disk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vardex::sim {

class DurableFile {
public:
    DurableFile() = default;
    ~DurableFile();
    DurableFile(const DurableFile &) = delete;
    DurableFile &operator=(const DurableFile &) = delete;

    // Opens path, creating it as `size` bytes of 0xFF when missing. An existing
    // file must have exactly `size` bytes. false with *error on failure.
    bool Open(const std::string &path, std::uint64_t size, std::string *error);
    bool IsOpen() const { return fd_ >= 0; }
    // Reads the whole file into buffer (size bytes).
    bool ReadAll(std::uint8_t *buffer, std::uint64_t size, std::string *error);
    // Writes the range and waits until it is on the disk (pwrite + fdatasync).
    bool WriteDurably(std::uint64_t offset, const std::uint8_t *data, std::size_t length,
                      std::string *error);
    void Close();

private:
    bool FillErased(std::uint64_t size, std::string *error);
    bool WriteAt(std::uint64_t offset, const std::uint8_t *data, std::size_t length, std::string *error);

    std::intptr_t fd_ = -1;  // descriptor, or HANDLE on Windows
    std::string path_;
};

}  // namespace vardex::sim
