/*
 * Fills in the sizes, repeat counts and sweeps that the sections read. Some orders matter: the
 * sections learn their baselines from earlier entries.
 */
#include "plan.h"

namespace vardex::bench {

Plan FullPlan() {
    Plan plan;
    plan.loopback_sizes = {4 * kMiB, 16 * kMiB};
    plan.pairs = 15;
    // Window 1 pays the delay once per 1 KiB chunk, so 2 MiB at 5 ms already takes over 10 s a
    // transfer.
    plan.latencies = {{0, 4 * kMiB, false},   {0.2, 4 * kMiB, false}, {0.5, 4 * kMiB, false},
                      {1, 16 * kMiB, true},   {2, 4 * kMiB, false},   {5, 2 * kMiB, true}};
    // Window 1 leads because its latency-0 run supplies the time per chunk that every limit needs.
    plan.windows = {1, 4, 16, 64};
    plan.replies_timed = 1000;
    plan.reply_path_window = 1024;
    plan.reply_path_size = 16 * kMiB;
    // 1 comes first: its median is the baseline for the larger gangs' efficiency.
    plan.gangs = {1, 4, 16};
    plan.gang_size = 4 * kMiB;
    plan.gang_runs = 5;
    plan.tool_image_sizes = {1 * kMiB, 60 * kMiB};
    plan.safe_write_size = 4 * kMiB;
    plan.record_units = 200;
    plan.record_write_runs = 3;
    plan.safe_write_realistic_size = kMiB / 4;
    return plan;
}

Plan QuickPlan() {
    Plan plan;
    plan.loopback_sizes = {1 * kMiB};
    plan.pairs = 3;
    plan.latencies = {{0, 1 * kMiB, false}, {1, 1 * kMiB, true}};
    plan.windows = {1, 16};
    plan.replies_timed = 100;
    plan.reply_path_window = 1024;
    plan.reply_path_size = 4 * kMiB;
    // Without a gang of 16, the size that carries the target, the quick plan judges no gang
    // efficiency.
    plan.gangs = {1, 4};
    plan.gang_size = 1 * kMiB;
    plan.gang_runs = 1;
    plan.tool_image_sizes = {1 * kMiB, 8 * kMiB};
    plan.safe_write_size = 1 * kMiB;
    plan.record_units = 20;
    plan.record_write_runs = 1;
    plan.safe_write_realistic_size = 64 * 1024;
    return plan;
}

}  // namespace vardex::bench
