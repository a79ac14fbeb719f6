/*
 * Builds frames into a caller's vector and cuts them out of a receive buffer. Each encoder puts
 * its payload between Begin and Finish, since the length is known only at the end. The reader
 * keeps unread bytes between begin_ and end_, hands out pointers into its buffer, and receives
 * only when no whole frame is held.
 */
#include "raw_frames.h"

#include <sys/socket.h>

#include <cstring>

namespace vardex::bench {

namespace {

constexpr std::size_t kLargestFrame = 4108;
// Must exceed kLargestFrame, so that a partial frame moved to the front has room for its rest.
constexpr std::size_t kReaderCapacity = 64 * 1024;

void PutBe16(Bytes *frame, std::uint16_t v) {
    frame->push_back(static_cast<std::uint8_t>(v >> 8));
    frame->push_back(static_cast<std::uint8_t>(v));
}
void PutBe32(Bytes *frame, std::uint32_t v) {
    PutBe16(frame, static_cast<std::uint16_t>(v >> 16));
    PutBe16(frame, static_cast<std::uint16_t>(v));
}
void PutLe32(Bytes *frame, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) frame->push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void PutBytes(Bytes *frame, const void *data, std::size_t size) {
    const auto *p = static_cast<const std::uint8_t *>(data);
    frame->insert(frame->end(), p, p + size);
}

// Starts a frame; Finish fills in its length and appends the tail marker.
void Begin(Bytes *frame, std::uint16_t command, std::uint16_t status = 0) {
    frame->clear();
    PutBe16(frame, 0xFFFF);
    PutBe16(frame, 0);
    PutBe16(frame, command);
    PutBe16(frame, status);
}
void Finish(Bytes *frame) {
    // The tail goes in before the length is written, because the length counts the whole frame: an
    // empty payload gives 12, bytes 00 0C.
    PutBe32(frame, 0x00005AA5);
    (*frame)[2] = static_cast<std::uint8_t>(frame->size() >> 8);
    (*frame)[3] = static_cast<std::uint8_t>(frame->size());
}

}  // namespace

std::uint16_t Be16(const std::uint8_t *p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }

void CreateFileFrame(std::uint32_t start, std::uint32_t length, const std::string &name, Bytes *frame) {
    Begin(frame, kCreateFile);
    PutBe32(frame, start);
    PutBe32(frame, length);
    PutBytes(frame, name.data(), name.size());
    Finish(frame);
}

void WriteFileFrame(std::uint16_t chunk, const void *data, std::size_t size, Bytes *frame) {
    Begin(frame, kWriteFile);
    PutBe16(frame, chunk);
    PutBe16(frame, static_cast<std::uint16_t>(size));
    PutBytes(frame, data, size);
    Finish(frame);
}

void ReadRangeFrame(const std::string &name, std::uint32_t start, std::uint32_t length, Bytes *frame) {
    Begin(frame, kRead);
    PutBytes(frame, name.data(), name.size());
    // Further fields follow the name here, so two zero bytes close it; in the other requests that
    // carry a name it runs up to the tail.
    frame->push_back(0);
    frame->push_back(0);
    PutLe32(frame, start);
    PutLe32(frame, length);
    Finish(frame);
}

void ReadFileFrame(std::uint16_t chunk, const std::string &name, Bytes *frame) {
    Begin(frame, kReadFile);
    PutBe16(frame, chunk);
    PutBe16(frame, kChunkSize);
    PutBytes(frame, name.data(), name.size());
    Finish(frame);
}

void ReplyFrame(std::uint16_t command, std::uint16_t status, const void *payload, std::size_t size, Bytes *frame) {
    Begin(frame, command, status);
    PutBytes(frame, payload, size);
    Finish(frame);
}

FrameReader::FrameReader() : buffer_(kReaderCapacity) {}

bool FrameReader::HoldsFrame() const {
    const std::size_t held = end_ - begin_;
    return held >= 4 && held >= Be16(buffer_.data() + begin_ + 2);
}

const std::uint8_t *FrameReader::Next(int socket, std::size_t *length) {
    for (;;) {
        const std::size_t held = end_ - begin_;
        if (held >= 4) {
            const std::size_t size = Be16(buffer_.data() + begin_ + 2);
            // A length of 0 would leave begin_ standing still, and the move below relies on the
            // upper limit. The bad frame is not consumed, so later calls return null too.
            if (size < kFrameOverhead || size > kLargestFrame) return nullptr;
            if (held >= size) {
                const std::uint8_t *frame = buffer_.data() + begin_;
                begin_ += size;
                *length = size;
                return frame;
            }
        }
        // Fewer than 4108 bytes are held here, so moving them to the front frees over 61000 and
        // recv is not asked for zero bytes. The move can overwrite a frame handed out earlier,
        // which is why its pointer lasts only until the next call.
        if (buffer_.size() - end_ < kLargestFrame) {
            std::memmove(buffer_.data(), buffer_.data() + begin_, held);
            begin_ = 0;
            end_ = held;
        }
        const ssize_t n = ::recv(socket, buffer_.data() + end_, buffer_.size() - end_, 0);
        if (n <= 0) return nullptr;
        end_ += static_cast<std::size_t>(n);
    }
}

}  // namespace vardex::bench
