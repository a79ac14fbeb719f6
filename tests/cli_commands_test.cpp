// The vardex tool as a child process against a simulated programmer in this
// process: every command's happy path with its --json answer parsed back, one
// refusal each, the exit statuses, the questions and an unresponsive box.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <functional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli_harness.h"
#include "common/sha256.h"
#include "support/sim_fixture.h"

namespace vardex::test {
namespace {

using ::testing::HasSubstr;

constexpr std::uint64_t kFlashSize = 1u << 20;

// Shared by the fixture and the unresponsive-programmer tests, which add their stall or drop
// setting to it.
sim::Options SmallFlash() {
    sim::Options options;
    options.flash_size = kFlashSize;
    return options;
}

// Each test gets its own simulator and scratch directory. The tool runs as a child and reaches the
// simulator over TCP, while Flash and Program go straight to the device model; FramesServed
// therefore tells what the tool itself sent.
class CliCommands : public ::testing::Test {
public:  // the step table below reaches in
    void SetUp() override { sim_ = StartSim(SmallFlash()); }

    // The address goes in front, so args may begin with further global options before the command:
    // {"--json", "erase"} runs as --ip ADDRESS --json erase.
    ToolRun Tool(std::vector<std::string> args, int timeout_ms = 60000) {
        args.insert(args.begin(), {"--ip", sim_->address()});
        return RunTool(dir_.path(), args, timeout_ms);
    }
    // Copies the bytes while WithModel runs, so the result does not change with later commands.
    // The range is not checked: start + length must stay within kFlashSize.
    std::vector<std::uint8_t> Flash(std::uint64_t start, std::uint64_t length) {
        return sim_->WithModel([&](sim::DeviceModel &m) {
            const std::uint8_t *data = m.flash().data() + start;
            return std::vector<std::uint8_t>(data, data + length);
        });
    }
    // Erases the whole chip first, so everything outside `bytes` reads 0xFF afterwards and a
    // second call drops what the first one stored.
    void Program(std::uint64_t start, const std::vector<std::uint8_t> &bytes) {
        sim_->WithModel([&](sim::DeviceModel &m) {
            std::string error;
            m.flash().Erase(0, kFlashSize, &error);
            m.flash().Program(start, bytes.data(), bytes.size(), &error);
        });
    }
    // Sums over all commands, so 0 shows that no request of any kind was served, not merely that
    // the flash was left alone.
    std::uint64_t FramesServed() {
        std::uint64_t total = 0;
        for (const auto &[command, count] : sim_->frames_served()) total += count;
        return total;
    }

