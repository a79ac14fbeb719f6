// The programmer's behaviour without any I/O: one request frame and the
// connection's session in, one reply frame out. Not thread-safe; the server
// serialises every frame under one lock.
#pragma once

#include <json/json.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "file_store.h"
#include "flash.h"
#include "options.h"
#include "protocol/layout_text.h"
#include "reply.h"

namespace vardex::sim {

// What one connection remembers between frames: the file that CMD_WRITE_FILE
// chunks go to.
struct Session {
    std::string current_file;  // empty: none yet
    std::uint32_t next_chunk = 0;
    std::uint64_t received = 0;  // bytes this session appended to it
};

struct ControlOutputs {
    std::uint32_t mask = 0;
    float value = 0.0f;  // volts
};

struct Reply {
    std::vector<std::uint8_t> frame;
    std::chrono::microseconds busy{0};  // device time the server waits out before sending
};

constexpr int kGpioPins = 32;
constexpr float kMaxControlVolts = 5.0f;

// Reply texts of these commands start at payload offset 4.
std::size_t TextOffset(std::uint16_t command);

class DeviceModel {
public:
    explicit DeviceModel(const Options &options);

    // Attaches the flash file and the store directory of the options.
    bool Open(std::string *error);

    // frame: length bytes of one request, as cut by its announced length.
    Reply Handle(const std::uint8_t *frame, std::size_t length, Session &session);

    Flash &flash() { return flash_; }
    const Flash &flash() const { return flash_; }
    FileStore &files() { return files_; }
    const FileStore &files() const { return files_; }
    const std::array<std::uint8_t, 3> &status_registers() const { return status_registers_; }
    bool gpio(int pin) const { return (gpio_ >> pin) & 1u; }
    const ControlOutputs &control_outputs() const { return control_; }
    const Json::Value &config() const { return config_; }  // null until a valid object arrived

private:
    struct Request {
        std::uint16_t command;
        const std::uint8_t *payload;
        std::size_t size;
        Session &session;
    };

    Answer Dispatch(const Request &request);
    // Flash commands.
    Answer OnErase(const Request &request);
    Answer OnWrite(const Request &request);
    Answer OnRead(const Request &request);
    Answer OnVerify(const Request &request);
    Answer ProgramFromFile(const std::string &name, std::uint64_t start, std::uint64_t length,
                           const std::vector<std::uint8_t> &data);
    // The layout file `name` on the programmer, parsed. false when it is not
    // there (*refusal: no such file) or holds a line that is not a region
    // (*refusal: bad argument, naming the line).
    bool ReadLayout(const char *name, std::vector<protocol::LayoutLine> *lines, Answer *refusal) const;
    Answer CheckRomLayout(std::uint32_t start, std::uint32_t length, std::uint64_t programmed) const;
    Answer VerifyWindows(std::uint32_t start, std::uint32_t count, const std::string &name) const;
    // File commands.
    Answer OnCreateFile(const Request &request);
    Answer OnWriteFile(const Request &request);
    Answer OnReadFile(const Request &request);
    // Pins, registers and configuration.
    Answer OnGpio(const Request &request);
    Answer OnGpioState(const Request &request);
    Answer OnConfigJson(const Request &request);
    Answer OnReadStatus(const Request &request);
    Answer OnWriteStatus(const Request &request);
    Answer OnProgCtrlEn(const Request &request);

    Options options_;
    Flash flash_;
    FileStore files_;
    std::array<std::uint8_t, 3> status_registers_{};
    std::uint32_t gpio_ = 0;  // bit n: pin n high
    ControlOutputs control_;
    Json::Value config_;
};

}  // namespace vardex::sim
