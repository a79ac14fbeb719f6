/*
 * Takes one whole frame, checks its shape, routes the payload to the handler of its command and
 * wraps the answer in a reply frame. Handle checks and wraps, Dispatch routes, so handlers see
 * only payloads of well-formed frames. Handle takes no lock itself: Server::ServeFrame calls it
 * under model_mutex_, which guards the state that connections share.
 */
#include "device_model.h"

#include <fmt/format.h>

#include "protocol/frame.h"
#include "reply.h"

namespace vardex::sim {

namespace protocol = vardex::protocol;

// Where text starts in a command's reply payload; unknown commands get 0.
std::size_t TextOffset(std::uint16_t command) {
    return command == CMD_CONFIG_JSON || command == CMD_GPIO_STATE || command == CMD_READ_FILE ? 4 : 0;
}

DeviceModel::DeviceModel(const Options &options) : options_(options), flash_(options.flash_size) {}

bool DeviceModel::Open(std::string *error) {
    // An empty path skips its attachment. A flash file that fails leaves the store directory
    // untried.
    if (!options_.flash_file.empty() && !flash_.AttachFile(options_.flash_file, error)) return false;
    if (!options_.store_dir.empty() && !files_.AttachDirectory(options_.store_dir, error)) return false;
    return true;
}

Reply DeviceModel::Handle(const std::uint8_t *frame, std::size_t length, Session &session) {
    // Read before the checks so that error replies can carry the command too; a frame under 6
    // bytes does not hold it and gets 0.
    const std::uint16_t command = length >= 6 ? protocol::GetBe16(frame + 4) : 0;
    const std::size_t offset = TextOffset(command);
    Answer answer;
    // Must come first, since the header and tail checks below index into the frame.
    if (length < protocol::kOverhead || length > protocol::kRequestCapacity) {
        answer = TextAnswer(kMalformed, fmt::format("frame of {} bytes, a frame has 12 to 4096", length), offset);
    } else if (const protocol::FrameHeader header = protocol::ReadHeader(frame); header.sync != 0xFFFF) {
        answer = TextAnswer(kMalformed, fmt::format("bad sync word {:04x}", header.sync), offset);
    } else if (header.length != length) {
        answer = TextAnswer(kMalformed, fmt::format("frame length {} on a frame of {} bytes", header.length, length),
                            offset);
    } else if (const std::uint8_t *tail = frame + length - protocol::kTailSize;
               tail[0] != 0x00 || tail[1] != 0x00 || tail[2] != 0x5A || tail[3] != 0xA5) {
        answer = TextAnswer(kMalformed, "bad tail marker", offset);
    } else {
        answer = Dispatch(Request{command, protocol::PayloadOf(frame), protocol::PayloadLength(length), session});
    }
    // The busy time is handed back, not waited out here, so the caller can let it pass after
    // releasing the model lock.
    return Reply{BuildReply(command, answer), options_.realistic_timing ? answer.busy : std::chrono::microseconds(0)};
}

Answer DeviceModel::Dispatch(const Request &request) {
    switch (request.command) {
    case CMD_ERASE: return OnErase(request);
    case CMD_WRITE: return OnWrite(request);
    case CMD_READ: return OnRead(request);
    case CMD_VERIFY: return OnVerify(request);
    case CMD_GPIO: return OnGpio(request);
    case CMD_CREATE_FILE: return OnCreateFile(request);
    case CMD_WRITE_FILE: return OnWriteFile(request);
    case CMD_READ_FILE: return OnReadFile(request);
    case CMD_GPIO_STATE: return OnGpioState(request);
    case CMD_CONFIG_JSON: return OnConfigJson(request);
    case CMD_READ_STATUS: return OnReadStatus(request);
    case CMD_WRITE_STATUS: return OnWriteStatus(request);
    case CMD_PROG_CTRL_EN: return OnProgCtrlEn(request);
    default: return TextAnswer(kMalformed, fmt::format("unknown command {}", request.command));
    }
}

}  // namespace vardex::sim
