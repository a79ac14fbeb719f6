// One run of the tool as the command line asked for it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vardex::cli {

struct Invocation {
    // ---- global options
    std::vector<std::string> targets;
    bool yes = false;
    bool json = false;
    bool no_progress = false;
    bool trace = false;          // show the library's debug trace on stderr
    std::string report_path;     // empty: no report
    double timeout_seconds = 0;  // per programmer; 0: no limit

    // ---- the command: "write", "read", "erase", "verify", "send", "config",
    // "gpio", "gpio-state", "reset", "status read", "status write", "power",
    // "version", "demo"
    std::string command;
    std::string path;  // IMAGE, OUT or FILE
    std::optional<std::uint64_t> start, length, total;
    bool erase = false;
    bool verify = false;
    bool auto_write = false;
    bool full = false;
    std::string config_text;  // the JSON text (read from the file for @FILE)
    std::uint64_t pin = 0;
    int pin_state = 0;
    std::uint64_t delay_ms = 100;
    std::uint64_t count = 2;
    std::array<std::uint8_t, 2> registers{};
    std::uint32_t mask = 0;
    float volts = 0;
};

// The commands that run on several programmers at once.
bool RunsOnManyTargets(const std::string &command);

}  // namespace vardex::cli