    TempDirectory dir_;
    std::unique_ptr<sim::Server> sim_;
};

// One step of a session: the arguments after --json, and what must hold
// afterwards, given the parsed result line.
struct Step {
    const char *name;
    std::vector<std::string> args;
    // May be null when the exit status and the common result fields say enough, as for the two
    // verify steps.
    std::function<void(const Json::Value &, CliCommands &)> check;
};

// The steps share one simulator and run in table order, each building on the state left before it:
// "status read" expects the registers just written, "gpio-state" and "reset" expect GPIO5 still
// high, and the last erase needs the image at 0x2000. Moving or removing a step can break later
// ones.
TEST_F(CliCommands, EveryCommandInOneSession) {
    // 10000 bytes is deliberately no multiple of 4096: the region step at 0x2000 needs three
    // sectors, 12K, and its image ends inside the last one.
    const std::vector<std::uint8_t> image = PatternBytes(10000, 3);
    WriteBytes(dir_ / "img.bin", image);
    WriteBytes(dir_ / "cfg.bin", PatternBytes(100, 4));
    auto model = [](CliCommands &t, auto f) { return t.sim_->WithModel(f); };
    const Step steps[] = {
        {"status write", {"status", "write", "0x1c", "2"},
         [&](const Json::Value &, CliCommands &t) {
             EXPECT_EQ(model(t, [](sim::DeviceModel &m) { return m.status_registers()[0]; }), 0x1c);
             EXPECT_EQ(model(t, [](sim::DeviceModel &m) { return m.status_registers()[1]; }), 0x02);
         }},
        {"status read", {"status", "read", "3"},
         [](const Json::Value &r, CliCommands &) {
             // An ASSERT here leaves only this lambda. It guards the indexing below, but the loop
             // still goes on to the next step.
             ASSERT_EQ(r["registers"].size(), 3u);
             EXPECT_EQ(r["registers"][0], 0x1c);
             EXPECT_EQ(r["registers"][1], 2);
             // Only two registers were written above, so the third still has its initial 0.
             EXPECT_EQ(r["registers"][2], 0);
         }},
        {"status read, bits named", {"status", "read", "--decode"},
         [](const Json::Value &r, CliCommands &) {
             EXPECT_EQ(r["decoded"]["SR1"]["value"], 0x1c);  // BP0..BP2 set
             EXPECT_TRUE(r["decoded"]["SR1"]["BP2"].asBool());
             EXPECT_FALSE(r["decoded"]["SR1"]["BUSY"].asBool());
             EXPECT_TRUE(r["decoded"]["SR2"]["QE"].asBool());
             EXPECT_FALSE(r["decoded"]["layout"].asString().empty());
         }},
        {"gpio", {"gpio", "5", "high"},
         [&](const Json::Value &, CliCommands &t) {
             EXPECT_TRUE(model(t, [](sim::DeviceModel &m) { return m.gpio(5); }));
         }},
        {"gpio-state", {"gpio-state"},
         [](const Json::Value &r, CliCommands &) {
             EXPECT_EQ(r["states"]["GPIO5"], 1);
             // GPIO24 is low here and high after the reset step, so that step's check sees a real
             // change.
             EXPECT_EQ(r["states"]["GPIO24"], 0);
         }},
        {"reset", {"reset", "--delay", "1"},
         [&](const Json::Value &, CliCommands &t) {
             EXPECT_TRUE(model(t, [](sim::DeviceModel &m) { return m.gpio(24) && m.gpio(5) && !m.gpio(25); }));
         }},
        {"power", {"power", "3", "3.3"},
         [&](const Json::Value &, CliCommands &t) {
             EXPECT_EQ(model(t, [](sim::DeviceModel &m) { return m.control_outputs().mask; }), 3u);
         }},
        {"config", {"config", R"({"spi_mhz":20})"},
         [&](const Json::Value &, CliCommands &t) {
             EXPECT_EQ(model(t, [](sim::DeviceModel &m) { return m.config()["spi_mhz"]; }), 20);
         }},
        {"send", {"send", "cfg.bin"},
         [&](const Json::Value &, CliCommands &t) {
             EXPECT_TRUE(model(t, [](sim::DeviceModel &m) { return m.files().Find("cfg.bin") != nullptr; }));
         }},
        {"write whole image", {"write", "img.bin"},
         [&](const Json::Value &, CliCommands &t) { EXPECT_EQ(t.Flash(0, image.size()), image); }},
        {"erase chip", {"--yes", "erase"},
         [&](const Json::Value &, CliCommands &t) {
             // Erased flash reads 0xFF. This also clears the image from address 0, so the region
             // step below starts from an empty chip.
             EXPECT_EQ(t.Flash(0, image.size()), std::vector<std::uint8_t>(image.size(), 0xFF));
         }},
        {"write region, erase, verify", {"write", "img.bin", "--start", "0x2000", "--length", "12K", "--erase", "--verify"},
         [&](const Json::Value &r, CliCommands &t) {
             EXPECT_EQ(t.Flash(0x2000, image.size()), image);
             EXPECT_TRUE(r["verified"].asBool());
             EXPECT_TRUE(r["erased"].asBool());
         }},
        {"verify", {"verify", "img.bin", "--start", "8K"}, nullptr},
        {"verify every byte", {"verify", "img.bin", "--start", "8K", "--full"}, nullptr},
        {"read region", {"read", "out.bin", "--start", "0x2000", "--length", "10000"},
         [&](const Json::Value &r, CliCommands &t) {
             // Length 10000 is the image's own size, so the file must equal the image exactly,
             // without the 0xFF bytes that fill the rest of the 12K region.
             EXPECT_EQ(ReadBytes(t.dir_ / "out.bin"), image);
             EXPECT_EQ(r["sha256"], tools::Sha256Hex(image.data(), image.size()));
         }},
        {"read whole flash", {"read", "all.bin"},
         [&](const Json::Value &, CliCommands &t) { EXPECT_EQ(ReadBytes(t.dir_ / "all.bin").size(), kFlashSize); }},
        {"erase range", {"erase", "--start", "0x2000", "--length", "4K"},
         [&](const Json::Value &, CliCommands &t) {
             EXPECT_EQ(t.Flash(0x2000, 0x1000), std::vector<std::uint8_t>(0x1000, 0xFF));
             // The erase covers 0x2000-0x2fff only. Flash address 0x3000 holds image offset
             // 0x1000, so the 100 bytes from there, up to offset 0x1064, must have survived.
             EXPECT_EQ(t.Flash(0x3000, 100), std::vector<std::uint8_t>(image.begin() + 0x1000, image.begin() + 0x1064));
         }},
    };
    for (const Step &step : steps) {
        std::vector<std::string> args{"--json"};
        args.insert(args.end(), step.args.begin(), step.args.end());
        ToolRun run = Tool(args);
        // ASSERT ends the test at the first step that fails, since later steps would then fail for
        // want of its state.
        ASSERT_EQ(run.status, 0) << step.name << "\n" << run.out << run.err;
        EXPECT_EQ(run.err, "") << step.name;  // no progress and no trace off a terminal
        auto lines = run.JsonLines();
        ASSERT_EQ(lines.size(), 1u) << step.name << ": " << run.out;
        EXPECT_EQ(lines[0]["result"], "ok") << step.name;
        EXPECT_EQ(lines[0]["status"], 0) << step.name;
        EXPECT_EQ(lines[0]["target"], sim_->address()) << step.name;
        if (step.check) step.check(lines[0], *this);
    }
}

TEST_F(CliCommands, RefusalsShowTheStatusWord) {
    WriteBytes(dir_ / "img.bin", PatternBytes(8192, 5));
    WriteBytes(dir_ / "two..dots.bin", PatternBytes(100, 5));
    // The flash gets seed 6 and img.bin has seed 5, so the sampled verify finds a mismatch.
    Program(0, PatternBytes(8192, 6));
    struct Case {
        const char *name;
        std::vector<std::string> args;
        // The programmer's status word as the JSON line gives it. It is separate from the tool's
        // exit status, which is 1 for every refusal here.
        int status;
        const char *text;
    } cases[] = {
        {"unaligned erase", {"erase", "--start", "1", "--length", "4K"}, 2, "aligned"},
        {"register count", {"status", "read", "9"}, 2, "outside 1..3"},
        {"registers to write", {"status", "write", "1", "2", "--count", "3"}, 2, ""},
        {"file name", {"send", "two..dots.bin"}, 2, ""},
        {"voltage", {"power", "1", "9"}, 2, "5.0"},
        {"pin", {"gpio", "40", "1"}, 2, "0..31"},
        {"different flash, the programmer's check", {"verify", "img.bin", "--sample"}, 4, "0x0000"},
        {"read past the flash", {"read", "x.bin", "--start", "0xff000", "--length", "64K"}, 2, ""},
        {"write past the flash", {"write", "img.bin", "--start", "0xff000"}, 2, ""},
    };
    // The last two cases cross the end of the 1 MiB flash at 0x100000: 0xff000 plus 64K ends at
    // 0x10f000, and 0xff000 plus the 8192-byte image ends at 0x101000. Both starts are inside the
    // flash, so only the end is out of range.
    for (const Case &c : cases) {
        std::vector<std::string> args{"--json"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        ToolRun run = Tool(args);
        EXPECT_EQ(run.status, 1) << c.name << "\n" << run.out << run.err;
        auto lines = run.JsonLines();
        ASSERT_EQ(lines.size(), 1u) << c.name << ": " << run.out;
        EXPECT_EQ(lines[0]["result"], "refused") << c.name;
        EXPECT_EQ(lines[0]["status"], c.status) << c.name;
        EXPECT_THAT(lines[0]["message"].asString(), HasSubstr(c.text)) << c.name;
    }
    // The refused read must leave neither the output file nor its .part file, which a user could
    // take for a finished read.
    EXPECT_FALSE(std::filesystem::exists(dir_ / "x.bin"));
    EXPECT_FALSE(std::filesystem::exists(dir_ / "x.bin.part"));

    // The human line names the status word and carries the programmer's text.
    ToolRun human = Tool({"verify", "img.bin", "--sample"});
    EXPECT_EQ(human.status, 1);
    EXPECT_THAT(human.out, HasSubstr(": verify refused (status 4, verify mismatch)"));
    EXPECT_THAT(human.out, HasSubstr("programmer: \""));
}

TEST_F(CliCommands, ExitStatuses) {
    WriteBytes(dir_ / "img.bin", PatternBytes(4096, 1));
    WriteBytes(dir_ / "empty.bin", {});
    // No simulator listens at this address, so the connect itself fails: exit status 3, where a
    // bad argument gives 2.
    const std::string nobody = UnusedLoopbackAddress();
    struct Case {
        const char *name;
        std::vector<std::string> args;
        int status;
        const char *text;  // in stdout or stderr
    } cases[] = {
        {"help", {"--help"}, 0, "Examples:"},
        {"command help", {"write", "--help"}, 0, "--no-diff"},
        {"optional value in help", {"write", "--help"}, 0, "--verify[=KIND]   "},
        {"optional value in the man page", {"--man"}, 0, "\\fB\\-\\-verify\\fR[=\\fIKIND\\fR]\n"},
        {"version option", {"--version"}, 0, "vardex 1."},
        {"short version option", {"-V"}, 0, "vardex 1."},
        {"man page", {"--man"}, 0, ".SH COMMANDS"},
        {"no command", {}, 2, "no command given"},
        {"unknown command", {"frobnicate"}, 2, "unknown command 'frobnicate'"},
        {"incomplete command", {"status"}, 2, "status needs one of: read, write"},
        {"bad time limit", {"--timeout", "-1", "status", "read"}, 2, "not a number of seconds"},
        {"missing image", {"write", "missing.bin"}, 2, "missing.bin"},
        {"empty image", {"write", "empty.bin"}, 2, "empty"},
        {"bad number", {"erase", "--start", "0", "--length", "12Q"}, 2, "not a number"},
        {"bad address", {"--ip", "10.0.0.256", "status", "read"}, 2, "not an IPv4 address"},
        {"one programmer only", {"--ip", "127.0.0.1,127.0.0.2", "gpio", "5", "1"}, 2, "takes one programmer"},
        {"not JSON", {"config", "{spi"}, 2, "not a JSON object"},
        {"config from a directory", {"config", "@."}, 2, "cannot read the configuration file"},
        {"start without length", {"erase", "--start", "0x1000"}, 2, "--start needs --length"},
        {"auto and erase", {"write", "img.bin", "--auto", "--erase"}, 2, "excludes"},
        {"nothing answers", {"--ip", nobody, "status", "read"}, 3,
         "is the programmer on"},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args = c.args;
        // A case that brings its own --ip keeps it. The others get the simulator's address, so a
        // request sent by mistake would show in FramesServed below.
        if (std::find(args.begin(), args.end(), "--ip") == args.end()) {
            args.insert(args.begin(), {"--ip", sim_->address()});
        }
        ToolRun run = RunTool(dir_.path(), args);
        EXPECT_EQ(run.status, c.status) << c.name << "\n" << run.out << run.err;
        EXPECT_THAT(run.out + run.err, HasSubstr(c.text)) << c.name;
    }
    EXPECT_EQ(FramesServed(), 0u);  // none of them reached the programmer
    // The table searches stdout and stderr together. This second run pins the message to stdout
    // and checks that it names the address with the default port.
    ToolRun refused = RunTool(dir_.path(), {"--ip", nobody, "status", "read"});
    EXPECT_THAT(refused.out, HasSubstr("nothing answers at " + nobody + ":9002"));
}

// Every case runs twice, plain and with --json. Both must give exit status 2 and one line on
// stderr that names the missing or wrong argument and the help of that very command; --json adds a
// result object on stdout.
TEST_F(CliCommands, UsageErrorsSayWhatIsMissingOnOneLine) {
    std::filesystem::create_directory(dir_ / "adir");
    struct Case {
        const char *name;
        std::vector<std::string> args;
        const char *text;  // in the one line on stderr
        const char *help;  // the --help it points to
    } cases[] = {
        {"write without image", {"write"}, "IMAGE", "vardex write --help"},
        {"read without file", {"read"}, "OUT", "vardex read --help"},
        {"verify without image", {"verify"}, "IMAGE", "vardex verify --help"},
        {"send without file", {"send"}, "FILE", "vardex send --help"},
        {"config without text", {"config"}, "TEXT", "vardex config --help"},
        {"gpio without state", {"gpio", "5"}, "STATE", "vardex gpio --help"},
        {"power without volts", {"power", "3"}, "VOLTS", "vardex power --help"},
        {"status write without B1", {"status", "write", "1"}, "B1", "vardex status write --help"},
        {"unknown option", {"erase", "--frobnicate"}, "--frobnicate", "vardex erase --help"},
        {"read into a directory", {"read", "adir"}, "adir is a directory", "vardex read --help"},
        {"read to stdout from two", {"--ip", "127.0.0.1,127.0.0.2", "read", "-"}, "one programmer", "vardex read --help"},
    };
    for (const Case &c : cases) {
        for (bool json : {false, true}) {
            std::vector<std::string> args = c.args;
            if (json) args.insert(args.begin(), "--json");
            bool own_address = std::find(args.begin(), args.end(), "--ip") != args.end();
            // Tool would put a second --ip in front of a case's own, so those cases call RunTool
            // directly.
            ToolRun run = own_address ? RunTool(dir_.path(), args, 20000) : Tool(args, 20000);
            EXPECT_EQ(run.status, 2) << c.name << "\n" << run.out << run.err;
            // Exactly one newline means one complete line: neither a usage listing nor a trace may
            // come with the message.
            EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << c.name << ": " << run.err;
            EXPECT_THAT(run.err, HasSubstr(c.text)) << c.name;
            EXPECT_THAT(run.err, HasSubstr(c.help)) << c.name;
            // Without --json stdout stays empty on a usage error, so a script that pipes it does
            // not take the message for data.
            if (!json) {
                EXPECT_EQ(run.out, "") << c.name;
                continue;
            }
            auto lines = run.JsonLines();
            ASSERT_EQ(lines.size(), 1u) << c.name << ": " << run.out;
            EXPECT_EQ(lines[0]["result"], "usage error") << c.name;
            EXPECT_THAT(lines[0]["message"].asString(), HasSubstr(c.text)) << c.name;
        }
    }
    EXPECT_TRUE(std::filesystem::is_directory(dir_ / "adir"));
    EXPECT_EQ(FramesServed(), 0u);
}

// Erasing every chip of a run needs a yes: --yes, or one typed on a
// terminal (the tests have none), with one programmer or many.
TEST_F(CliCommands, WholeChipEraseNeedsAYes) {
    Program(0, PatternBytes(4096, 3));
    WriteBytes(dir_ / "targets.txt", {});
    // The list of programmers is another way into the same command and must ask for the yes as
    // well.
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"erase"}, {"--targets", dir_ / "targets.txt", "erase"}}) {
        ToolRun run = Tool(args);
        EXPECT_EQ(run.status, 2) << run.out << run.err;
        EXPECT_THAT(run.out, HasSubstr("erasing the whole flash needs --yes"));
    }
    EXPECT_EQ(FramesServed(), 0u);
    // Read from the model rather than with the tool, so the check adds no frames and does not
    // depend on the read command.
    EXPECT_EQ(Flash(0, 4096), PatternBytes(4096, 3));
    ToolRun yes = Tool({"--yes", "erase"});
    EXPECT_EQ(yes.status, 0) << yes.out << yes.err;
    EXPECT_EQ(Flash(0, 4096), std::vector<std::uint8_t>(4096, 0xFF));
}

