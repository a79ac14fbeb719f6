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
    // Link latencies (ms) and windows; every cell moves sweep_size, except the
    // target latency's row, which moves target_size.
    std::vector<double> latencies_ms;
    std::vector<unsigned> windows;
    std::size_t sweep_size = 0;
    double target_latency_ms = 1;
    std::size_t target_size = 0;
    // Programmers driven at once, each an upload and a download of gang_size.
    std::vector<int> gangs;
    std::size_t gang_size = 0;
    int gang_runs = 0;
    // The tool's peak resident size, plain write and write --auto.
    std::vector<std::size_t> tool_image_sizes;
};

Plan FullPlan();
Plan QuickPlan();

}  // namespace vardex::bench
