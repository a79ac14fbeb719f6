// vardex-sim: the simulated programmer as a program.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "common/man_page.h"
#include "common/stop_signal.h"
#include "option_values.h"
#include "server.h"

namespace {

// Indexed by command code, so the order here must follow the codes: CMD_ERASE is 1,
// CMD_PROG_CTRL_EN is 13. Slot 0 only fills the gap below the first code.
const char *const kCommandNames[] = {
    nullptr,          "CMD_ERASE",        "CMD_WRITE",       "CMD_READ",        "CMD_VERIFY",
    "CMD_GPIO",       "CMD_CREATE_FILE",  "CMD_WRITE_FILE",  "CMD_READ_FILE",   "CMD_GPIO_STATE",
    "CMD_CONFIG_JSON", "CMD_READ_STATUS", "CMD_WRITE_STATUS", "CMD_PROG_CTRL_EN",
};
// The index of the last name above. A larger value would read past the array; a smaller one would
// list the last names as unknown commands.
constexpr std::uint16_t kLastCommand = 13;

// Known commands are printed even with a count of 0, so the table has the same rows after every
// run; unknown codes get a line only when they were counted.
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

// A check whose range stays out of --help's type column (the description says it).
CLI::Validator Quiet(CLI::Validator check) {
    // Only the text is emptied, the check still runs. check is a copy, so the library's shared
    // validators such as CLI::PositiveNumber keep their own description.
    check.description("");
    return check;
}

// Hidden: the build writes vardex-sim.1 from the same app as --help.
void AddManPageFlag(CLI::App &app) {
    // The callback runs inside app.parse(). CLI::Success leaves it as a ParseError with exit code
    // 0, which main catches, so the page is printed and no server is started. The empty group name
    // is what hides the flag from --help.
    app.add_flag_callback("--man", [&app] {
           vardex::tools::ManPageExtras extras;
           extras.exit_status = {{"0", "stopped by SIGINT or SIGTERM, after printing the frames served"},
                                 {"1", "it could not start: the address is not one to listen on, or the flash (its size, its "
                                  "file) cannot be set up"},
                                 {"2", "the command line is wrong"}};
           extras.see_also = {"vardex(1)"};
           std::cout << vardex::tools::ManPage(app, VARDEX_VERSION, extras);
           throw CLI::Success();
       })
        ->group("");
}

// The options are bound by reference and written during parse, so the variables must outlive it.
// capture_default_str() copies the current value into the help text, so defaults must be set
// before this call. flash_size, status_at and timing stay texts here; main converts them
// afterwards.
void AddOptions(CLI::App &app, vardex::sim::Options &options, std::string &flash_size,
                std::vector<std::string> &status_at, std::string &timing) {
    app.add_option("--listen", options.listen, "IPv4 address to listen on; any of 127.0.0.0/8 serves a test")
        ->capture_default_str()
        ->type_name("ADDR");
    app.add_option("--port", options.port, "TCP port")->capture_default_str()->type_name("PORT");
    app.add_option("--flash-size", flash_size,
                   "flash size in bytes, a multiple of 4096 up to 256M; K and M suffixes, 0x hex")
        ->capture_default_str()
        ->type_name("SIZE");
    app.add_option("--flash-file", options.flash_file,
                   "keep the flash in this file (created full of 0xFF when missing); erase and program "
                   "are answered only after the change reached the file")
        ->type_name("FILE");
    app.add_option("--store", options.store_dir, "keep the programmer's files in this directory (default: memory)")
        ->type_name("DIR");
    app.add_option("--split", options.split,
                   "send every reply in pieces of N bytes, " + std::to_string(vardex::sim::kSplitPauseMs) + " ms apart")
        ->check(Quiet(CLI::PositiveNumber))
        ->type_name("N");
    // Here and for --stall-after, 0 is a real setting and the default of -1 cannot be typed,
    // because the check refuses negative numbers.
    app.add_option("--drop-after", options.drop_after,
                   "close each connection right after answering its K-th frame (0: at once)")
        ->check(Quiet(CLI::NonNegativeNumber))
        ->type_name("K");
    app.add_option("--stall-after", options.stall_after,
                   "answer K frames of each connection, then read the rest and never answer (or carry them out)")
        ->check(Quiet(CLI::NonNegativeNumber))
        ->type_name("K");
    // take_all keeps the values of every occurrence rather than just one of them.
    app.add_option("--status-at", status_at,
                   "K=CODE: answer frame K of each connection with status word CODE instead of carrying it "
                   "out; repeatable")
        ->take_all()
        ->type_name("K=CODE");
    app.add_option("--delay-ms", options.delay_ms, "pause N milliseconds before each reply")
        ->check(Quiet(CLI::NonNegativeNumber))
        ->type_name("N");
    // The limit in the help text comes from the constant the check uses, so the two cannot drift
    // apart. The cast makes it print as 60000, not 60000.000000.
    app.add_option("--latency-ms", options.latency_ms,
                   "model a link with N ms (fractions allowed) of one-way delay: each reply leaves N ms after "
                   "its request arrived, while the frames behind it are read and handled in order; at most " +
                       std::to_string(static_cast<long long>(vardex::sim::kMaxLatencyMs)))
        ->check(Quiet(CLI::Range(0.0, vardex::sim::kMaxLatencyMs)))
        ->type_name("N");
    // Since the check lets through just these two words, main needs only one comparison to turn
    // the text into a flag.
    app.add_option("--timing", timing,
                   "realistic: take datasheet-typical SPI NOR times (page program 0.4 ms per 256 bytes, "
                   "sector erase 45 ms per 4 KiB, chip erase 2.5 ms per KiB)")
        ->check(Quiet(CLI::IsMember({"off", "realistic"})))
        ->capture_default_str()
        ->type_name("off|realistic");
    AddManPageFlag(app);
    app.footer("Frame numbers K count the whole frames received on one connection, from 1; a new connection "
               "starts again at 1. SIGINT or SIGTERM stops the programmer; it then prints the frames it "
               "served for each command and exits 0.");
}

}  // namespace

