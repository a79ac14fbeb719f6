/*
 * Turns the C API's zero-for-success results into bools, so that each transfer can be timed as a
 * step that passes or fails. Every call goes through the one device handle opened by the
 * constructor, and a window set on it stays until the next SetWindow().
 */
#include "library_client.h"

namespace vardex::bench {

LibraryClient::LibraryClient(const std::string &address) {
    if (OpenDevice(&device_, address.c_str()) != 0) CloseDevice(&device_);
}

LibraryClient::~LibraryClient() {
    if (device_) CloseDevice(&device_);
}

bool LibraryClient::SetWindow(unsigned frames) {
    if (frames > VARDEX_MAX_TRANSFER_WINDOW) return false;
    VardexSetTransferWindow(device_, frames);
    return true;
}

bool LibraryClient::Upload(const std::string &path) {
    char *message = nullptr;
    return SendFile(device_, path.c_str(), &message) == 0;
}

bool LibraryClient::Download(const std::string &path, std::uint32_t start, std::uint32_t length) {
    char *message = nullptr;
    return FlashRead2(device_, path.c_str(), static_cast<int>(start), static_cast<int>(length), &message) == 0;
}

bool LibraryClient::DownloadToMemory(std::uint32_t start, std::uint32_t length, std::vector<char> *data) {
    // Sized before data() is taken, as resizing may move the buffer; repeated runs of one length
    // reuse the allocation.
    data->resize(length);
    char *message = nullptr;
    int received = 0;
    return VardexReadToMem(device_, data->data(), start, static_cast<int>(length), &received, &message) == 0;
}

}  // namespace vardex::bench
