/*
 * Times callables and reduces the times to medians and percentiles. Failure travels as a negative
 * number: TimeRun() returns -1, and one such value makes the whole Percentile(), and so Median(),
 * -1, so a failed run can't hide among good ones.
 */
#include "measure.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace vardex::bench {

double TimeRun(const Run &run) {
    const auto start = std::chrono::steady_clock::now();
    const bool ok = run();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    return ok ? took.count() : -1;
}

double Median(std::vector<double> values) { return Percentile(std::move(values), 0.5); }

double Percentile(std::vector<double> values, double fraction) {
    if (values.empty()) return -1;
    if (std::any_of(values.begin(), values.end(), [](double v) { return v < 0; })) return -1;
    std::sort(values.begin(), values.end());
    const double at = fraction * static_cast<double>(values.size() - 1);
    // Example: for {1, 2, 3, 4} and 0.25, `at` is 0.75 and `below` 0, giving 1 + 1 × 0.75 = 1.75.
    const std::size_t below = static_cast<std::size_t>(at);
    // The last value has no upper neighbour: fraction 1, or a single value.
    if (below + 1 >= values.size()) return values.back();
    return values[below] + (values[below + 1] - values[below]) * (at - static_cast<double>(below));
}

double MedianOfFew(const Run &run) {
    constexpr int kMostRuns = 3;
    constexpr double kBudgetSeconds = 1;
    std::vector<double> times;
    double total = 0;
    // Runs of 0.6 s stop after two, at 1.2 s; the median is then their mean.
    while (times.size() < kMostRuns && total < kBudgetSeconds) {
        times.push_back(TimeRun(run));
        if (times.back() < 0) break;
        total += times.back();
    }
    return Median(times);
}

SideBySide AlternatingMedians(int pairs, const Run &library, const Run &raw) {
    std::vector<double> library_times, raw_times;
    for (int i = 0; i < pairs; ++i) {
        if (i % 2 == 0) {
            raw_times.push_back(TimeRun(raw));
            library_times.push_back(TimeRun(library));
        } else {
            library_times.push_back(TimeRun(library));
            raw_times.push_back(TimeRun(raw));
        }
    }
    std::vector<double> ratios;
    // Runs are paired by index, whichever went first; a failed run gives -1, which turns all three
    // ratio figures negative.
    for (std::size_t i = 0; i < library_times.size(); ++i)
        ratios.push_back(library_times[i] < 0 || raw_times[i] <= 0 ? -1 : library_times[i] / raw_times[i]);
    return {Median(library_times), Median(raw_times), Median(ratios), Percentile(ratios, 0.25),
            Percentile(ratios, 0.75)};
}

}  // namespace vardex::bench
