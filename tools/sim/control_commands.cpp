// GPIO pins, status registers, control outputs and the configuration.
#include <fmt/format.h>

#include <cmath>
#include <cstring>
#include <exception>
#include <memory>

#include "device_model.h"
#include "protocol/frame.h"
#include "reply.h"

namespace vardex::sim {

namespace protocol = vardex::protocol;

namespace {

// GPIO_STATE and CONFIG_JSON replies, errors included, carry their text at this payload offset. It
// must agree with TextOffset, which serves frame errors and injected statuses for the same
// commands.
constexpr std::size_t kJsonTextOffset = 4;

// The empty indentation makes jsoncpp write everything on one line.
std::string JsonText(const Json::Value &value) {
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    return Json::writeString(builder, value);
}

}  // namespace

// pin, 01, state: state 0 is low, anything else high.
Answer DeviceModel::OnGpio(const Request &request) {
    // The size check comes first because the payload bytes are then read by index.
    if (request.size != 3) return TextAnswer(kMalformed, "GPIO takes pin, 1 and state");
    const unsigned pin = request.payload[0];
    if (request.payload[1] != 1)
        return TextAnswer(kBadArgument, fmt::format("GPIO sets one pin at a time, not {}", request.payload[1]));
    // Must precede the shift below: shifting a 32-bit 1u by 32 or more is undefined.
    if (pin >= kGpioPins) return TextAnswer(kBadArgument, fmt::format("no GPIO pin {}, pins are 0..31", pin));
    const bool high = request.payload[2] != 0;
    // Changes this pin's bit alone: pin 5 high sets 0x20, low clears it.
    if (high) gpio_ |= 1u << pin;
    else gpio_ &= ~(1u << pin);
    return TextAnswer(kDone, fmt::format("GPIO{} set {}", pin, high ? "high" : "low"));
}

Answer DeviceModel::OnGpioState(const Request &request) {
    if (request.size != 0) return TextAnswer(kMalformed, "GPIO_STATE takes no payload", kJsonTextOffset);
    Json::Value pins(Json::objectValue);
    // jsoncpp keeps members sorted by name, so GPIO10 is written before GPIO2.
    for (int pin = 0; pin < kGpioPins; ++pin) pins["GPIO" + std::to_string(pin)] = gpio(pin) ? 1 : 0;
    return TextAnswer(kDone, JsonText(pins), kJsonTextOffset);
}

Answer DeviceModel::OnConfigJson(const Request &request) {
    Json::CharReaderBuilder builder;
    // Strict mode refuses comments, repeated keys and extra text after the value.
    Json::CharReaderBuilder::strictMode(&builder.settings_);
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    const char *text = reinterpret_cast<const char *>(request.payload);
    Json::Value value;
    std::string errors;
    // Stays false when parse throws, so thrown and reported errors share the path below.
    bool parsed = false;
    try {
        parsed = reader->parse(text, text + request.size, &value, &errors);
    } catch (const std::exception &error) {
        // jsoncpp throws past its nesting limit (1000 levels).
        errors = error.what();
    }
    if (!parsed) {
        // The report can run over several lines and the reply carries the first. Without a
        // newline, find gives npos and the whole text is kept.
        const std::string first_line = errors.substr(0, errors.find('\n'));
        return TextAnswer(kInvalidConfig, "invalid configuration: " + first_line, kJsonTextOffset);
    }
    // Strict mode accepts an array as the root, so [1] parses and is turned away here.
    if (!value.isObject()) return TextAnswer(kInvalidConfig, "invalid configuration: not a JSON object", kJsonTextOffset);
    // Replaces the whole configuration without merging. Each refusal has returned by now, so a bad
    // request leaves the old one in place.
    config_ = std::move(value);
    return TextAnswer(kDone, fmt::format("configuration stored, {} members", config_.size()), kJsonTextOffset);
}

// count (signed 32-bit): the reply payload is SR1.. as many bytes, no text.
Answer DeviceModel::OnReadStatus(const Request &request) {
    if (request.size != 4) return TextAnswer(kMalformed, "READ_STATUS takes a register count");
    // Read as signed: FF FF FF FF is -1, which the lower bound refuses.
    const auto count = static_cast<std::int32_t>(protocol::GetBe32(request.payload));
    if (count < 1 || count > 3)
        return TextAnswer(kBadArgument, fmt::format("register count {} outside 1..3", count));
    Answer answer;
    // Count 2 copies SR1 and SR2; the range check above bounds the copy.
    answer.payload.assign(status_registers_.begin(), status_registers_.begin() + count);
    return answer;
}

// count, SR1, SR2: count 1 writes SR1, count 2 SR1 and SR2.
Answer DeviceModel::OnWriteStatus(const Request &request) {
    if (request.size != 6) return TextAnswer(kMalformed, "WRITE_STATUS takes a register count and two bytes");
    const auto count = static_cast<std::int32_t>(protocol::GetBe32(request.payload));
    if (count < 1 || count > 2)
        return TextAnswer(kBadArgument, fmt::format("register count {} outside 1..2", count));
    // Both bytes are present even for count 1, when the second is ignored and SR2 keeps its value.
    status_registers_[0] = request.payload[4];
    if (count == 2) status_registers_[1] = request.payload[5];
    return TextAnswer(kDone, count == 1 ? fmt::format("SR1=0x{:02x} written", status_registers_[0])
                                        : fmt::format("SR1=0x{:02x} SR2=0x{:02x} written", status_registers_[0],
                                                      status_registers_[1]));
}

// mask, then the bits of a single-precision float (volts), both big-endian.
Answer DeviceModel::OnProgCtrlEn(const Request &request) {
    if (request.size != 8) return TextAnswer(kMalformed, "PROG_CTRL_EN takes a mask and a value");
    const std::uint32_t mask = protocol::GetBe32(request.payload);
    const std::uint32_t bits = protocol::GetBe32(request.payload + 4);
    float volts;
    // Takes over the bit pattern without converting the number: 0x40533333 becomes 3.3 V.
    std::memcpy(&volts, &bits, sizeof volts);
    // Written as a negated range so that NaN, which fails both comparisons, is refused as well;
    // testing for below 0 or above the maximum would let it through.
    if (!(volts >= 0.0f && volts <= kMaxControlVolts))
        return TextAnswer(kBadArgument, fmt::format("control value {} V outside 0.0..5.0 V", volts));
    control_ = ControlOutputs{mask, volts};
    return TextAnswer(kDone, fmt::format("control outputs: mask 0x{:08x}, {:.2f} V", mask, volts));
}

}  // namespace vardex::sim
