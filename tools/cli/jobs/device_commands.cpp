/*
 * Carries out the small commands on one connected programmer. Each function announces its stage,
 * calls the library through the context's handle and turns the returned status and text into an
 * Outcome, to which it adds a summary and JSON details. Judge decides when the status can be
 * relied on; JudgeByText decides for calls whose status says nothing about a missing answer. The
 * functions share no state, so their order does not matter.
 */
#include "device_commands.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <map>
#include <vector>

#include "cli/planning/numbers.h"
#include "cli/planning/visible_text.h"
#include "common/host_path.h"
#include "common/terminal.h"
#include "status_decode.h"
#include "vardex.h"

namespace vardex::cli {

namespace {

// Some calls give 0 whatever happened. The programmer answers every command
// with a text, so an empty text after such a call means no answer came.
Outcome JudgeByText(TargetContext &context, const std::string &command, int result, const char *message) {
    // Judge goes first, so a failure it finds keeps its own verdict and advice. Only an apparent
    // success with no text is turned into a lost connection.
    Outcome outcome = Judge(context.address, command, result, message);
    if (outcome.ok() && outcome.message.empty()) {
        outcome.verdict = Verdict::kNoConnection;
        outcome.advice = StoppedAnsweringAdvice(context.address);
    }
    return outcome;
}

// "GPIO5" before "GPIO24": digit runs compare by value.
bool NaturalLess(const std::string &a, const std::string &b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (std::isdigit(static_cast<unsigned char>(a[i])) && std::isdigit(static_cast<unsigned char>(b[j]))) {
            std::size_t i_end = a.find_first_not_of("0123456789", i), j_end = b.find_first_not_of("0123456789", j);
            // When a run reaches the end of its text, its end is npos and the huge count makes
            // substr take the rest.
            std::string x = a.substr(i, i_end - i), y = b.substr(j, j_end - j);
            // Digit counts are compared before the digits, so no number is converted and a long
            // run cannot overflow. In "GPIO5" and "GPIO24" the letters match, then one digit
            // against two puts GPIO5 first.
            if (x.size() != y.size()) return x.size() < y.size();
            if (x != y) return x < y;
            i = i_end == std::string::npos ? a.size() : i_end;
            j = j_end == std::string::npos ? b.size() : j_end;
        } else {
            if (a[i] != b[j]) return a[i] < b[j];
            ++i;
            ++j;
        }
    }
    // One text is used up here, and the one with less left comes first: "GPIO" before "GPIO1".
    // Equal texts give false, as a sort's comparison must.
    return a.size() - i < b.size() - j;
}

// The buffer fits "0x", two digits and the ending zero with room to spare. Small values are
// padded, so 10 becomes 0x0a.
std::string Byte(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02x", value);
    return text;
}

}  // namespace

Outcome RunGpio(TargetContext &context, const Invocation &inv) {
    int state = inv.pin_state;  // in: the state to set; out: the status word
    char *message = nullptr;
    context.Stage("gpio");
    // The return value is dropped because the status word comes back in state, which is what Judge
    // gets.
    Cmd_GPIO(context.handle, static_cast<int>(inv.pin), 0, &state, &message);
    Outcome outcome = Judge(context.address, "gpio", state, message);
    // Uses inv.pin_state, not state, which no longer holds the requested level after the call.
    outcome.summary = "pin " + std::to_string(inv.pin) + (inv.pin_state ? " high" : " low");
    outcome.details["pin"] = static_cast<Json::UInt64>(inv.pin);
    outcome.details["state"] = inv.pin_state;
    return outcome;
}

Outcome RunGpioState(TargetContext &context) {
    std::map<std::string, int> states;
    char *message = nullptr;
    context.Stage("gpio-state");
    int result;
    {
        tools::StdoutToStderr keep_stdout_for_results;  // an answer that does not parse is reported there
        result = Cmd_GPIOState(context.handle, states, 0, &message);
    }
    Outcome outcome = JudgeByText(context, "gpio-state", result, message);
    if (!outcome.ok()) return outcome;
    // An empty map has two causes. The text "{}" is a real answer without pins; with other text,
    // no states could be taken from the answer.
    if (states.empty() && outcome.message != "{}") {
        outcome.verdict = Verdict::kFailed;
        outcome.advice = "the programmer's answer is not a JSON object of pin states";
        return outcome;
    }
    Json::Value pins(Json::objectValue);
    // The map orders names as plain text, with GPIO24 before GPIO5, so the pairs are copied and
    // sorted again. This affects only the summary: a JSON object keeps its own key order.
    std::vector<std::pair<std::string, int>> ordered(states.begin(), states.end());
    std::stable_sort(ordered.begin(), ordered.end(), [](const auto &a, const auto &b) { return NaturalLess(a.first, b.first); });
    for (const auto &[name, value] : ordered) {
        pins[name] = value;
        outcome.summary += (outcome.summary.empty() ? "" : " ") + VisibleText(name) + "=" + std::to_string(value);
    }
    outcome.details["states"] = pins;
    outcome.message.clear();  // it was the JSON text itself
    return outcome;
}

