/*
 * Turns the command line into one Invocation, or into a printed answer and an exit status. The
 * option tables bind plain flags and paths straight to the Invocation, while numbers, words and
 * region names land as text in RawArguments; the validators judge each text during the parse. Once
 * CLI11 accepts the whole line, Convert makes typed values of the text and applies the rules that
 * involve several options or the command's table entry. Failures travel as exceptions,
 * CLI::ParseError from the parse and UsageError from Convert, and both end as status 2. CLI11
 * keeps references to both structures, so they must live until the parse is over.
 */
#include "arguments.h"

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

#include <CLI/CLI.hpp>

#include "cli/planning/bounded_read.h"
#include "cli/planning/config_text.h"
#include "cli/planning/numbers.h"
#include "cli/planning/write_choices.h"
#include "cli/planning/write_plan.h"
#include "cli/runs/tool_version.h"
#include "cli/runs/usage_error.h"
#include "command_table.h"
#include "docs_path.h"
#include "existing_file_check.h"
#include "help_formatter.h"
#include "production_arguments.h"
#include "targets.h"
#include "vardex.h"
#include "vardex_man_page.h"
#include "version.h"

namespace vardex::cli {

namespace {

// Everything as the user typed it; converted once CLI11 has parsed.
struct RawArguments {
    // Whether these were given is asked of CLI11's count, not of their being empty.
    std::string ip, targets_file;
    // Empty means not given, and Number keeps that apart from a typed 0.
    std::string start, length, total;
    // Only the delay has its default here; the others stay empty when absent and get theirs in
    // Convert, such as 2 for count.
    std::string pin, state, delay = "100", count, b0, b1, mask;
    std::string config;
    std::string verify, progress, layout, format;
    // One entry per name.
    std::vector<std::string> regions;
};

// Thrown by the steps after a successful parse: ReadConfig, ChosenRegions and Convert.
// ParseArguments catches it and reports it under the command's name.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A CLI11 validator answers with an empty string for accepted text and with the complaint
// otherwise. The bound is captured by value, as the validator runs long after this call has
// returned.
CLI::Validator NumberCheck(std::uint64_t max) {
    return CLI::Validator(
        [max](std::string &text) {
            std::string error;
            // Only the error text counts here; the parsed value is dropped, and Number parses the
            // same text again after the parse.
            ParseNumberUpTo(text, max, &error);
            return error;
        },
        "");  // the option's type name says it
}

// A CLI11 check that adds nothing to the type name in --help.
CLI::Validator Quiet(CLI::Validator check) {
    // The validator came in by value, so only this copy loses its description.
    check.description("");
    return check;
}

// An existing file, or "-" for stdin.
CLI::Validator ImageFileCheck() {
    // The dash is let through before the file lookup, which would otherwise search for a file of
    // that name. A real file called - can still be named as ./- since that text differs.
    return CLI::Validator([](std::string &text) { return text == "-" ? std::string() : ExistingHostFile(text); },
                          "");
}

// Accepts fractions too, so 0.5 passes, and 1e9 is the largest value taken.
CLI::Validator SecondsCheck() {
    return CLI::Validator(
        [](std::string &text) -> std::string {
            char *end = nullptr;
            double seconds = std::strtod(text.c_str(), &end);
            // strtod stops at the first character it can't use, so 120s leaves end at the s and is
            // refused. Empty text needs its own test, because there end already points at the
            // terminator. Writing !(seconds >= 0) instead of seconds < 0 also refuses nan, which
            // strtod reads as a number; inf falls to the upper bound.
            if (text.empty() || *end || !(seconds >= 0) || seconds > 1e9) {
                return "'" + text + "' is not a number of seconds (0 or more, e.g. 120)";
            }
            return "";
        },
        "");
}

// Absence survives as nullopt: Convert passes it on for start, length and total, and replaces it
// through value_or for the rest.
std::optional<std::uint64_t> Number(const std::string &text) {
    if (text.empty()) return std::nullopt;
    return ParseNumber(text);  // already checked by NumberCheck
}

// The --verify check and the shell completion share this list, so they offer the same words. It is
// filled before main starts.
const std::vector<std::string> kVerifyKinds = VerifyKindNames();
// Convert compares against these words one by one, and a word it has no branch for falls through
// to auto. A new mode therefore needs a branch there as well.
const std::vector<std::string> kProgressModes = {"auto", "bar", "plain", "none"};

// The shell commands that complete option values: fixed words, and for
// --region the names of the --layout file given earlier on the line.
tools::CompletionValues ValueCompletions() {
    // Gives for instance "echo auto bar plain none". The words go into the shell command unquoted,
    // so they must stay free of spaces and shell characters.
    const auto words = [](const std::vector<std::string> &list) {
        std::string command = "echo";
        for (const std::string &word : list) command += " " + word;
        return command;
    };
    // The loop looks only at words before the cursor, and the last --layout wins. Bash splits at
    // the equals sign, so --layout=chip.layout arrives as three words; when the next word is = the
    // file is the one after it. Then sed drops comments and awk prints the second field, so
    // "0:ffff boot" offers boot. An unreadable file offers nothing.
    const std::string regions =
        "local j layout; for ((j = 1; j < COMP_CWORD; j++)); do"
        " [[ ${COMP_WORDS[j]} == --layout ]] || continue; layout=${COMP_WORDS[j+1]};"
        " [[ $layout == = ]] && layout=${COMP_WORDS[j+2]}; done;"
        " [[ -r $layout ]] && sed -e 's/#.*//' -- \"$layout\" | awk 'NF >= 2 {print $2}'";
    // For --format only the three main words are offered, though AddFormatOption accepts further
    // spellings.
    return {{"--progress", words(kProgressModes)},
            {"--verify", words(kVerifyKinds)},
            {"--format", words({"bin", "ihex", "srec"})},
            {"--region", regions}};
}

// The text breaks off after "See " on purpose: ParseArguments appends the documentation path and
// the end of the sentence.
const char *const kMainFooter = R"(Numbers: decimal, 0x hex, K and M suffixes (4096, 0x1000, 64K, 1M).
Exit status: 0 success, 1 a programmer refused (its status word is shown) or a
verify found a difference, 2 usage error, 3 no connection (or --timeout passed),
130/143 interrupted.

Examples:
  vardex version
  vardex --ip 192.168.0.50 write app.bin --start 0x10000   # compare, program what differs, verify
  vardex write app.hex                          # HEX and S-record go to their own addresses
  vardex --ip 10.0.0.5 read dump.bin            # the whole flash, whatever its size
  vardex --ip 10.0.0.5,10.0.0.6,10.0.0.7 --report runs.jsonl write app.bin
  vardex --targets bench.txt --timeout 120 --progress=plain erase
  vardex demo                                   # everything, against built-in programmers

The programmer address comes from --ip, else $VARDEX_IP, else 127.0.0.1.
See )";

// Four commands bind these options to the same fields of raw. That works because
// require_subcommand(1) lets only one command into a parse. The text in what completes the help
// line, as in "first flash address to program (default 0)".
void AddRegionOptions(CLI::App *command, RawArguments &raw, const char *what) {
    command->add_option("--start", raw.start, std::string("first flash address ") + what + " (default 0)")
        ->check(NumberCheck(kLargestAddress))
        ->type_name("ADDR");
    // This bounds the length alone; whether --start plus --length still fits is tested in Convert,
    // when both are known.
    command->add_option("--length", raw.length, "bytes from --start")
        ->check(NumberCheck(kLargestAddress))
        ->type_name("N");
    command->add_option("--layout", raw.layout, "file of named regions, lines 'START:END NAME' (hex, END inclusive)")
        ->check(ExistingFileCheck())
        ->type_name("FILE");
    // TakeAll gathers repeats, so --region boot --region data gives two entries instead of an
    // error.
    command->add_option("--region", raw.regions, "touch only the region NAME of --layout (repeatable)")
        ->type_name("NAME")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
}

void AddFormatOption(CLI::App *command, RawArguments &raw, const char *what) {
    command->add_option("--format", raw.format, std::string(what) + ": bin, ihex or srec (default: by extension)")
        ->check(Quiet(CLI::IsMember({"bin", "binary", "ihex", "hex", "srec", "s19", "s28", "s37", "mot"},
                                    CLI::ignore_case)))
        ->type_name("FORMAT");
}

void AddWriteCommand(CLI::App &app, RawArguments &raw, Invocation &inv) {
    CLI::App *write = app.add_subcommand("write", "program an image into the flash");
    write->add_option("IMAGE", inv.path, "host file to program (- reads stdin)")
        ->required()
        ->check(ImageFileCheck())
        ->type_name("FILE");
    AddRegionOptions(write, raw, "to program");
    // The bound is one higher than for an address because this is a size: a flash whose last
    // address is kLargestAddress holds kLargestAddress + 1 bytes.
    write->add_option("--total", raw.total, "flash size that the region's layout describes (default 16M)")
        ->check(NumberCheck(kLargestAddress + 1))
        ->type_name("T");
    auto *erase = write->add_flag("--erase", inv.erase, "erase the 4 KiB sectors the image covers first, then program all");
    auto *no_diff = write->add_flag("--no-diff", inv.no_diff,
                                    "program all without reading back first (fastest on a blank chip)");
    // The braces make this a flag with an optional value: --verify alone stores full and
    // --verify=sample stores sample. Being a flag, it doesn't swallow the next word, so in "write
    // --verify app.bin" the file is still IMAGE. Without the flag the text stays empty and Convert
    // chooses full too.
    write->add_flag("--verify{full}", raw.verify,
                    "check afterwards: full (every byte of every sector the image touches, the default), touched "
                    "(every byte of every sector erased or programmed), sample (the programmer's three windows), none")
        ->check(Quiet(CLI::IsMember(kVerifyKinds)))
        ->type_name("=KIND");
    // Names the default aloud. CLI11 applies an exclusion in both directions, so one call per pair
    // is enough; with the erase and no_diff pair below, no two of the three modes can be combined.
    write->add_flag("--auto", inv.auto_write, "the default: erase and program only the 4 KiB sectors that differ")
        ->excludes(erase)
        ->excludes(no_diff);
    erase->excludes(no_diff);
    AddFormatOption(write, raw, "the image's format");
    write->footer(R"(By default the region is read back first; only the 4 KiB sectors that differ
are programmed, only those where a bit must go from 0 to 1 are erased, and
every byte is verified afterwards. A binary image goes to --start (default 0);
HEX and S-record images go to their own addresses. IMAGE - reads stdin.
An image longer than --length asks first (--yes: go ahead).

Examples:
  vardex write app.bin
  vardex write app.bin --start 0x10000 --length 64K
  vardex write app.hex
  vardex write full.bin --layout chip.layout --region boot
  vardex write app.bin --no-diff --verify=sample     # a chip known to be blank)");
}

void AddReadCommand(CLI::App &app, RawArguments &raw, Invocation &inv) {
    CLI::App *read = app.add_subcommand("read", "read the flash into a host file");
    // OUT has no file check, unlike IMAGE, since the file it names need not exist yet.
    read->add_option("OUT", inv.path, "host file to write, - for stdout (with several programmers: OUT.<address>)")
        ->required()
        ->type_name("FILE");
    AddRegionOptions(read, raw, "to read");
    AddFormatOption(read, raw, "OUT's format");
    read->footer("Without --start/--length (or --region) the whole flash is read, whatever its size.\n"
                 "OUT - writes to stdout.\n\nExamples:\n"
                 "  vardex read dump.bin\n  vardex read boot.bin --start 0 --length 64K\n"
                 "  vardex read - --length 4K | xxd\n  vardex read dump.hex");
}

// Takes no Invocation: all that erase accepts is region text, which Convert and ChosenRegions turn
// into values.
void AddEraseCommand(CLI::App &app, RawArguments &raw) {
    CLI::App *erase_command = app.add_subcommand("erase", "erase the whole chip or a 4 KiB aligned range");
    AddRegionOptions(erase_command, raw, "to erase");
    erase_command->footer("Without --start/--length (or --region) the whole chip is erased.\n\nExamples:\n"
                          "  vardex erase\n  vardex erase --start 0x10000 --length 64K\n"
                          "  vardex erase --layout chip.layout --region data");
}

void AddVerifyCommand(CLI::App &app, RawArguments &raw, Invocation &inv) {
    CLI::App *verify = app.add_subcommand("verify", "check the flash against an image");
    verify->add_option("IMAGE", inv.path, "host file the flash should hold (- reads stdin)")
        ->required()
        ->check(ImageFileCheck())
        ->type_name("FILE");
    AddRegionOptions(verify, raw, "the image starts at");
    auto *sample = verify->add_flag("--sample", inv.sample, "let the programmer compare three sample windows instead");
    // Stores nothing, as comparing every byte is what happens anyway; it exists to be written out
    // and to clash with --sample.
    verify->add_flag("--full", "compare every byte (the default)")->excludes(sample);
    AddFormatOption(verify, raw, "the image's format");
    verify->footer(R"(Reads the range back and compares every byte; a difference names the first
differing address and how many bytes differ. --sample sends the image and lets
the programmer compare three windows of the range (start, middle, end).

Examples:
  vardex verify app.bin --start 0x10000
  vardex verify app.hex
  vardex verify app.bin --sample)");
}

void AddFlashCommands(CLI::App &app, RawArguments &raw, Invocation &inv) {
    AddWriteCommand(app, raw, inv);
    AddReadCommand(app, raw, inv);
    AddEraseCommand(app, raw);
    AddVerifyCommand(app, raw, inv);
}

// send and config: a file or a text for the programmer.
void AddFileCommands(CLI::App &app, RawArguments &raw, Invocation &inv) {
    CLI::App *send = app.add_subcommand("send", "store a host file on the programmer");
    // Uses the plain file check, without the exception for - that ImageFileCheck makes: the file's
    // bare name becomes its name on the programmer, and stdin has none.
    send->add_option("FILE", inv.path, "host file; its bare name is its name on the programmer")
        ->required()
        ->check(ExistingFileCheck())
        ->type_name("FILE");
    send->footer("Example:\n  vardex send board.json");

    CLI::App *config = app.add_subcommand("config", "send a JSON configuration object");
    // Has no check during the parse, because an @FILE must be read before its text can be judged;
    // ReadConfig does both.
    config->add_option("TEXT", raw.config, "the JSON text, or @FILE to send a file's text")
        ->required()
        ->type_name("JSON|@FILE");
    config->footer("Examples:\n  vardex config '{\"spi_mhz\":20}'\n  vardex config @board.json");
}

// gpio, gpio-state and reset: the programmer's pins.
void AddPinCommands(CLI::App &app, RawArguments &raw) {
    CLI::App *gpio = app.add_subcommand("gpio", "drive a GPIO pin of the programmer");
    gpio->add_option("PIN", raw.pin, "pin number, 0..255")->required()->check(NumberCheck(255))->type_name("PIN");
    // The check accepts any case but leaves the text as typed, so Convert lowers it before
    // comparing.
    gpio->add_option("STATE", raw.state, "0/1, low/high or off/on")
        ->required()
        ->check(Quiet(CLI::IsMember({"0", "1", "low", "high", "off", "on"}, CLI::ignore_case)))
        ->type_name("STATE");
    gpio->footer("Example:\n  vardex gpio 5 high");

    app.add_subcommand("gpio-state", "show the states of the programmer's GPIO pins")
        ->footer("Example:\n  vardex --json gpio-state");

    CLI::App *reset = app.add_subcommand("reset", "reset the target through the programmer's GPIO pins");
    // The limit of 600000 ms is ten minutes.
    reset->add_option("--delay", raw.delay, "milliseconds between pulling the pins low and high (default 100)")
        ->check(NumberCheck(600000))
        ->type_name("MS");
    reset->footer("Pins 25, 24 and 5 go low, then after MS milliseconds 24 and 5 go high.\n\nExample:\n"
                  "  vardex reset --delay 50");
}

// These are two-level commands: "status" alone is a usage error that MissingCommandText words, and
// CommandName joins the levels into "status read" or "status write". Both levels share raw.count,
// which is sound because only one of the two can be chosen.
void AddStatusCommands(CLI::App &app, RawArguments &raw, Invocation &inv) {
    CLI::App *status = app.add_subcommand("status", "read or write the flash status registers");
    status->require_subcommand(1);
    CLI::App *status_read = status->add_subcommand("read", "read status register bytes");
    status_read->footer("Example:\n  vardex status read 3 --decode");
    status_read->add_flag("--decode", inv.decode, "name the bits (BUSY, WEL, BP0 ...) in the common SPI NOR layout");
    status_read->add_option("COUNT", raw.count, "how many bytes (default 2)")
        ->check(NumberCheck(4096))
        ->type_name("N");
    CLI::App *status_write = status->add_subcommand("write", "write status register bytes");
    status_write->add_option("B0", raw.b0, "status register 1")->required()->check(NumberCheck(255))->type_name("BYTE");
    status_write->add_option("B1", raw.b1, "status register 2")->required()->check(NumberCheck(255))->type_name("BYTE");
    status_write->add_option("--count", raw.count, "how many of B0 B1 apply (default 2)")
        ->check(NumberCheck(4096))
        ->type_name("N");
    status_write->footer("Example:\n  vardex status write 0x00 0x02");
    status->footer("Examples:\n  vardex status read\n  vardex status read 3\n  vardex status write 0x00 0x02");
}

void AddPowerCommand(CLI::App &app, RawArguments &raw, Invocation &inv) {
    CLI::App *power = app.add_subcommand("power", "switch the programmer's control outputs");
    // The bound is the largest 32-bit value, which keeps the narrowing cast in Convert from losing
    // bits.
    power->add_option("MASK", raw.mask, "bit mask of the outputs")
        ->required()
        ->check(NumberCheck(0xffffffff))
        ->type_name("MASK");
    // Skips RawArguments: CLI11 itself converts the text to the type of inv.volts during the
    // parse.
    power->add_option("VOLTS", inv.volts, "value in volts")->required()->type_name("VOLTS");
    power->footer("Example:\n  vardex power 3 3.3");
}

// version and demo: they need no programmer.
void AddHostCommands(CLI::App &app, Invocation &inv) {
    app.add_subcommand("version", "show the tool's version and the library's build date")
        ->footer("Needs no programmer.");
    CLI::App *log = app.add_subcommand("log", "show the library's daily log of this directory in UTF-8, in English too");
    log->add_option("--date", inv.log_date, "the day to show, YYYY-MM-DD (default today)")->type_name("DATE");
    log->add_flag("-f,--follow", inv.follow, "keep showing what is added, into the next day's file, until Ctrl-C");
    log->footer("Reads ./log/vardex_DATE.log, which the library writes in GBK with CR LF line ends in the\n"
                "directory a program using it runs in; the fixed Chinese phrases get their English beside\n"
                "them. Needs no programmer.\n\nExamples:\n  vardex log\n  vardex log --date 2024-05-01\n"
                "  vardex log --follow");
    CLI::App *demo = app.add_subcommand("demo", "run everything against programmers simulated in this process");
    // The address form is tested in Convert, not here.
    demo->add_option("--listen", inv.listen, "first address for the simulated programmers (default 127.0.0.1)")
        ->type_name("ADDR");
    demo->footer("Starts programmers in this process on the first free addresses from 127.0.0.1 up,\n"
                 "makes a 4 MiB image and runs the main path, then prints a report with timings.");
}

void AddDeviceCommands(CLI::App &app, RawArguments &raw, Invocation &inv) {
    AddFileCommands(app, raw, inv);
    AddPinCommands(app, raw);
    AddStatusCommands(app, raw, inv);
    AddPowerCommand(app, raw, inv);
    AddHostCommands(app, inv);
}

// A layout is a few lines.
constexpr std::size_t kLayoutFileMax = 64 * 1024;

// With @board.json the text is read from board.json, up to kConfigTextMax; anything else is the
// JSON itself. Throws UsageError when the file can't be read or the text is refused.
std::string ReadConfig(const std::string &argument) {
    std::string text = argument;
    if (!argument.empty() && argument[0] == '@') {
        std::string error;
        auto file = ReadBoundedFile(argument.substr(1), kConfigTextMax, "the configuration file", &error);
        if (!file) throw UsageError(error);
        text = std::move(*file);
    }
    // Tested after either source, so a file's text is held to the same rules as text typed on the
    // line.
    const std::string problem = ConfigTextProblem(text);
    if (!problem.empty()) throw UsageError(problem);
    return text;
}

// Returns an empty list when neither --region nor --layout was given, and throws when only one of
// them was. Otherwise the layout is read, parsed and searched for the chosen names, and the first
// step that fails supplies the message.
std::vector<NamedRegion> ChosenRegions(const RawArguments &raw) {
    if (raw.regions.empty()) {
        // An empty region list can mean the whole flash. Ignoring a lone --layout would let "erase
        // --layout chip.layout" erase the whole chip.
        if (!raw.layout.empty()) throw UsageError("--layout needs --region NAME to say what to touch");
        return {};
    }
    if (raw.layout.empty()) throw UsageError("--region needs --layout FILE that names the regions");
    std::string error;
    auto text = ReadBoundedFile(raw.layout, kLayoutFileMax, "the layout", &error);
    if (!text) throw UsageError(error);
    auto layout = ParseLayoutText(*text, &error);
    if (!layout) throw UsageError("the layout " + raw.layout + ": " + error);
    auto chosen = SelectRegions(*layout, raw.regions, &error);
    if (!chosen) throw UsageError(error);
    for (const NamedRegion &region : *chosen) {
        // end() is one past the region's last byte, so a region 0:ffff has its end at 0x10000 and
        // is judged by 0xffff. A region may thus reach the largest address itself.
        if (region.range.end() - 1 > kLargestAddress) {
            throw UsageError("region " + region.name + " lies beyond the largest address " + Hex32(kLargestAddress));
        }
    }
    return *chosen;
}

// Called without a filter, get_subcommands lists the commands found on the line, not those
// declared. The result is "write", "status read", or empty when none was recognised. FindCommand
// and the comparisons in Convert rely on this exact spelling with one space.
std::string CommandName(const CLI::App &app) {
    for (const CLI::App *sub : app.get_subcommands()) {
        std::string name = sub->get_name();
        for (const CLI::App *inner : sub->get_subcommands()) name += " " + inner->get_name();
        return name;
    }
    return "";
}

// Needs an app that has finished parsing, since it asks which options and commands were seen. The
// command name is set first so that a UsageError from any later step is reported under it.
void Convert(const CLI::App &app, const RawArguments &raw, Invocation &inv) {
    inv.command = CommandName(app);
    std::string error;
    std::optional<std::string> ip, targets_file;
    // An absent option stays nullopt, which lets ResolveTargets tell it from one that was given.
    if (app.count("--ip")) ip = raw.ip;
    if (app.count("--targets")) targets_file = raw.targets_file;
    const CommandEntry *entry = FindCommand(inv.command);
    // For these two commands addresses are optional and count only when typed, so nothing is
    // resolved by default. targets_given records that they were.
    if ((inv.command == "run" || inv.command == "serial resolve") && (ip || targets_file)) {  // instead of the record's sites
        auto targets = ResolveTargets(ip, targets_file, &error);
        if (!targets) throw UsageError(error);
        inv.targets = *targets;
        inv.targets_given = true;
    }
    if (inv.command == "records export" && !inv.csv && !inv.json) {
        throw UsageError("records export needs --csv or --json");
    }
    // Commands marked local skip this, and so need no programmer address.
    if (entry && !entry->local) {
        auto targets = ResolveTargets(ip, targets_file, &error);
        if (!targets) throw UsageError(error);
        inv.targets = *targets;
        // Judged by the number of addresses after resolving, so a list from --targets is refused
        // like one from --ip.
        if (inv.targets.size() > 1 && !RunsOnManyTargets(inv.command)) {
            throw UsageError(inv.command + " takes one programmer; write, read, erase and verify take several");
        }
    }
    inv.start = Number(raw.start);
    inv.length = Number(raw.length);
    inv.total = Number(raw.total);
    // Must come before the range test: with start 0 and length 0 the sum minus 1 would wrap around
    // to the largest 64-bit value and be blamed on the address limit.
    if (inv.length && *inv.length == 0) throw UsageError("--length 0 names no range");
    // Compares the last byte touched: --start 0x10000 --length 64K ends at 0x1ffff. A value given
    // alone was already bounded by its NumberCheck.
    if (inv.start && inv.length && *inv.start + *inv.length - 1 > kLargestAddress) {
        throw UsageError("--start + --length lies beyond the largest address " + Hex32(kLargestAddress));
    }
    inv.pin = Number(raw.pin).value_or(0);
    std::string state = raw.state;
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // a plain char can hold.
    for (char &c : state) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Anything but the three words for on gives 0. For gpio that can only be 0, low or off, as the
    // parse refused the rest; for other commands the text is empty.
    inv.pin_state = state == "1" || state == "high" || state == "on" ? 1 : 0;
    inv.delay_ms = Number(raw.delay).value_or(100);
    inv.count = Number(raw.count).value_or(2);
    // The casts lose nothing, since NumberCheck(255) has passed both bytes.
    inv.registers = {static_cast<std::uint8_t>(Number(raw.b0).value_or(0)),
                     static_cast<std::uint8_t>(Number(raw.b1).value_or(0))};
    inv.mask = static_cast<std::uint32_t>(Number(raw.mask).value_or(0));
    // Limited to its command, because elsewhere the text is empty and would still be judged as a
    // configuration.
    if (inv.command == "config") inv.config_text = ReadConfig(raw.config);
    inv.format = raw.format;
    inv.verify_kind = VerifyKindNamed(raw.verify).value_or(VerifyKind::kFull);
    // An absent --progress leaves the text empty and ends at auto. --no-progress has no variable
    // of its own, hence the count.
    inv.progress = app.count("--no-progress") || raw.progress == "none" ? ProgressMode::kNone
                   : raw.progress == "bar"                              ? ProgressMode::kBar
                   : raw.progress == "plain"                            ? ProgressMode::kPlain
                                                                        : ProgressMode::kAuto;
    inv.regions = ChosenRegions(raw);
    if (!inv.listen.empty() && !IsDottedQuad(inv.listen)) {
        throw UsageError("--listen " + inv.listen + " is not an IPv4 address (four numbers 0..255, e.g. 127.0.0.5)");
    }
    // Stands after ChosenRegions because it needs the regions that were selected.
    if (!inv.regions.empty() && (inv.start || inv.length)) {
        throw UsageError("--region names the range itself; leave out --start and --length");
    }
}

// CLI11 says "A subcommand is required" whether the command is missing,
// misspelt or incomplete; say which.
std::string MissingCommandText(const CLI::App &app) {
    // Reached when a command was found but its second word wasn't: "vardex status" gives "status
    // needs one of: read, write (vardex status --help)".
    for (const CLI::App *sub : app.get_subcommands()) {
        std::string names;
        // The filter that accepts everything makes CLI11 list the declared subcommands; without
        // one it would list the parsed ones, and here there are none.
        for (const CLI::App *inner : sub->get_subcommands([](const CLI::App *) { return true; })) {
            names += (names.empty() ? "" : ", ") + inner->get_name();
        }
        return sub->get_name() + " needs one of: " + names + " (vardex " + sub->get_name() + " --help)";
    }
    // Words that CLI11 could not place; the first is taken as the misspelt command.
    std::vector<std::string> rest = app.remaining();
    if (!rest.empty()) return "unknown command '" + rest.front() + "' (vardex --help lists the commands)";
    return "no command given (vardex --help lists the commands)";
}

// The status that the main help text promises for a usage error.
constexpr int kUsageExit = 2;

// --json may stand anywhere, and the parse that failed may not have reached it.
bool JsonAsked(int argc, char **argv) {
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        // After a bare -- the words are operands, so a --json there asks for nothing.
        if (argument == "--") break;
        if (argument == "--json") return true;
    }
    return false;
}

// The options before the command.
void AddGlobalOptions(CLI::App &app, RawArguments &raw, Invocation &inv) {
    app.add_option("--ip", raw.ip, "programmer address(es), comma separated (default $VARDEX_IP or 127.0.0.1)")
        ->type_name("ADDR[,ADDR...]");
    app.add_option("--targets", raw.targets_file, "file with one programmer address per line ('#' comments)")
        ->check(ExistingFileCheck())
        ->type_name("FILE");
    app.add_flag("-y,--yes", inv.yes, "answer yes to every question (image larger than region ...)");
    app.add_flag("--json", inv.json, "one JSON object per result on stdout");
    app.add_option("--report", inv.report_path, "append one JSON line per programmer and run to FILE")
        ->type_name("FILE");
    // Only its count is used, by Convert.
    auto *no_progress = app.add_flag("--no-progress", "no progress display (--progress=none)");
    app.add_option("--progress", raw.progress,
                   "auto (a bar on a terminal), bar, plain (a line per 10%, for logs) or none")
        ->check(Quiet(CLI::IsMember(kProgressModes)))
        ->type_name("MODE")
        ->excludes(no_progress);
    app.set_version_flag("-V,--version", std::string("vardex ") + ToolVersion());
    // Hidden: the build writes vardex.1 and the completion script from the same app as --help.
    app.add_flag_callback("--man", [&app] {
           // Runs inside the parse, when the commands and the footer are already in place, so the
           // page shows them. The throw ends the parse before a missing command is complained of
           // and reaches ParseArguments with exit code 0, as --help does.
           std::cout << ManPage(app, ToolVersion());
           throw CLI::Success();
       })
        ->group("");
    app.add_flag_callback("--bash-completion", [&app] {
           std::cout << tools::BashCompletion(app, ValueCompletions());
           throw CLI::Success();
       })
        ->group("");
    app.add_flag("-v,--verbose,--trace", inv.trace, "show the library's debug trace (socket errors ...) on stderr");
    app.add_option("--timeout", inv.timeout_seconds,
                   "give up on a programmer that has not finished after SECONDS, each of its exchanges too (default: no limit)")
        ->check(SecondsCheck())
        ->type_name("SECONDS");
    // Both bounds must have one type for CLI::Range to deduce it, hence 1u and the cast.
    app.add_option("--window", inv.window,
                   "requests kept in flight per transfer, 1..64 (default 1, wait for each reply; more needs a "
                   "programmer that answers frames in order)")
        ->check(Quiet(CLI::Range(1u, static_cast<unsigned>(VARDEX_MAX_TRANSFER_WINDOW))))
        ->type_name("N");
}

// --help says "command", as the documentation does.
void NameCommandsAsDocumented(CLI::App &app) {
    // Must run after the commands are added, as the loops below visit those that exist. The label
    // needs setting only once because the commands share the app's formatter.
    app.get_formatter()->label("SUBCOMMAND", "COMMAND");
    for (CLI::App *command : app.get_subcommands([](CLI::App *) { return true; })) {
        command->group("Commands");
        for (CLI::App *inner : command->get_subcommands([](CLI::App *) { return true; })) inner->group("Commands");
    }
}

// What CLI11 found wrong, said as the tool says its usage errors.
void ReportParseError(const CLI::App &app, const CLI::ParseError &error, bool json) {
    std::string command = CommandName(app);
    // CLI11 raises RequiredError for a missing option or operand as well, such as write without
    // IMAGE, so the start of its message tells a missing command apart. Other errors keep CLI11's
    // text, led by the command if one was recognised, with a pointer to the help.
    std::string text = error.get_name() == "RequiredError" && std::string(error.what()).rfind("A subcommand", 0) == 0
                           ? MissingCommandText(app)
                           : (command.empty() ? "" : command + ": ") + error.what() + HelpPointer(command);
    ReportUsageError(command, text, json);
}

}  // namespace