// The result line and the report say what the command did: read the bytes
// it read from the flash (not its HEX file's size), verify what it compared
// with what.
TEST_F(CliCommands, ReadAndVerifyReportWhatTheyCovered) {
    const std::vector<std::uint8_t> image = PatternBytes(8192, 9);
    Program(0x1000, image);
    WriteBytes(dir_ / "img.bin", image);
    // This run and the verify below name the same report file. The second must append to it, which
    // gives two entries in the order of the runs.
    ToolRun read = Tool({"--json", "--report", "runs.jsonl", "read", "out.hex", "--format", "ihex", "--start", "0x1000",
                         "--length", "8K"});
    ASSERT_EQ(read.status, 0) << read.out << read.err;
    ToolRun verify = Tool({"--json", "--report", "runs.jsonl", "verify", "img.bin", "--start", "0x1000"});
    ASSERT_EQ(verify.status, 0) << verify.out << verify.err;
    auto read_lines = read.JsonLines(), verify_lines = verify.JsonLines();
    ASSERT_EQ(read_lines.size(), 1u);
    ASSERT_EQ(verify_lines.size(), 1u);
    EXPECT_EQ(read_lines[0]["length"].asUInt64(), 8192u);
    // HEX text spends two digits on each data byte, at least 16384 characters for 8192 bytes, so
    // the two sizes cannot be mistaken for each other.
    EXPECT_GT(read_lines[0]["file_size"].asUInt64(), 8192u);  // HEX text is longer
    const Json::Value &v = verify_lines[0];
    EXPECT_EQ(v["start"].asUInt64(), 0x1000u);
    EXPECT_EQ(v["length"].asUInt64(), 8192u);
    EXPECT_EQ(v["file"], "img.bin");
    EXPECT_EQ(v["sha256"], tools::Sha256Hex(image.data(), image.size()));
    auto report = ReadJsonLines(dir_ / "runs.jsonl");
    ASSERT_EQ(report.size(), 2u);
    EXPECT_EQ(report[0]["image_size"].asUInt64(), 8192u);
    // The report and the JSON line must give the same hash, so either can be traced to the image
    // that was compared.
    EXPECT_EQ(report[1]["image_sha256"], v["sha256"]);
}

