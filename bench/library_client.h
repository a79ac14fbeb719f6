// The library's side of each measurement, through the public API only: the
// same transfers as the raw client's.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vardex.h"

namespace vardex::bench {

class LibraryClient {
public:
    explicit LibraryClient(const std::string &address);  // OpenDevice
    ~LibraryClient();                                     // CloseDevice
    LibraryClient(const LibraryClient &) = delete;
    LibraryClient &operator=(const LibraryClient &) = delete;

    bool connected() const { return device_ != nullptr; }
    // false when this build cannot keep that many frames in flight.
    bool SetWindow(unsigned frames);
    // SendFile: CREATE_FILE and the WRITE_FILE chunks of the host file.
    bool Upload(const std::string &path);
    // FlashRead2: READ of the range into the remote file named like `path`,
    // then its READ_FILE chunks into the host file.
    bool Download(const std::string &path, std::uint32_t start, std::uint32_t length);
    // VardexReadToMem: the same range into *data, sized to `length`.
    bool DownloadToMemory(std::uint32_t start, std::uint32_t length, std::vector<char> *data);

private:
    CProgClient *device_ = nullptr;
};

}  // namespace vardex::bench
