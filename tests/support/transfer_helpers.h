// Helpers for the file transfer and flow tests: test data, the frames of a
// chunked transfer, a programmer side that serves a file in chunks, a
// progress recorder and the module's log text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "protocol/frame.h"
#include "support/scripted_programmer.h"

namespace vardex::test {

// `size` bytes of a fixed pseudo-random pattern; `seed` tells patterns apart.
std::vector<std::uint8_t> TestBytes(std::size_t size, unsigned seed = 1);
std::string AsString(const std::vector<std::uint8_t> &bytes);

std::vector<std::uint8_t> Be16(std::uint16_t value);
std::vector<std::uint8_t> Be32(std::uint32_t value);
std::vector<std::uint8_t> Le32(std::uint32_t value);
std::vector<std::uint8_t> Concat(std::initializer_list<std::vector<std::uint8_t>> parts);
std::vector<std::uint8_t> NameBytes(const std::string &name);

// Whole request frames, as hex.
std::string RequestHex(CMD command, const std::vector<std::uint8_t> &payload);
std::string CreateFileHex(const std::string &name, std::uint32_t start, std::uint32_t length);
// The CMD_WRITE_FILE frames that carry `data` chunk by chunk.
std::vector<std::string> ChunkFramesHex(const std::vector<std::uint8_t> &data);
std::string ReadFileRequestHex(std::uint16_t chunk, const std::string &name);

// A READ_FILE reply carrying chunk `chunk` of `content` (0 bytes past its end).
ScriptStep FileChunkReply(const std::vector<std::uint8_t> &content, std::uint16_t chunk);
// The chunk number of a READ_FILE request.
std::uint16_t RequestedChunk(const std::vector<std::uint8_t> &request);
std::uint16_t RequestCommand(const std::vector<std::uint8_t> &request);

class ProgressRecorder {
public:
    static void Record(void *user, unsigned long long done, unsigned long long total);
    std::vector<std::pair<unsigned long long, unsigned long long>> calls;
};

// Everything the module logger has written to its day file (absolute path
// taken when first called, so later changes of directory do not matter).
std::string ModuleLogText();
// A log line as the logger ends it: "] <text>\r\n".
std::string LogLine(const std::string &text);

}  // namespace vardex::test
