// vardex-bench-peer: a programmer that does nothing. It answers every frame at
// once, in order: READ with 0 (remembering the range's length), READ_FILE with
// that range's chunks (zero bytes), everything else with 0 and a
// short text. Against it the client's own cost per chunk is what is left.
#include <signal.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "raw_frames.h"
#include "raw_socket.h"

namespace {

using vardex::bench::Be16;
using vardex::bench::Bytes;

std::uint32_t Le32(const std::uint8_t *p) {
    // Least significant byte first: 00 10 00 00 gives 4096. Widening before the shift keeps the
    // top byte out of an int's sign bit.
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Serves one accepted socket on one thread and closes it when Serve ends. The remembered read
// length belongs to the connection, so clients do not affect each other.
class Connection {
public:
    explicit Connection(int socket) : socket_(socket) {}

    void Serve() {
        std::size_t length = 0;
        // Each reply is sent in full before the next request is taken, which keeps replies in
        // request order and lets reply_ be reused.
        while (const std::uint8_t *frame = requests_.Next(socket_, &length)) {
            Answer(frame, length);
            if (!vardex::bench::SendAll(socket_, reply_.data(), reply_.size())) break;
        }
        vardex::bench::CloseSocket(socket_);
    }

private:
    void Answer(const std::uint8_t *frame, std::size_t length) {
        const std::uint16_t command = Be16(frame + 4);
        const std::uint8_t *payload = frame + vardex::bench::kHeaderSize;
        // The subtraction is unsigned, so it relies on a frame being at least kFrameOverhead long.
        const std::size_t size = length - vardex::bench::kFrameOverhead;
        if (command == vardex::bench::kRead && size >= 8) {
            // The length is the last four payload bytes. Control then falls through to the "done"
            // reply below.
            read_length_ = Le32(payload + size - 4);
        } else if (command == vardex::bench::kReadFile && size >= 2) {
            const std::size_t offset = std::size_t{Be16(payload)} * vardex::bench::kChunkSize;
            // With 1024-byte chunks and a length of 2500, chunk 2 starts at 2048 and gets 452
            // bytes; chunk 3 starts at 3072 and gets 0. Comparing first keeps the subtraction from
            // wrapping.
            const std::size_t n = offset < read_length_ ? std::min(vardex::bench::kChunkSize, read_length_ - offset) : 0;
            // The count goes ahead of the data, high byte first: 452 becomes 01 C4. Nothing writes
            // the bytes after it, so they stay zero.
            chunk_[0] = static_cast<std::uint8_t>(n >> 8);
            chunk_[1] = static_cast<std::uint8_t>(n);
            vardex::bench::ReplyFrame(command, 0, chunk_, 2 + n, &reply_);
            return;
        }
        static const char kText[] = "done";
        // The terminating NUL is not sent.
        vardex::bench::ReplyFrame(command, 0, kText, sizeof kText - 1, &reply_);
    }

    int socket_;
    vardex::bench::FrameReader requests_;
    Bytes reply_;
    std::size_t read_length_ = 0;
    std::uint8_t chunk_[2 + vardex::bench::kChunkSize] = {};
};

}  // namespace

int main(int argc, char **argv) {
    if (argc != 3 || std::strcmp(argv[1], "--listen") != 0) {
        std::fprintf(stderr, "usage: vardex-bench-peer --listen ADDRESS\n");
        return 2;
    }
    const int listener = vardex::bench::ListenOn(argv[2]);
    if (listener < 0) {
        std::perror("vardex-bench-peer: listen");
        return 1;
    }
    ::signal(SIGPIPE, SIG_IGN);
    for (;;) {  // SIGTERM ends it
        const int socket = ::accept(listener, nullptr, nullptr);
        if (socket < 0) continue;
        // Turns off the coalescing of small writes, which could hold back short replies and
        // distort the timing.
        vardex::bench::SetNoDelay(socket);
        // The thread takes the socket by value because the loop variable is gone on the next pass;
        // it is detached, so Serve has to close the socket itself.
        std::thread([socket] { Connection(socket).Serve(); }).detach();
    }
}
