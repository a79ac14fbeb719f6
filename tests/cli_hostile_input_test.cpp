// The vardex tool against input that would crash it, fill its memory or make
// it wait forever, and against results it must not call a success: each case
// ends at once with a message and the exit status that says what happened.
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli_harness.h"
#include "support/sim_fixture.h"

namespace vardex::test {
namespace {

using ::testing::HasSubstr;

constexpr std::uint64_t kFlashSize = 64 * 1024;
constexpr std::uint16_t kErase = 1, kWrite = 2;

// "a", "b" -> "'a' 'b'" for a shell line (the paths here hold no quote).
std::string Quoted(const std::vector<std::string> &words) {
    std::string line;
    for (const std::string &word : words) line += " '" + word + "'";
    return line;
}

// The tool with stdin taken from `input` (a file, /dev/zero ...).
ToolRun RunToolWithStdin(const std::string &cwd, const std::vector<std::string> &args, const std::string &input) {
    std::vector<std::string> argv{"/bin/sh", "-c", "exec" + Quoted({VARDEX_CLI_BINARY}) + Quoted(args) + " < '" + input + "'"};
    return RunToolLine(argv, cwd);
}

// Intel HEX records: 16 bytes at 0 and 16 bytes at 0x00200000, far past a
// 64 KiB flash.
constexpr const char *kTwoRangeHex =
    ":020000040000FA\n"
    ":1000000068656C6C6F20776F726C642031323334AA\n"
    ":020000040020DA\n"
    ":100000006265796F6E6420666C6173682E2E2E2E89\n"
    ":00000001FF\n";

class CliHostileInput : public ::testing::Test {
protected:
    void SetUp() override {
        sim::Options options;
        options.flash_size = kFlashSize;
        sim_ = StartSim(options);
        ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
    }
    std::vector<std::string> WithIp(std::vector<std::string> args) {
        args.insert(args.begin(), {"--ip", sim_->address()});
        return args;
    }
    std::uint64_t Served(std::uint16_t command) {
        auto served = sim_->frames_served();
        auto it = served.find(command);
        return it == served.end() ? 0 : it->second;
    }
    std::uint64_t FramesServed() {
        std::uint64_t total = 0;
        for (const auto &[command, count] : sim_->frames_served()) total += count;
        return total;
    }
    std::vector<std::uint8_t> Flash() {
        return sim_->WithModel([](sim::DeviceModel &m) {
            return std::vector<std::uint8_t>(m.flash().data(), m.flash().data() + kFlashSize);
        });
    }