TEST_F(CliCommands, ConfigFromAnEndlessFileStopsPastTheLimit) {
    // /dev/zero never reaches an end, so the tool has to stop by counting what it reads. Reading
    // the whole file before checking its length would run into the 20 s limit.
    ToolRun run = Tool({"config", "@/dev/zero"}, 20000);
    EXPECT_EQ(run.status, 2) << run.out << run.err;
    EXPECT_THAT(run.err, HasSubstr("longer than 4084 bytes"));
    EXPECT_EQ(FramesServed(), 0u);
}

TEST_F(CliCommands, ReadIntoAnExistingNodeWritesItInPlace) {
    const std::vector<std::uint8_t> old = PatternBytes(8192, 21);
    Program(0, old);
    // A FIFO: renaming OUT.part over it would replace it with a regular file.
    std::string fifo = dir_ / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The read end is opened first, without waiting for a writer; otherwise the tool's open for
    // writing would block with nobody at the other end. Nothing drains the pipe while the tool
    // runs, so the 8K must fit the pipe's buffer.
    int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    ToolRun run = Tool({"read", "pipe", "--start", "0", "--length", "8K"});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    // Twice the expected size, so surplus bytes would be read too and make the comparison fail.
    std::vector<std::uint8_t> got(16384);
    ssize_t n = ::read(reader, got.data(), got.size());
    ::close(reader);
    // A failed read returns -1 and becomes an empty vector, which the comparison reports, instead
    // of a huge size.
    got.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    EXPECT_EQ(got, old);
    EXPECT_TRUE(std::filesystem::is_fifo(fifo));
    EXPECT_FALSE(std::filesystem::exists(fifo + ".part"));

    ToolRun null_device = Tool({"read", "/dev/null", "--start", "0", "--length", "4K"});
    EXPECT_EQ(null_device.status, 0) << null_device.out << null_device.err;
    // The device node must still be there: replacing it with a regular file would harm the whole
    // system when the test runs with enough rights.
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));
    ToolRun full_device = Tool({"read", "/dev/full", "--start", "0", "--length", "4K"});
    EXPECT_EQ(full_device.status, 1) << full_device.out << full_device.err;  // no space: a failure, never "ok"
    EXPECT_THAT(full_device.out, HasSubstr("cannot write /dev/full"));
}

