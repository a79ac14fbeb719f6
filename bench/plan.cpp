#include "plan.h"

namespace vardex::bench {

Plan FullPlan() {
    Plan plan;
    plan.loopback_sizes = {4 * kMiB, 16 * kMiB};
    plan.pairs = 15;
    plan.latencies_ms = {0, 0.2, 0.5, 1, 2};
    plan.windows = {1, 4, 16, 64};
    plan.sweep_size = 4 * kMiB;
    plan.target_size = 16 * kMiB;
    plan.gangs = {1, 4, 16};
    plan.gang_size = 4 * kMiB;
    plan.gang_runs = 5;
    plan.tool_image_sizes = {1 * kMiB, 60 * kMiB};
    return plan;
}

Plan QuickPlan() {
    Plan plan;
    plan.loopback_sizes = {1 * kMiB};
    plan.pairs = 3;
    plan.latencies_ms = {0, 1};
    plan.windows = {1, 16};
    plan.sweep_size = 1 * kMiB;
    plan.target_size = 1 * kMiB;
    plan.gangs = {1, 4};
    plan.gang_size = 1 * kMiB;
    plan.gang_runs = 1;
    plan.tool_image_sizes = {1 * kMiB, 8 * kMiB};
    return plan;
}

}  // namespace vardex::bench
