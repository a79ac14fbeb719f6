// The protocol's limit: the frames the library sends for an upload (SendFile)
// and a range download (FlashRead2), from a plain socket loop with nothing
// between a reply and the next request. A window of 1 is stop-and-wait; a
// larger one keeps that many requests in flight.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "raw_frames.h"

namespace vardex::bench {

class RawClient {
public:
    explicit RawClient(const std::string &address);
    ~RawClient();
    RawClient(const RawClient &) = delete;
    RawClient &operator=(const RawClient &) = delete;

    bool connected() const { return socket_ >= 0; }
    // CREATE_FILE (start 0, the size, name), then the WRITE_FILE chunks.
    bool Upload(const std::string &name, const std::vector<char> &data, unsigned window);
    // READ (name, start, length), then READ_FILE chunks until a short one; the
    // requests that fit the window after the replies at hand go in one send.
    bool Download(const std::string &name, std::uint32_t start, std::uint32_t length, unsigned window,
                  std::vector<char> *data);

private:
    // Sends one frame; false when the connection is gone.
    bool Send(const Bytes &frame);
    // The next reply's status word, its payload in *payload; 65535 when none came.
    std::uint16_t NextReply(const std::uint8_t **payload = nullptr, std::size_t *size = nullptr);
    bool Exchange(const Bytes &frame) { return Send(frame) && NextReply() == 0; }
    // Takes the replies still in flight off the connection.
    void Drain(unsigned in_flight);

    int socket_ = -1;
    FrameReader replies_;
    Bytes frame_;
    Bytes requests_;  // the READ_FILE requests of one send
};

}  // namespace vardex::bench
