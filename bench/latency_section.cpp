// Transfers across a link with latency: the window against stop-and-wait.
#include <cstdio>
#include <string>
#include <vector>

#include "host_files.h"
#include "library_client.h"
#include "measure.h"
#include "programmer.h"
#include "raw_client.h"
#include "sections.h"

namespace vardex::bench {

namespace {

constexpr unsigned kTargetWindow = 16;
constexpr double kLeastSpeedup = 10;  // over window 1, at the target latency

std::string LatencyName(double ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%g ms", ms);
    return text;
}

struct Cell {
    double library = -1;  // seconds; negative: failed or not available
    double raw = -1;
    bool library_available = true;
};

void AddCell(Table *table, const std::string &measure, std::size_t size, const Cell &cell, const Cell &window1,
             bool is_target) {
    const bool measured = cell.library > 0 && window1.library > 0;
    const bool ran = cell.raw > 0 && (!cell.library_available || cell.library > 0);
    const double speedup = measured ? window1.library / cell.library : -1;
    std::string ratio = measured && cell.library != window1.library ? Times(speedup) + " window 1" : "";
    if (!cell.library_available && cell.raw > 0 && window1.raw > 0 && cell.raw != window1.raw) ratio = "raw " + Times(window1.raw / cell.raw);
    table->Add({measure, cell.library_available ? MegabytesPerSecond(size, cell.library) : "no window",
                "raw " + MegabytesPerSecond(size, cell.raw), ratio, is_target ? "≥ 10× window 1" : "",
                is_target ? Check(measured, speedup >= kLeastSpeedup) : ran ? Verdict::None : Verdict::Failed});
}

void SweepOneLatency(const Plan &plan, double latency_ms, Table *table) {
    char option[32];
    std::snprintf(option, sizeof option, "%g", latency_ms);
    const auto sim = Programmer::Sim({"--latency-ms", option});
    if (!sim) {
        table->Add({"latency " + LatencyName(latency_ms) + ": vardex-sim did not start", "", "", "", "",
                    Verdict::Failed});
        return;
    }
    LibraryClient library(sim->address());
    RawClient raw(sim->address());
    const bool target_row = latency_ms == plan.target_latency_ms;
    const std::size_t size = target_row ? plan.target_size : plan.sweep_size;
    const std::string up = "latency_up.bin", down = "latency_down.bin";
    const std::vector<char> image = RandomBytes(size, 2);
    WriteHostFile(up, image);
    std::vector<char> received;
    Cell up_window1, down_window1;
    for (const unsigned window : plan.windows) {
        const std::string where = "latency " + LatencyName(latency_ms) + ", window " + std::to_string(window);
        std::fprintf(stderr, "bench: %s\n", where.c_str());
        Cell up_cell, down_cell;
        up_cell.library_available = down_cell.library_available = library.SetWindow(window);
        if (up_cell.library_available) {
            up_cell.library = MedianOfFew([&] { return library.Upload(up); });
            down_cell.library = MedianOfFew([&] { return library.Download(down, 0, size); });
        }
        up_cell.raw = MedianOfFew([&] { return raw.Upload(up, image, window); });
        down_cell.raw = MedianOfFew([&] { return raw.Download(down, 0, size, window, &received); });
        if (window == 1) up_window1 = up_cell, down_window1 = down_cell;
        const bool is_target = target_row && window == kTargetWindow;
        AddCell(table, where + ", upload " + SizeName(size), size, up_cell, up_window1, is_target);
        AddCell(table, where + ", download " + SizeName(size), size, down_cell, down_window1, is_target);
    }
    library.SetWindow(1);
}

}  // namespace

void SweepLatency(const Plan &plan, Table *table) {
    for (const double latency : plan.latencies_ms) SweepOneLatency(plan, latency, table);
}

}  // namespace vardex::bench