// The image has 8192 bytes and the region only 4096. Without a yes nothing is sent; with --yes the
// whole image is programmed, past the region's end, which is why the last check covers all 8192
// bytes.
TEST_F(CliCommands, LargerImageIsProgrammedOnlyWhenConfirmed) {
    const std::vector<std::uint8_t> image = PatternBytes(8192, 8);
    WriteBytes(dir_ / "big.bin", image);
    ToolRun refused = Tool({"write", "big.bin", "--start", "0", "--length", "4K"});
    EXPECT_EQ(refused.status, 2) << refused.out << refused.err;
    EXPECT_THAT(refused.out, HasSubstr("write cancelled"));
    EXPECT_THAT(refused.out, HasSubstr("--yes"));
    EXPECT_EQ(FramesServed(), 0u);

    ToolRun confirmed = Tool({"--yes", "write", "big.bin", "--start", "0", "--length", "4K", "--verify"});
    EXPECT_EQ(confirmed.status, 0) << confirmed.out << confirmed.err;
    EXPECT_EQ(Flash(0, image.size()), image);
}

TEST_F(CliCommands, EraseBeyondTheImageIsConfirmed) {
    const std::vector<std::uint8_t> old = PatternBytes(0x2000, 9);
    Program(0, old);
    // 5000 bytes reach into the second 4 KiB sector, so erasing for them clears 0x0000-0x1fff and
    // would lose the 3192 old bytes at 5000-8191. The tool asks before that.
    WriteBytes(dir_ / "img.bin", std::vector<std::uint8_t>(5000, 0x00));

    ToolRun refused = Tool({"write", "img.bin", "--start", "0", "--erase"});
    EXPECT_EQ(refused.status, 2) << refused.out << refused.err;
    EXPECT_THAT(refused.out, HasSubstr("not erased"));
    EXPECT_EQ(Flash(0, old.size()), old);  // nothing touched

    ToolRun confirmed = Tool({"--yes", "write", "img.bin", "--start", "0", "--erase"});
    EXPECT_EQ(confirmed.status, 0) << confirmed.out << confirmed.err;
    // The confirmed run did erase up to the sector's end: the old tail is gone and was not written
    // back.
    EXPECT_EQ(Flash(5000, 0x2000 - 5000), std::vector<std::uint8_t>(0x2000 - 5000, 0xFF));
}