// Returns the Invocation and leaves *exit_status alone when there is work to do. On nullopt
// everything has been printed and *exit_status holds 0 or 2, which the caller should exit with.
std::optional<Invocation> ParseArguments(int argc, char **argv, int *exit_status) {
    CLI::App app("vardex: program, read and check the SPI flash on network programmers (TCP port 9002)",
                 "vardex");
    app.formatter(std::make_shared<HelpFormatter>());  // before the commands, which take it over
    // Exactly one command, no fewer and no more.
    app.require_subcommand(1);
    // Lets a command hand options it doesn't know to the app, so "vardex write app.bin --json"
    // works like --json placed first. Subcommands inherit the setting when they are created, so it
    // has to precede them.
    app.fallthrough();
    RawArguments raw;
    Invocation inv;
    AddGlobalOptions(app, raw, inv);
    AddFlashCommands(app, raw, inv);
    AddDeviceCommands(app, raw, inv);
    AddProductionCommands(app, inv);
    // after the commands, which would inherit it
    app.footer(std::string(kMainFooter) + CliDocsPath() + " for the whole story.");
    NameCommandsAsDocumented(app);
    try {
        app.parse(argc, argv);
        // Keeps the words as typed, without the program name.
        inv.arguments.assign(argv + 1, argv + argc);
        Convert(app, raw, inv);
    } catch (const CLI::ParseError &e) {
        // Exit code 0 also covers --version, --man and --bash-completion. app.exit prints the help
        // or version text and adds nothing for the last two, whose callbacks have already printed.
        if (e.get_exit_code() == 0) {  // --help
            app.exit(e);
            *exit_status = 0;
            return std::nullopt;
        }
        ReportParseError(app, e, JsonAsked(argc, argv));
        *exit_status = kUsageExit;
        return std::nullopt;
    } catch (const UsageError &e) {
        // The parse itself succeeded here and Convert set inv.command first, so the name is
        // complete.
        ReportUsageError(inv.command, e.what(), JsonAsked(argc, argv));
        *exit_status = kUsageExit;
        return std::nullopt;
    }
    return inv;
}

}  // namespace vardex::cli
