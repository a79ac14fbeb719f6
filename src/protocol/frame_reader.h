// Cuts a byte stream into whole frames, without I/O: the caller receives
// straight into Space(), says how much came with Commit() (or copies bytes in
// with Feed()), and takes frames with Next(). A frame Next() hands out views
// the reader's buffer and stays valid until the next Space(), Feed() or Clear().
//
// A stream whose announced length lies outside the limits (or, when asked, whose
// frame does not start with the sync word FF FF) has lost its frame boundaries:
// the reader reports it once it has the first 4 bytes and keeps reporting it
// until Clear().
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "protocol/frame.h"

namespace vardex::protocol {

struct FrameLimits {
    std::size_t min_length = kOverhead;         // bytes 2-3 below this fail the stream
    std::size_t max_length = kReceiveCapacity;  // above this (at most kReceiveCapacity) too
    bool check_sync = false;                    // a frame must start FF FF
};

class FrameReader {
public:
    enum class Status {
        NeedMore,   // no whole frame buffered yet
        Frame,      // `frame`, `length` bytes
        BadLength,  // the announced length (`length`) lies outside the limits
        BadSync,    // the next frame does not start with FF FF
    };
    struct Result {
        Status status = Status::NeedMore;
        const std::uint8_t *frame = nullptr;  // Status::Frame only
        std::size_t length = 0;               // the frame's, or the announced length for BadLength
    };

    explicit FrameReader(FrameLimits limits = {});

    // Room behind the buffered bytes for the next receive (they move to the
    // front first).
    struct Room {
        std::uint8_t *data;
        std::size_t size;
    };
    Room Space();
    // `count` bytes (at most the room's size) were written into Space().
    void Commit(std::size_t count);
    // Copies as much of data as there is room for; the bytes taken.
    std::size_t Feed(const std::uint8_t *data, std::size_t size);

    // The next whole frame, if buffered. Its bytes are consumed.
    Result Next();
    // Next() would give a frame or a failure without more bytes.
    bool Ready() const;
    // Bytes received and not yet handed out as a frame, and where they start.
    std::size_t Buffered() const { return end_ - begin_; }
    const std::uint8_t *Unread() const { return buffer_.data() + begin_; }
    // Forgets every buffered byte and a failed stream.
    void Clear();

private:
    FrameLimits limits_;
    std::array<std::uint8_t, kReceiveCapacity> buffer_{};
    std::size_t begin_ = 0;  // the first byte not handed out
    std::size_t end_ = 0;    // behind the last byte received
    Result failure_{};       // a stream that lost its boundaries stays failed
};

}  // namespace vardex::protocol