TEST(CliUnresponsive, StalledProgrammerIsAbandonedAfterTheTimeout) {
    sim::Options options = SmallFlash();
    // The simulator accepts the connection but answers no request, so the tool can end only by its
    // own --timeout.
    options.stall_after = 0;
    auto sim = StartSim(options);
    TempDirectory dir;
    std::filesystem::create_directory(dir / "tmp");
    ScopedEnvironment tmpdir("TMPDIR", dir / "tmp");  // where the tool makes its private directory
    auto started = std::chrono::steady_clock::now();
    ToolRun run = RunTool(dir.path(), {"--ip", sim->address(), "--timeout", "1", "--json", "status", "read"}, 30000);
    // 15 s leaves room for a slow machine over the 1 s limit, yet is half the 30 s given to
    // RunTool, so passing shows that the tool gave up by itself.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(15));
    EXPECT_EQ(run.status, 3) << run.out << run.err;
    auto lines = run.JsonLines();
    ASSERT_EQ(lines.size(), 1u) << run.out;
    EXPECT_EQ(lines[0]["result"], "timed out");
    // No reply came, so there is no status word to show: null, not 0, which would read as success.
    EXPECT_TRUE(lines[0]["status"].isNull());
    EXPECT_TRUE(std::filesystem::is_empty(dir / "tmp"));  // ending early still cleans up
}