    TempDirectory dir_;
    std::unique_ptr<sim::Server> sim_;
};

// None of these reaches the programmer: each is refused (exit 2) while the
// command line is read, without waiting on the FIFO or reading /dev/zero to
// its end.
TEST_F(CliHostileInput, HostileCommandLineInputIsRefusedAtOnce) {
    WriteBytes(dir_ / "layout", {'0', ':', 'f', 'f', 'f', ' ', 'a', '\n'});
    struct Case {
        const char *name;
        std::vector<std::string> args;
        const char *text;
    } cases[] = {
        {"config nested past the reader's limit", {"config", std::string(1200, '[')}, "not a JSON object"},
        {"config with a trailing comma", {"config", "{\"a\": 1,}"}, "not a JSON object"},
        {"config with a comment", {"config", "{\"a\": 1} // speed"}, "not a JSON object"},
        {"config with text after it", {"config", "{\"a\": 1} {}"}, "not a JSON object"},
        {"config with a name twice", {"config", "{\"a\": 1, \"a\": 2}"}, "not a JSON object"},
        {"config from a FIFO", {"config", "@" + dir_ / "fifo"}, "FIFO"},
        {"layout from a FIFO", {"erase", "--layout", dir_ / "fifo", "--region", "a"}, "FIFO"},
        {"targets from a FIFO", {"--targets", dir_ / "fifo", "status", "read"}, "FIFO"},
        {"targets from an endless device", {"--targets", "/dev/zero", "status", "read"}, "longer than"},
    };
    for (const Case &c : cases) {
        ToolRun run = RunTool(dir_.path(), WithIp(c.args), 20000);
        EXPECT_EQ(run.status, 2) << c.name << "\n" << run.out << run.err;
        EXPECT_THAT(run.err, HasSubstr(c.text)) << c.name;
    }
    EXPECT_EQ(FramesServed(), 0u);
}

TEST_F(CliHostileInput, StdinImageIsBoundedAndItsTextIsRecognised) {
    WriteBytes(dir_ / "image.hex", std::vector<std::uint8_t>(kTwoRangeHex, kTwoRangeHex + std::strlen(kTwoRangeHex)));
    struct Case {
        const char *name;
        std::vector<std::string> args;
        std::string input;
        const char *text;
    } cases[] = {
        {"an endless stdin", {"write", "-"}, "/dev/zero", "more than 256 MiB"},
        {"HEX text on stdin", {"write", "-"}, dir_ / "image.hex", "holds ihex text"},
    };
    for (const Case &c : cases) {
        ToolRun run = RunToolWithStdin(dir_.path(), WithIp(c.args), c.input);
        EXPECT_EQ(run.status, 2) << c.name << "\n" << run.out << run.err;
        EXPECT_THAT(run.err, HasSubstr(c.text)) << c.name;
    }
    EXPECT_EQ(FramesServed(), 0u);
    // Named as HEX, the same stdin is parsed as records (and then refused
    // whole by this small flash).
    ToolRun hex = RunToolWithStdin(dir_.path(), WithIp({"write", "-", "--format", "ihex"}), dir_ / "image.hex");
    EXPECT_EQ(hex.status, 1) << hex.out << hex.err;
    EXPECT_THAT(hex.out, HasSubstr("beyond the flash"));
}

// An image with a range past the end of the flash: whatever the write mode,
// the programmer is asked before the first erase or program, and the flash
// keeps what it held.
TEST_F(CliHostileInput, ImageBeyondTheFlashIsRefusedBeforeAnythingIsWritten) {
    WriteBytes(dir_ / "image.hex", std::vector<std::uint8_t>(kTwoRangeHex, kTwoRangeHex + std::strlen(kTwoRangeHex)));
    sim_->WithModel([](sim::DeviceModel &m) {
        std::string error;
        const std::vector<std::uint8_t> old = PatternBytes(kFlashSize, 5);
        m.flash().Program(0, old.data(), old.size(), &error);
    });
    const std::vector<std::uint8_t> before = Flash();
    for (const char *mode : {"", "--erase", "--no-diff"}) {
        std::vector<std::string> args = {"--yes", "write", "image.hex"};
        if (*mode) args.push_back(mode);
        ToolRun run = RunTool(dir_.path(), WithIp(args));
        EXPECT_EQ(run.status, 1) << mode << "\n" << run.out << run.err;
        EXPECT_THAT(run.out, HasSubstr("beyond the flash; nothing was written")) << mode;
    }
    EXPECT_EQ(Served(kErase), 0u);
    EXPECT_EQ(Served(kWrite), 0u);
    EXPECT_EQ(Flash(), before);
}

// A binary image across the flash's last byte, where the tool hands the
// safe write its first MiB apart from the rest: still refused whole.
TEST(CliImageBeyondTheFlash, AcrossTheLastMiBIsRefusedWhole) {
    sim::Options options;
    options.flash_size = 1u << 20;
    auto sim = StartSim(options);
    const std::vector<std::uint8_t> old = PatternBytes(4096, 8);
    sim->WithModel([&](sim::DeviceModel &m) {
        std::string error;
        m.flash().Program(0xff000, old.data(), old.size(), &error);
    });
    TempDirectory dir;
    WriteBytes(dir / "app.bin", PatternBytes(8192, 9));
    ToolRun run = RunTool(dir.path(), {"--ip", sim->address(), "write", "app.bin", "--start", "0xff000"});
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_THAT(run.out, HasSubstr("beyond the flash; nothing was written"));
    auto served = sim->frames_served();
    EXPECT_EQ(served[kErase] + served[kWrite], 0u);
    const std::vector<std::uint8_t> last = sim->WithModel([](sim::DeviceModel &m) {
        return std::vector<std::uint8_t>(m.flash().data() + 0xff000, m.flash().data() + 0x100000);
    });
    EXPECT_EQ(last, old);
}

TEST_F(CliHostileInput, AReportThatCannotBeWrittenFailsTheRun) {
    ToolRun run = RunTool(dir_.path(), WithIp({"--report", "/dev/full", "status", "read"}));
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_THAT(run.err, HasSubstr("the report file /dev/full could not be written"));
}

// Root reads a file whatever its mode: as root, the tool runs as nobody.
constexpr const char *kSetpriv = "/usr/bin/setpriv";

TEST_F(CliHostileInput, UnreadableLayoutOrImageSaysCannotRead) {
    const bool root = ::geteuid() == 0;
    if (root && ::access(kSetpriv, X_OK) != 0) GTEST_SKIP() << "root reads a file whatever its mode";
    WriteBytes(dir_ / "layout", {'0', ':', 'f', 'f', 'f', ' ', 'a', '\n'});
    WriteBytes(dir_ / "image.bin", PatternBytes(4096));
    ASSERT_EQ(::chmod((dir_ / "layout").c_str(), 0), 0);
    ASSERT_EQ(::chmod((dir_ / "image.bin").c_str(), 0), 0);
    ASSERT_EQ(::chmod(dir_.path().c_str(), 0777), 0);  // nobody writes the library's ./log there
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"erase", "--layout", "layout", "--region", "a"}, {"write", "image.bin"}}) {
        std::vector<std::string> argv{VARDEX_CLI_BINARY};
        if (root) argv = {kSetpriv, "--reuid=65534", "--regid=65534", "--clear-groups", VARDEX_CLI_BINARY};
        for (const std::string &arg : WithIp(args)) argv.push_back(arg);
        ToolRun run = RunToolLine(argv, dir_.path());
        EXPECT_EQ(run.status, 2) << args[0] << "\n" << run.out << run.err;
        EXPECT_THAT(run.err, HasSubstr("cannot read")) << args[0];
    }
    EXPECT_EQ(FramesServed(), 0u);
}

}  // namespace
}  // namespace vardex::test
