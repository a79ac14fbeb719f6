// What one `vardex_bench` run measures: the full plan of `make bench`, or the
// quick one (small sizes, single runs) that shows the whole table in seconds.
#pragma once

#include <cstddef>
#include <vector>

namespace vardex::bench {

constexpr std::size_t kMiB = 1u << 20;

struct Plan {
    // Window 1 on loopback, library beside the raw loop.
    std::vector<std::size_t> loopback_sizes;
    int pairs = 0;
    // Link latencies with the size each cell moves, and the windows. Latency 0
    // comes first: its window-1 time per chunk and its best speed make the
    // bandwidth-delay limit the other latencies' cells are judged against.
    struct Latency {
        double ms;
        std::size_t size;
        bool has_target;  // at least 0.9 of the limit for every window
    };
    std::vector<Latency> latencies;
    std::vector<unsigned> windows;
    // The simulator's replies: how late each leaves (replies_timed of them at
    // reply_timing_ms), and how much its reply path carries with a window far
    // above the library's.
    int replies_timed = 0;
    double reply_timing_ms = 1;
    unsigned reply_path_window = 0;
    std::size_t reply_path_size = 0;
    // Programmers driven at once, each an upload and a download of gang_size.
    std::vector<int> gangs;
    std::size_t gang_size = 0;
    int gang_runs = 0;
    // The tool's peak resident size, plain write and write --auto.
    std::vector<std::size_t> tool_image_sizes;
    // The safe write's image, with the simulator's instant and realistic device times.
    std::size_t safe_write_size = 0;
    std::size_t safe_write_realistic_size = 0;
    // The record: units begun and completed per backend, and the 4 MiB writes they are set beside.
    int record_units = 0;
    int record_write_runs = 0;
};

Plan FullPlan();
Plan QuickPlan();

}  // namespace vardex::bench