Outcome RunReset(TargetContext &context, const Invocation &inv) {
    char *message = nullptr;
    context.Stage("reset");
    int result = Cmd_Reset(context.handle, static_cast<int>(inv.delay_ms), &message);
    Outcome outcome = JudgeByText(context, "reset", result, message);
    // Set whatever the verdict, so a failed reset also says which sequence and delay were asked
    // for.
    outcome.summary = "pins 25, 24, 5 low, " + std::to_string(inv.delay_ms) + " ms, pins 24, 5 high";
    outcome.details["delay_ms"] = static_cast<Json::UInt64>(inv.delay_ms);
    return outcome;
}

Outcome RunStatusRead(TargetContext &context, const Invocation &inv) {
    int count = static_cast<int>(inv.count);
    // Holds at least two bytes even for a count of 0 or 1; a larger count gets a buffer of its own
    // size.
    std::vector<unsigned char> registers(std::max<std::size_t>(inv.count, 2), 0);
    char *message = nullptr;
    context.Stage("status read");
    int result = Cmd_ReadStatus(context.handle, registers.data(), count, &message);
    Outcome outcome = Judge(context.address, "status read", result, message);
    // Leaves before the registers are shown, so the zeros the buffer starts with are not reported
    // as values read.
    if (!outcome.ok()) return outcome;
    Json::Value bytes(Json::arrayValue);
    for (int i = 0; i < count; ++i) {
        bytes.append(registers[static_cast<std::size_t>(i)]);
        // Labels count from 1 while the index counts from 0: bytes 0x00 and 0x02 give "SR1=0x00
        // SR2=0x02".
        outcome.summary += (i ? " " : "") + std::string("SR") + std::to_string(i + 1) + "=" +
                           Byte(registers[static_cast<std::size_t>(i)]);
    }
    outcome.details["registers"] = bytes;
    if (inv.decode) {
        // Cut to count, since the buffer can be longer than what was asked for and the extra byte
        // must not be decoded.
        std::vector<std::uint8_t> values(registers.begin(), registers.begin() + count);
        outcome.details["decoded"] = StatusDecodeJson(values);
        for (const std::string &line : StatusDecodeLines(values)) outcome.summary += "\n  " + line;
    }
    return outcome;
}

Outcome RunStatusWrite(TargetContext &context, const Invocation &inv) {
    // A copy, because inv is const. Both bytes are filled in even for a count of 1, which is why
    // the summary states the count too.
    unsigned char registers[2] = {inv.registers[0], inv.registers[1]};
    char *message = nullptr;
    context.Stage("status write");
    int result = Cmd_WriteStatus(context.handle, registers, static_cast<int>(inv.count), &message);
    Outcome outcome = Judge(context.address, "status write", result, message);
    outcome.summary = "SR1=" + Byte(registers[0]) + " SR2=" + Byte(registers[1]) + ", count " +
                      std::to_string(inv.count);
    return outcome;
}

Outcome RunPower(TargetContext &context, const Invocation &inv) {
    char *message = nullptr;
    context.Stage("power");
    int result = Cmd_ProgCtrlEn(context.handle, inv.mask, inv.volts, &message);
    Outcome outcome = Judge(context.address, "power", result, message);
    // Large enough for the extremes: 17 characters up to the voltage, 43 for the lowest float with
    // two decimals, 2 for the unit and the ending zero make 63.
    char summary[64];
    std::snprintf(summary, sizeof summary, "mask 0x%x, %.2f V", inv.mask, static_cast<double>(inv.volts));
    outcome.summary = summary;
    return outcome;
}

Outcome RunConfig(TargetContext &context, const Invocation &inv) {
    // The library gets a writable copy, so inv.config_text stays as it was and its size can be
    // reported after the call.
    std::string text = inv.config_text;
    char *message = nullptr;
    context.Stage("config");
    int result = SendConfigJson(context.handle, text.data(), &message);
    // The library passes on the programmer's text but not its status word.
    Outcome outcome = JudgeByText(context, "config", result, message);
    outcome.summary = std::to_string(inv.config_text.size()) + " bytes of JSON sent";
    return outcome;
}

Outcome RunSend(TargetContext &context, const Invocation &inv) {
    char *message = nullptr;
    // Only the file name is shown in the stage, summary and details; the library still gets the
    // path as it was given.
    std::string name = tools::HostPathText(tools::HostPath(inv.path).filename());
    context.Stage("send " + name);
    int result = SendFile(context.handle, inv.path.c_str(), &message);
    Outcome outcome = Judge(context.address, "send", result, message);
    std::error_code error;
    outcome.bytes = std::filesystem::file_size(tools::HostPath(inv.path), error);
    outcome.summary = name + ", " + std::to_string(outcome.bytes) + " bytes";
    outcome.details["file"] = name;
    return outcome;
}

}  // namespace vardex::cli
