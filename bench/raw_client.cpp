/*
 * Drives uploads and downloads over one blocking socket, counting requests sent against replies
 * taken so that no more than a window of them is outstanding. Replies are matched to requests by
 * order alone, so after a refused chunk the remaining ones are drained, or the next transfer would
 * read them as its own.
 */
#include "raw_client.h"

#include <algorithm>

#include "raw_socket.h"

namespace vardex::bench {

namespace {

constexpr unsigned kLastChunkNumber = 0xFFFF;

}  // namespace

RawClient::RawClient(const std::string &address) : socket_(ConnectTo(address)) {}

RawClient::~RawClient() { CloseSocket(socket_); }

bool RawClient::Send(const Bytes &frame) { return SendAll(socket_, frame.data(), frame.size()); }

// The payload points into the reader's buffer, so it must be used before the next reply is taken.
std::uint16_t RawClient::NextReply(const std::uint8_t **payload, std::size_t *size) {
    std::size_t length = 0;
    const std::uint8_t *frame = replies_.Next(socket_, &length);
    if (frame == nullptr) return 0xFFFF;
    if (payload) *payload = frame + kHeaderSize;
    if (size) *size = length - kFrameOverhead;
    return Be16(frame + 6);
}

void RawClient::Drain(unsigned in_flight) {
    for (; in_flight > 0; --in_flight) NextReply();
}

bool RawClient::Upload(const std::string &name, const std::vector<char> &data, unsigned window) {
    CreateFileFrame(0, static_cast<std::uint32_t>(data.size()), name, &frame_);
    if (!Exchange(frame_)) return false;
    // Rounded up: 2500 bytes make 3 chunks, the last of 452; no data makes none, and the upload
    // ends after the create frame.
    const std::size_t count = (data.size() + kChunkSize - 1) / kChunkSize;
    std::size_t sent = 0, answered = 0;
    while (answered < count) {
        // The window must be at least 1, or nothing is sent and the wait below has no reply to
        // come.
        for (; sent < count && sent - answered < window; ++sent) {
            const std::size_t offset = sent * kChunkSize;
            WriteFileFrame(static_cast<std::uint16_t>(sent), data.data() + offset,
                           std::min(kChunkSize, data.size() - offset), &frame_);
            if (!Send(frame_)) return false;
        }
        ++answered;
        if (NextReply() != 0) {
            Drain(static_cast<unsigned>(sent - answered));
            return false;
        }
    }
    return true;
}

bool RawClient::Download(const std::string &name, std::uint32_t start, std::uint32_t length, unsigned window,
                         std::vector<char> *data) {
    data->clear();
    data->reserve(length);
    ReadRangeFrame(name, start, length, &frame_);
    if (!Exchange(frame_)) return false;
    unsigned sent = 0, in_flight = 0;
    bool ended = false;
    for (;;) {
        // The window's free places filled in one send: a far larger window than
        // the library's shows what the programmer's reply path carries.
        requests_.clear();
        for (; !ended && in_flight < window && sent <= kLastChunkNumber; ++sent, ++in_flight) {
            ReadFileFrame(static_cast<std::uint16_t>(sent), name, &frame_);
            requests_.insert(requests_.end(), frame_.begin(), frame_.end());
        }
        if (!requests_.empty() && !Send(requests_)) return false;
        if (in_flight == 0) return true;
        // Waits for one reply, then takes those already buffered without blocking, so their places
        // are refilled together.
        do {
            const std::uint8_t *payload = nullptr;
            std::size_t size = 0;
            const std::uint16_t status = NextReply(&payload, &size);
            --in_flight;
            // The size is tested first: below 2, size - 2 would wrap and the count itself would
            // lie outside the payload.
            if (status != 0 || size < 2 || Be16(payload) > size - 2) {
                Drain(in_flight);
                return false;
            }
            if (ended) continue;  // a request sent past the end
            const std::size_t n = Be16(payload);
            data->insert(data->end(), payload + 2, payload + 2 + n);
            // Only a chunk that is not full ends the file, so 2048 bytes take a third, empty one.
            ended = n != kChunkSize;
        } while (in_flight > 0 && replies_.HoldsFrame());
    }
}

}  // namespace vardex::bench
