// The file behind --flash-file. The only place of the simulator that calls the
// OS directly (durable_file.cpp for every OS, one backend file per OS): a write
// is acknowledged only after the data reached the disk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vardex::tools {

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
    // Each OS backend's own. OpenOrCreate sets fd_ and says whether the file is new.
    bool OpenOrCreate(const std::string &path, bool *created, std::string *error);
    bool ReadLength(std::uint64_t *length, std::string *error);
    bool WriteAt(std::uint64_t offset, const std::uint8_t *data, std::size_t length, std::string *error);
    // Data and metadata on the disk.
    bool SyncAll(std::string *error);

    std::intptr_t fd_ = -1;  // descriptor, or HANDLE on Windows
    std::string path_;
};

}  // namespace vardex::tools
