/*
 * Walks through the tool's main commands against simulated programmers that live in this process,
 * then prints a table of times and results. Demo::Run starts one programmer, writes an image file,
 * and sends the single-target steps through the same executor that serves the command line. It
 * then adds three more programmers for a write on four at once. Steps append to a shared list that
 * Summary turns into the report and the exit status. The order matters, since later steps build on
 * the flash contents and image file left by earlier ones.
 */
#include "demo.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <vector>

#include "cli/planning/flash_range.h"
#include "cli/planning/numbers.h"
#include "cli/runs/outcome.h"
#include "cli/runs/output.h"
#include "cli/runs/work_dir.h"
#include "common/sha256.h"
#include "sim/server.h"

namespace vardex::cli {

namespace {

// 4 MiB, or 4194304 bytes: the size of the generated image and the length of the regions that
// Region sets.
constexpr std::uint64_t kImageSize = 4u << 20;
// Must stay at least two bytes below the end of the image, as AutoWrite indexes this byte and the
// next without a check. The address is even, so both bytes fall in one sector.
constexpr std::uint64_t kChangedAddress = 0x123456;
// Datasheet-typical SPI NOR times, for the estimate of what writing only the changed sectors saves.
constexpr double kSectorEraseSeconds = 0.045;
constexpr double kPageProgramSeconds = 0.0004;  // per 256 bytes

struct DemoStep {
    std::string name;
    double seconds = 0;
    bool ok = false;
    std::uint64_t bytes = 0;  // moved over the link, for MB/s
};

// The seed must not be zero: xorshift maps zero to zero, and the image would be all zero bytes.
// Each round keeps only the low byte of the state.
std::vector<std::uint8_t> MakeImage() {
    std::vector<std::uint8_t> image(kImageSize);
    std::uint32_t x = 0x2545f491;  // xorshift32: the same image every run
    for (auto &byte : image) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        byte = static_cast<std::uint8_t>(x);
    }
    return image;
}

// Flushes before testing the stream, so that an error in writing buffered data is seen as well. A
// file that could not be opened also gives false.
bool Save(const std::string &path, const std::vector<std::uint8_t> &data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(data.data()), static_cast<std::streamsize>(data.size()));
    return static_cast<bool>(out.flush());
}

// `address` with `n` added to its last number; "" past .254.
std::string NthAddress(const std::string &address, std::size_t n) {
    std::size_t dot = address.rfind('.');
    unsigned long last = std::stoul(address.substr(dot + 1)) + n;
    if (last > 254) return "";
    return address.substr(0, dot + 1) + std::to_string(last);
}

// Erase time plus the time of the 256-byte pages in a sector. A 4096-byte sector would have 16
// pages, so 0.045 + 16 * 0.0004 = 0.0514 s each.
double ChipSeconds(std::uint64_t sectors) {
    return static_cast<double>(sectors) * (kSectorEraseSeconds + kPageProgramSeconds * (kSectorSize / 256));
}

class Demo {
public:
    // Works on a copy of the caller's options. `yes` keeps a step from stopping at a question, and
    // the empty report path keeps demo runs out of the caller's report file. The rest, such as
    // `json`, passes on to the steps.
    Demo(const Invocation &options, Executor execute) : base_(options), execute_(execute) {
        base_.yes = true;
        base_.report_path.clear();
        base_.timeout_seconds = 60;
    }

