/*
 * Builds the bytes the transfer tests expect on the wire and the replies a scripted programmer
 * gives. Request builders join big-endian fields with Concat, pass the payload to MakeFrame and
 * turn the frame into hex, so a test can compare it with the recorded requests as text. The
 * request and reply sides cut files into the same 1024-byte chunks. ModuleLogText keeps one mark
 * for the whole process, so its first call has to come before any change of directory and before
 * the log lines a test wants to see.
 */
#include "support/transfer_helpers.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "runtime/log.h"

namespace vardex::test {

std::vector<std::uint8_t> TestBytes(std::size_t size, unsigned seed) {
    std::vector<std::uint8_t> bytes(size);
    // Adding 1 keeps seed 0 from starting at state zero, and the odd multiplier gives different
    // seeds different states.
    std::uint32_t state = 0x9E3779B9u * (seed + 1);
    for (auto &b : bytes) {
        state = state * 1664525u + 1013904223u;
        // The top byte is taken because the low bits of such a generator repeat quickly; the
        // lowest one merely alternates.
        b = static_cast<std::uint8_t>(state >> 24);
    }
    return bytes;
}

std::string AsString(const std::vector<std::uint8_t> &bytes) { return std::string(bytes.begin(), bytes.end()); }

std::vector<std::uint8_t> Be16(std::uint16_t value) {
    return {static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
}

std::vector<std::uint8_t> Be32(std::uint32_t value) {
    return {static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
            static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
}

std::vector<std::uint8_t> Le32(std::uint32_t value) {
    return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
            static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
}

std::vector<std::uint8_t> Concat(std::initializer_list<std::vector<std::uint8_t>> parts) {
    std::vector<std::uint8_t> all;
    for (const auto &part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

std::vector<std::uint8_t> NameBytes(const std::string &name) { return {name.begin(), name.end()}; }

std::string RequestHex(CMD command, const std::vector<std::uint8_t> &payload) {
    return Hex(vardex::protocol::MakeFrame(command, 0, payload));
}

std::string CreateFileHex(const std::string &name, std::uint32_t start, std::uint32_t length) {
    return RequestHex(CMD_CREATE_FILE, Concat({Be32(start), Be32(length), NameBytes(name)}));
}

std::vector<std::string> ChunkFramesHex(const std::vector<std::uint8_t> &data) {
    std::vector<std::string> frames;
    // 3000 bytes give chunks 0, 1 and 2 of 1024, 1024 and 952 bytes; empty data gives no frame at
    // all.
    for (std::size_t from = 0, i = 0; from < data.size(); from += 1024, ++i) {
        const std::size_t n = std::min<std::size_t>(1024, data.size() - from);
        const std::vector<std::uint8_t> bytes(data.begin() + from, data.begin() + from + n);
        frames.push_back(RequestHex(CMD_WRITE_FILE, Concat({Be16(static_cast<std::uint16_t>(i)),
                                                            Be16(static_cast<std::uint16_t>(n)), bytes})));
    }
    return frames;
}

std::string ReadFileRequestHex(std::uint16_t chunk, const std::string &name) {
    return RequestHex(CMD_READ_FILE, Concat({Be16(chunk), Be16(1024), NameBytes(name)}));
}

ScriptStep FileChunkReply(const std::vector<std::uint8_t> &content, std::uint16_t chunk) {
    const std::size_t from = std::size_t{chunk} * 1024;
    // The comparison comes first so that the unsigned subtraction cannot wrap. For 5000 bytes,
    // chunk 4 starts at 4096 and carries 904 bytes, while chunk 5 starts at 5120 and carries none,
    // leaving a payload of just the zero length.
    const std::size_t n = from < content.size() ? std::min<std::size_t>(1024, content.size() - from) : 0;
    std::vector<std::uint8_t> payload = Be16(static_cast<std::uint16_t>(n));
    if (n > 0) payload.insert(payload.end(), content.begin() + from, content.begin() + from + n);
    return Reply(0, payload);
}

std::uint16_t RequestedChunk(const std::vector<std::uint8_t> &request) {
    // The payload starts at offset 8. A request too short to hold the number reads as chunk 0.
    return request.size() >= 10 ? static_cast<std::uint16_t>(request[8] << 8 | request[9]) : 0;
}

std::uint16_t RequestCommand(const std::vector<std::uint8_t> &request) {
    return request.size() >= 6 ? static_cast<std::uint16_t>(request[4] << 8 | request[5]) : 0;
}

void ProgressRecorder::Record(void *user, unsigned long long done, unsigned long long total) {
    static_cast<ProgressRecorder *>(user)->calls.emplace_back(done, total);
}

std::string ModuleLogText() {
    // The day file is shared by every test process of the day: only what was
    // written after this process first asked counts, so old lines can't pass a check.
    struct Mark {
        std::string path;
        std::uintmax_t size = 0;
    };
    // Runs once, on the first call. Flushing before measuring puts lines that are still buffered
    // on the old side of the mark. An empty log name leaves the path empty, so later reads give an
    // empty text.
    static const Mark mark = [] {
        Mark m;
        std::error_code error;
        const std::string name = vardex::runtime::LogFileName();
        if (name.empty()) return m;
        vardex::runtime::FlushLog();
        m.path = std::filesystem::absolute(name, error).string();
        m.size = std::filesystem::file_size(m.path, error);
        // A file that cannot be measured, such as one not yet created, counts from its beginning.
        if (error) m.size = 0;
        return m;
    }();
    vardex::runtime::FlushLog();
    std::ifstream in(mark.path, std::ios::binary);
    std::string text(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>{});
    // substr throws when its start lies past the end, so a file now shorter than the mark is
    // returned whole.
    return text.size() >= mark.size ? text.substr(mark.size) : text;
}

std::string LogLine(const std::string &text) { return "] " + text + "\r\n"; }

}  // namespace vardex::test