TEST(CliUnresponsive, InterruptEndsTheRunAndCleansUp) {
    sim::Options options = SmallFlash();
    options.stall_after = 0;
    auto sim = StartSim(options);
    TempDirectory dir;
    std::filesystem::create_directory(dir / "tmp");
    ScopedEnvironment tmpdir("TMPDIR", dir / "tmp");
    // Started directly because RunTool returns only when the tool has ended, and this test has to
    // interrupt it while it waits.
    ChildProcess tool({VARDEX_CLI_BINARY, "--ip", sim->address(), "status", "read"}, ToolOptions(dir.path()));
    ASSERT_TRUE(tool.started());
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The interrupt must not come before the private directory exists, or the final check would
    // pass with nothing to clean up. The 10 s bound keeps a tool that never makes it from hanging
    // the test.
    while (std::filesystem::is_empty(dir / "tmp") && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_FALSE(std::filesystem::is_empty(dir / "tmp"));  // its private directory exists: it is waiting
    tool.Stop(StopRequest::kInterrupt);
    // The shell convention for a run ended by a signal, 128 plus its number: 130 for SIGINT.
    EXPECT_EQ(tool.Wait(std::chrono::seconds(10)), 128 + SIGINT) << tool.Out() << tool.Err();
    EXPECT_THAT(tool.Err(), HasSubstr("interrupted"));
    EXPECT_TRUE(std::filesystem::is_empty(dir / "tmp"));
}

TEST(CliUnresponsive, DroppedConnectionIsNoConnection) {
    sim::Options options = SmallFlash();
    // The connection goes away after a few frames, with the transfer of the 8192-byte image begun
    // but not finished. The exit status is 3, as when nobody answers, but the text says that the
    // programmer had been answering.
    options.drop_after = 3;
    auto sim = StartSim(options);
    TempDirectory dir;
    WriteBytes(dir / "img.bin", PatternBytes(8192, 2));
    ToolRun run = RunTool(dir.path(), {"--ip", sim->address(), "write", "img.bin", "--start", "0"});
    EXPECT_EQ(run.status, 3) << run.out << run.err;
    EXPECT_THAT(run.out, HasSubstr("stopped answering"));
}

TEST(CliUnresponsive, NoAnswerToGpioStateKeepsStdoutForResults) {
    sim::Options options = SmallFlash();
    options.drop_after = 0;
    auto sim = StartSim(options);
    TempDirectory dir;
    ToolRun run = RunTool(dir.path(), {"--ip", sim->address(), "--json", "gpio-state"});
    EXPECT_EQ(run.status, 3) << run.out << run.err;
    auto lines = run.JsonLines();
    ASSERT_EQ(lines.size(), 1u);
    // Counts the newlines of all of stdout, so a line of plain text beside the JSON object would
    // fail here.
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1) << run.out;
    EXPECT_EQ(lines[0]["result"], "no connection");
}

}  // namespace
}  // namespace vardex::test