    int Run();

private:
    // Blocks until the command is done and records it whether or not it succeeded, so one failure
    // doesn't stop the demo. The new entry is the last in `steps_` on return, which FlashPath
    // relies on.
    bool Step(const std::string &name, Invocation inv, std::uint64_t bytes = 0) {
        Say("\n== " + name);
        auto started = std::chrono::steady_clock::now();
        bool ok = execute_(inv) == kExitOk;
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        steps_.push_back({name, seconds, ok, bytes});
        return ok;
    }
    // Starts from a fresh copy of `base_`, so what one step sets, such as a pin or a path, can't
    // leak into the next.
    Invocation On(const std::vector<std::string> &targets, const std::string &command) const {
        Invocation inv = base_;
        inv.targets = targets;
        inv.command = command;
        return inv;
    }
    Invocation Region(const std::vector<std::string> &targets, const std::string &command, const std::string &path) const {
        Invocation inv = On(targets, command);
        inv.path = path;
        inv.start = 0;
        inv.length = kImageSize;
        return inv;
    }
    // A line for the reader; with --json only the result objects are printed.
    void Say(const std::string &text) const {
        if (!base_.json) std::cout << text << "\n" << std::flush;
    }
    std::unique_ptr<sim::Server> StartProgrammer();
    void FlashPath(const std::string &target, const std::string &image, const std::string &readback);
    void AutoWrite(const std::string &target, std::vector<std::uint8_t> &image, const std::string &path);
    int Summary();

    Invocation base_;
    Executor execute_;
    // Keeps the simulated programmers alive for all the steps. Its size is also the offset of the
    // next --listen address.
    std::vector<std::unique_ptr<sim::Server>> programmers_;
    std::vector<DemoStep> steps_;
};

std::unique_ptr<sim::Server> Demo::StartProgrammer() {
    std::string error;
    std::unique_ptr<sim::Server> server;
    if (base_.listen.empty()) {
        server = sim::StartOnFirstFreeAddress(sim::Options{}, &error);
    } else {
        // --listen ADDR: the first programmer there, the next ones at the following addresses.
        sim::Options options;
        options.listen = NthAddress(base_.listen, programmers_.size());
        server = std::make_unique<sim::Server>(options);
        // Tested before Start, so a server with no address is dropped and the message names the
        // real cause.
        if (options.listen.empty()) {
            error = "no address follows " + base_.listen;
            server.reset();
        } else if (!server->Start(&error)) {
            server.reset();
        }
    }
    if (!server) std::cerr << "vardex demo: cannot start a simulated programmer: " << error << "\n";
    return server;
}

void Demo::FlashPath(const std::string &target, const std::string &image, const std::string &readback) {
    Step("version", On({target}, "version"));
    Step("status registers", On({target}, "status read"));
    Invocation erase = Region({target}, "erase", "");
    Step("erase 4 MiB", erase);
    Invocation write = Region({target}, "write", image);
    // Counts the image twice, once written and once verified: 8 MiB for the MB/s column.
    Step("write 4 MiB, verify every byte", write, 2 * kImageSize);
    // Compares only after a successful read, since otherwise there may be no whole file to hash.
    // This checks the data apart from the write command's own verification.
    if (Step("read back 4 MiB", Region({target}, "read", readback), kImageSize)) {
        bool same = tools::Sha256HexOfFile(readback) == tools::Sha256HexOfFile(image);
        Say(std::string("read-back ") + (same ? "matches" : "DIFFERS FROM") + " the image (sha256 " +
            tools::Sha256HexOfFile(image).substr(0, 16) + "...)");
        // Marks the read step itself as failed, so it must come before the next Step call adds an
        // entry.
        if (!same) steps_.back().ok = false;
    }
    Invocation gpio = On({target}, "gpio");
    gpio.pin = 5;
    gpio.pin_state = 1;
    Step("gpio 5 high", gpio);
    Step("gpio states", On({target}, "gpio-state"));
    Invocation reset = On({target}, "reset");
    reset.delay_ms = 10;
    Step("reset", reset);
}

