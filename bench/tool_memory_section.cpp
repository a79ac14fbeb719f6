// Peak resident size of the vardex tool programming images of two sizes, plain
// and with --auto, each run as a child process of its own.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "host_files.h"
#include "process/child_process.h"
#include "programmer.h"
#include "sections.h"

namespace vardex::bench {

#ifndef VARDEX_CLI_BINARY
void MeasureToolMemory(const Plan &, Table *table) {
    table->Add({"tool memory: the vardex tool is not built", "", "", "", "", Verdict::Failed});
}
#else

namespace {

constexpr double kMostGrowthKiB = 2 * 1024;
constexpr std::size_t kChangedEvery = 1u << 20;  // one changed byte per MiB, for --auto

// The tool's peak RSS in KiB; negative when it failed.
double ToolPeakKiB(const std::string &address, const std::string &image, std::size_t size, bool automatic) {
    // A plain write programs the region as it is; --auto reads it back, programs only the sectors
    // that differ and checks every byte afterwards.
    std::vector<std::string> argv = {VARDEX_CLI_BINARY, "--ip", address, "--no-progress", "--yes",
                                     "write", image, "--start", "0", "--length", std::to_string(size)};
    const std::vector<std::string> mode =
        automatic ? std::vector<std::string>{"--auto"} : std::vector<std::string>{"--no-diff", "--verify=none"};
    argv.insert(argv.end(), mode.begin(), mode.end());
    test::ChildProcess tool(argv, {"", {}, test::NullDevice()});
    return tool.Wait(std::chrono::minutes(10)) == 0 ? static_cast<double>(tool.peak_rss_kib()) : -1;
}

// The image, and a copy with one byte changed per MiB for --auto. Neither
// stays in memory: a child forked from this process starts with its
// resident size, which would count in the tool's peak.
void WriteImages(std::size_t size, const std::string &plain, const std::string &changed) {
    std::vector<char> image = RandomBytes(size, 3);
    WriteHostFile(plain, image);
    for (std::size_t at = 0; at < size; at += kChangedEvery) image[at] = static_cast<char>(~image[at]);
    WriteHostFile(changed, image);
}

std::string Growth(double kib, double base) {
    if (kib < 0 || base < 0) return "failed";
    char text[32];
    const double mib = (kib - base) / 1024;
    std::snprintf(text, sizeof text, "%+.1f MiB", mib > -0.05 && mib < 0.05 ? 0.0 : mib);
    return text;
}

Verdict Within(double kib, double base) { return Check(kib >= 0 && base >= 0, kib - base <= kMostGrowthKiB); }

}  // namespace

void MeasureToolMemory(const Plan &plan, Table *table) {
    const auto sim = Programmer::Sim({"--flash-size", "64M"});
    if (!sim) {
        table->Add({"tool memory: vardex-sim did not start", "", "", "", "", Verdict::Failed});
        return;
    }
    double smallest_plain = -1;
    for (const std::size_t size : plan.tool_image_sizes) {
        std::fprintf(stderr, "bench: tool memory, %s\n", SizeName(size).c_str());
        const std::string plain_image = "tool_" + std::to_string(size >> 10) + ".bin";
        const std::string changed_image = "tool_" + std::to_string(size >> 10) + "_changed.bin";
        WriteImages(size, plain_image, changed_image);
        const double plain = ToolPeakKiB(sim->address(), plain_image, size, false);
        const double automatic = ToolPeakKiB(sim->address(), changed_image, size, true);
        if (smallest_plain == -1) smallest_plain = plain;
        const std::string name = SizeName(size);
        const bool first = size == plan.tool_image_sizes.front();
        table->Add({"tool write " + name + ", peak RSS", Mebibytes(plain),
                    first ? "" : SizeName(plan.tool_image_sizes.front()) + ": " + Mebibytes(smallest_plain),
                    first ? "" : Growth(plain, smallest_plain), first ? "" : "within 2 MiB",
                    first ? (plain >= 0 ? Verdict::None : Verdict::Failed) : Within(plain, smallest_plain)});
        table->Add({"tool write --auto " + name + ", peak RSS", Mebibytes(automatic), "plain " + Mebibytes(plain),
                    Growth(automatic, plain), "within 2 MiB", Within(automatic, plain)});
    }
}

#endif

}  // namespace vardex::bench
