// Transfers across a link with latency: the window against the link's
// bandwidth-delay limit. With W chunks of 1 KiB in flight, one chunk taking t1
// of the client's and programmer's time, and a one-way delay L before each
// reply, a transfer moves at most W × 1 KiB per (L + t1), and never faster than
// the best the same pair managed with no delay at all.
#include <algorithm>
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

constexpr double kChunkBytes = 1024;
constexpr double kLeastOfLimit = 0.9;

std::string LatencyName(double ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%g ms", ms);
    return text;
}

// What latency 0 showed of one direction, the library's figures.
struct ZeroDelay {
    double chunk_seconds = -1;  // window 1: seconds per chunk
    double best_speed = -1;     // bytes per second, over every window
};

struct Limits {
    ZeroDelay up, down;
};

// Bytes per second; negative when latency 0 gave nothing to work from.
double LimitSpeed(const ZeroDelay &zero, unsigned window, double latency_ms) {
    if (zero.chunk_seconds <= 0 || zero.best_speed <= 0) return -1;
    return std::min(window * kChunkBytes / (latency_ms / 1e3 + zero.chunk_seconds), zero.best_speed);
}

struct Cell {
    double library = -1;  // seconds; negative: failed or not available
    double raw = -1;
    bool library_available = true;
};

// At latency 0 the cell feeds the limit; afterwards it is judged against it.
void Learn(const Cell &cell, std::size_t size, unsigned window, ZeroDelay *zero) {
    if (cell.library <= 0) return;
    if (window == 1) zero->chunk_seconds = cell.library / (static_cast<double>(size) / kChunkBytes);
    zero->best_speed = std::max(zero->best_speed, static_cast<double>(size) / cell.library);
}

void AddCell(Table *table, const std::string &measure, std::size_t size, const Cell &cell, double limit,
             bool has_target) {
    const bool measured = cell.library > 0 && limit > 0;
    const double share = measured ? static_cast<double>(size) / cell.library / limit : -1;
    char ratio[64] = "";
    if (measured) std::snprintf(ratio, sizeof ratio, "%.2f of %.1f MB/s", share, limit / 1e6);
    const bool ran = cell.raw > 0 && (!cell.library_available || cell.library > 0);
    table->Add({measure, cell.library_available ? MegabytesPerSecond(size, cell.library) : "no window",
                "raw " + MegabytesPerSecond(size, cell.raw), ratio, has_target ? "≥ 0.9 of limit" : "",
                has_target ? Check(measured, share >= kLeastOfLimit) : ran ? Verdict::None : Verdict::Failed});
}

void SweepOneLatency(const Plan &plan, const Plan::Latency &latency, Limits *limits, Table *table) {
    char option[32];
    std::snprintf(option, sizeof option, "%g", latency.ms);
    const auto sim = Programmer::Sim({"--latency-ms", option});
    if (!sim) {
        table->Add({"latency " + LatencyName(latency.ms) + ": vardex-sim did not start", "", "", "", "",
                    Verdict::Failed});
        return;
    }
    LibraryClient library(sim->address());
    RawClient raw(sim->address());
    const std::size_t size = latency.size;
    const std::string up = "latency_up.bin", down = "latency_down.bin";
    const std::vector<char> image = RandomBytes(size, 2);
    WriteHostFile(up, image);
    std::vector<char> received;
    for (const unsigned window : plan.windows) {
        const std::string where = "latency " + LatencyName(latency.ms) + ", window " + std::to_string(window);
        std::fprintf(stderr, "bench: %s\n", where.c_str());
        Cell up_cell, down_cell;
        up_cell.library_available = down_cell.library_available = library.SetWindow(window);
        if (up_cell.library_available) {
            up_cell.library = MedianOfFew([&] { return library.Upload(up); });
            down_cell.library = MedianOfFew([&] { return library.Download(down, 0, size); });
        }
        up_cell.raw = MedianOfFew([&] { return raw.Upload(up, image, window); });
        down_cell.raw = MedianOfFew([&] { return raw.Download(down, 0, size, window, &received); });
        if (latency.ms == 0) {
            Learn(up_cell, size, window, &limits->up);
            Learn(down_cell, size, window, &limits->down);
        }
        AddCell(table, where + ", upload " + SizeName(size), size, up_cell,
                LimitSpeed(limits->up, window, latency.ms), latency.has_target);
        AddCell(table, where + ", download " + SizeName(size), size, down_cell,
                LimitSpeed(limits->down, window, latency.ms), latency.has_target);
    }
    library.SetWindow(1);
}

}  // namespace

void SweepLatency(const Plan &plan, Table *table) {
    Limits limits;
    for (const Plan::Latency &latency : plan.latencies) SweepOneLatency(plan, latency, &limits, table);
}

}  // namespace vardex::bench