// Expects the flash to hold the image as it was before the change. It alters the caller's image
// and overwrites the file at `path`, which the production run then writes too.
void Demo::AutoWrite(const std::string &target, std::vector<std::uint8_t> &image, const std::string &path) {
    // XOR with a nonzero value always changes a byte, whatever the image holds there.
    image[kChangedAddress] ^= 0xFF;
    image[kChangedAddress + 1] ^= 0x55;
    Save(path, image);
    Say("\nchanged two bytes at " + Hex32(kChangedAddress) + " in the image");
    // Built with On, not Region, so start and length stay as the base options have them.
    Invocation automatic = On({target}, "write");
    automatic.path = path;
    Step("write after a one-sector change", automatic, 2 * kImageSize + kSectorSize);
    std::uint64_t sectors = kImageSize / kSectorSize;
    char estimate[160];
    std::snprintf(estimate, sizeof estimate,
                  "on a real chip: about %.1f s to erase and program all %llu sectors, %.2f s for the one that "
                  "changed (datasheet-typical times)",
                  ChipSeconds(sectors), static_cast<unsigned long long>(sectors), ChipSeconds(1));
    Say(estimate);
}

// The total adds up the step times, leaving out the work between steps. With --json the table is
// withheld by Say and one summary object is printed instead. A single failed step makes the exit
// status kExitRefused.
int Demo::Summary() {
    bool all_ok = true;
    double total = 0;
    Json::Value steps(Json::arrayValue);
    std::string table = "\n== demo report\n";
    char line[160];
    std::snprintf(line, sizeof line, "  %-40s %8s %8s  %s\n", "step", "seconds", "MB/s", "result");
    table += line;
    for (const DemoStep &step : steps_) {
        std::snprintf(line, sizeof line, "  %-40s %8.2f %8s  %s\n", step.name.c_str(), step.seconds,
                      Rate(step.bytes, step.seconds).c_str(), step.ok ? "ok" : "FAILED");
        table += line;
        Json::Value item;
        item["step"] = step.name;
        item["seconds"] = step.seconds;
        item["result"] = step.ok ? "ok" : "failed";
        steps.append(item);
        all_ok = all_ok && step.ok;
        total += step.seconds;
    }
    std::snprintf(line, sizeof line, "  %-40s %8.2f %8s  %s", "total", total, "", all_ok ? "ok" : "FAILED");
    Say(table + line);
    if (base_.json) {
        Json::Value summary;
        summary["command"] = "demo";
        summary["result"] = all_ok ? "ok" : "failed";
        summary["seconds"] = total;
        summary["steps"] = steps;
        std::cout << JsonLine(summary) << "\n" << std::flush;
    }
    return all_ok ? kExitOk : kExitRefused;
}

// `files` holds the image and the read-back, so it has to outlive the steps. Failures in setting
// up return at once without a summary.
int Demo::Run() {
    WorkDir files;
    if (!files.ok()) {
        std::cerr << "vardex demo: cannot create a temporary directory\n";
        return kExitRefused;
    }
    programmers_.push_back(StartProgrammer());
    if (!programmers_.back()) return kExitNoConnection;
    std::string target = programmers_.back()->address();
    Say("vardex demo: a simulated programmer (16 MiB flash) at " + target + ":9002, in this process");

    std::vector<std::uint8_t> image = MakeImage();
    std::string image_path = files.path() + "/demo-image.bin";
    if (!Save(image_path, image)) {
        std::cerr << "vardex demo: cannot write " << image_path << "\n";
        return kExitRefused;
    }
    Say("made a 4 MiB image: " + image_path);
    FlashPath(target, image_path, files.path() + "/demo-readback.bin");
    AutoWrite(target, image, image_path);

    std::vector<std::string> gang{target};
    // The first programmer stays in the gang, so three more are started.
    while (gang.size() < 4) {
        programmers_.push_back(StartProgrammer());
        if (!programmers_.back()) return kExitNoConnection;
        gang.push_back(programmers_.back()->address());
    }
    Invocation production = Region(gang, "write", image_path);
    // Bytes are summed over the gang, 4 * 8 = 32 MiB, so the rate shown is for all four together.
    Step("production run: write + verify on 4", production, 4 * 2 * kImageSize);
    return Summary();
}

}  // namespace

// The temporary Demo lives until Run has returned, and its programmers with it.
int RunDemo(const Invocation &options, Executor execute) { return Demo(options, execute).Run(); }

}  // namespace vardex::cli
