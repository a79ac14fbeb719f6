// vardex-sim: the simulated programmer as a program.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <string>
#include <vector>

#include "option_values.h"
#include "server.h"
#include "stop_signal.h"

namespace {

const char *const kCommandNames[] = {
    nullptr,          "CMD_ERASE",        "CMD_WRITE",       "CMD_READ",        "CMD_VERIFY",
    "CMD_GPIO",       "CMD_CREATE_FILE",  "CMD_WRITE_FILE",  "CMD_READ_FILE",   "CMD_GPIO_STATE",
    "CMD_CONFIG_JSON", "CMD_READ_STATUS", "CMD_WRITE_STATUS", "CMD_PROG_CTRL_EN",
};
constexpr std::uint16_t kLastCommand = 13;

void PrintFramesServed(const std::map<std::uint16_t, std::uint64_t> &served) {
    std::printf("vardex-sim stopped, frames served:\n");
    for (std::uint16_t code = 1; code <= kLastCommand; ++code) {
        const auto it = served.find(code);
        std::printf("  %-17s %llu\n", kCommandNames[code],
                    static_cast<unsigned long long>(it == served.end() ? 0 : it->second));
    }
    for (const auto &[code, count] : served)
        if (code == 0 || code > kLastCommand)
            std::printf("  unknown command %u: %llu\n", code, static_cast<unsigned long long>(count));
    std::fflush(stdout);
}

void AddOptions(CLI::App &app, vardex::sim::Options &options, std::string &flash_size,
                std::vector<std::string> &status_at, std::string &timing) {
    app.add_option("--listen", options.listen, "IPv4 address to listen on; any of 127.0.0.0/8 serves a test")
        ->capture_default_str();
    app.add_option("--port", options.port, "TCP port")->capture_default_str();
    app.add_option("--flash-size", flash_size,
                   "flash size in bytes, a multiple of 4096 up to 256M; K and M suffixes, 0x hex")
        ->capture_default_str();
    app.add_option("--flash-file", options.flash_file,
                   "keep the flash in this file (created full of 0xFF when missing); erase and program "
                   "are answered only after the change reached the file");
    app.add_option("--store", options.store_dir, "keep the programmer's files in this directory (default: memory)");
    app.add_option("--split", options.split,
                   "send every reply in pieces of N bytes, " + std::to_string(vardex::sim::kSplitPauseMs) + " ms apart")
        ->check(CLI::PositiveNumber);
    app.add_option("--drop-after", options.drop_after,
                   "close each connection right after answering its K-th frame (0: at once)")
        ->check(CLI::NonNegativeNumber);
    app.add_option("--stall-after", options.stall_after,
                   "answer K frames of each connection, then read the rest and never answer (or carry them out)")
        ->check(CLI::NonNegativeNumber);
    app.add_option("--status-at", status_at,
                   "K=CODE: answer frame K of each connection with status word CODE instead of carrying it "
                   "out; repeatable")
        ->take_all();
    app.add_option("--delay-ms", options.delay_ms, "pause N milliseconds before each reply")
        ->check(CLI::NonNegativeNumber);
    app.add_option("--latency-ms", options.latency_ms,
                   "model a link with N ms (fractions allowed) of one-way delay: each reply leaves N ms after "
                   "its request arrived, while the frames behind it are read and handled in order")
        ->check(CLI::Range(0.0, vardex::sim::kMaxLatencyMs));
    app.add_option("--timing", timing,
                   "realistic: take datasheet-typical SPI NOR times (page program 0.4 ms per 256 bytes, "
                   "sector erase 45 ms per 4 KiB, chip erase 2.5 ms per KiB)")
        ->check(CLI::IsMember({"off", "realistic"}))
        ->capture_default_str();
    app.footer("Frame numbers K count the whole frames received on one connection, from 1; a new connection "
               "starts again at 1. SIGINT or SIGTERM stops the programmer; it then prints the frames it "
               "served for each command and exits 0.");
}

}  // namespace

int main(int argc, char **argv) {
    vardex::sim::Options options;
    std::string flash_size = "16M";
    std::vector<std::string> status_at;
    std::string timing = "off";
    CLI::App app{"vardex-sim: a simulated network SPI flash programmer"};
    AddOptions(app, options, flash_size, status_at, timing);
    CLI11_PARSE(app, argc, argv);

    if (!vardex::sim::ParseSize(flash_size, &options.flash_size)) {
        std::fprintf(stderr, "vardex-sim: --flash-size %s is not a size\n", flash_size.c_str());
        return 2;
    }
    for (const std::string &entry : status_at) {
        long long frame = 0;
        std::uint16_t code = 0;
        if (!vardex::sim::ParseStatusAt(entry, &frame, &code)) {
            std::fprintf(stderr, "vardex-sim: --status-at %s is not K=CODE\n", entry.c_str());
            return 2;
        }
        options.status_at[frame] = code;
    }
    options.realistic_timing = timing == "realistic";

    vardex::sim::BlockStopSignals();

    vardex::sim::Server server(options);
    std::string error;
    if (!server.Start(&error)) {
        std::fprintf(stderr, "vardex-sim: %s\n", error.c_str());
        return 1;
    }
    std::printf("vardex-sim listening on %s:%u, flash %llu bytes %s, files %s\n", server.address().c_str(),
                server.port(), static_cast<unsigned long long>(options.flash_size),
                options.flash_file.empty() ? "in memory" : ("in " + options.flash_file).c_str(),
                options.store_dir.empty() ? "in memory" : ("in " + options.store_dir).c_str());
    std::fflush(stdout);

    vardex::sim::WaitForStopSignal();
    server.Stop();
    PrintFramesServed(server.frames_served());
    return 0;
}