// Exit status 2 stands for a bad command line, 1 for a server that could not start, and 0 for a
// normal stop, --help or --man.
int main(int argc, char **argv) {
    vardex::sim::Options options;
    std::string flash_size = "16M";
    std::vector<std::string> status_at;
    std::string timing = "off";
    CLI::App app{"vardex-sim: a simulated network SPI flash programmer", "vardex-sim"};
    AddOptions(app, options, flash_size, status_at, timing);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &e) {
        // exit() prints the help or the error message and returns 0 for --help and --man; CLI11's
        // differing codes for the kinds of error all become 2.
        return app.exit(e) == 0 ? 0 : 2;  // one status for every bad command line, as the vardex tool has
    }

    // Checks the notation only. A size such as 5000 passes here and is refused by server.Start(),
    // as it is no multiple of 4096, so that ends with status 1.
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
        // A frame given twice keeps its last code: 3=1 followed by 3=7 answers frame 3 with 7.
        options.status_at[frame] = code;
    }
    options.realistic_timing = timing == "realistic";

    // Must come before the server starts threads: a new thread inherits its creator's signal mask,
    // and one that had SIGINT unblocked could take the signal in place of the wait below.
    vardex::tools::BlockStopSignals();

    // The server works on its own copy of the options. Its constructor reports nothing; options it
    // cannot serve show up as the error of Start().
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
    // stdout is fully buffered when it is a pipe or a file, so without the flush a script waiting
    // for this line would not see it while the server runs.
    std::fflush(stdout);

    vardex::tools::WaitForStopSignal();
    // Joins the connection threads first, so the counts printed next are final.
    server.Stop();
    PrintFramesServed(server.frames_served());
    return 0;
}
