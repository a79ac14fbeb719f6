// Wall-clock timing of whole transfers, and medians of side-by-side runs.
#pragma once

#include <functional>
#include <vector>

namespace vardex::bench {

// A transfer to time: true when it succeeded.
using Run = std::function<bool()>;

// Seconds the run took; a failed run gives a negative value.
double TimeRun(const Run &run);

double Median(std::vector<double> values);
// The value below which `fraction` (0..1) of them lie, interpolated; -1 when
// any is negative or there are none.
double Percentile(std::vector<double> values, double fraction);

// The median of a few runs of a cell that has no partner: up to 3 runs while
// they take less than a second together, at least one.
double MedianOfFew(const Run &run);

struct SideBySide {
    double library = -1;  // median seconds; negative when a run failed
    double raw = -1;
    // The median of each pair's library / raw: the two runs of a pair meet the
    // same load, so this is steadier than the ratio of the medians.
    double ratio = -1;
    // The middle half of the pairs' ratios: from the 25th to the 75th percentile.
    double ratio_low = -1, ratio_high = -1;
};

// `pairs` runs of each, alternating which goes first, so that a change in the
// machine's load meets both alike.
SideBySide AlternatingMedians(int pairs, const Run &library, const Run &raw);

}  // namespace vardex::bench
