// The simulator as a measuring instrument: how close to its due time each
// delayed reply leaves, and how many bytes a second its reply path carries
// when the window is no limit.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "sim/delayed_replies.h"
#include "measure.h"
#include "programmer.h"
#include "raw_client.h"
#include "sections.h"

namespace vardex::bench {

namespace {

using Clock = sim::DelayedReplies::Clock;

// The bound is inclusive, and the "≤ 20 µs" cell in MeasureLateness is a separate literal that has
// to change with it.
constexpr double kMostLateUs = 20;
// Decimal megabytes, matching MegabytesPerSecond, which divides by 1e6; the "≥ 150 MB/s" cell
// repeats the number by hand.
constexpr double kLeastReplyPath = 150e6;  // bytes per second

std::string Microseconds(double us) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f µs", us);
    return text;
}

// One reply at a time, each posted after the last left: the lateness of the
// timing alone, without a queue behind it. Microseconds, one per reply.
std::vector<double> ReplyLateness(int replies, Clock::duration delay) {
    // The callback fills sent while the loop fills due, and entries are paired by index alone, so
    // replies have to leave in the order they were posted.
    std::vector<Clock::time_point> due, sent;
    due.reserve(replies);
    sent.reserve(replies);
    {
        // The inner block destroys link before sent is read below; the callback holds sent by
        // reference, so the vectors are declared outside and outlive it.
        sim::DelayedReplies link(
            delay,
            [&](const std::vector<sim::DelayedReplies::Frame> &frames) {
                // Frames handed over together share one timestamp, but each gets its own entry,
                // which keeps sent in step with due.
                sent.insert(sent.end(), frames.size(), Clock::now());
                return true;
            },
            [](Clock::duration d) {
                std::this_thread::sleep_for(d);
                return true;
            });
        for (int i = 0; i < replies; ++i) {
            const auto arrived = Clock::now();
            due.push_back(arrived + delay);
            link.Post(arrived, {0});
            // Waits a quarter of the delay past the due time, so at 1 ms the next reply is posted
            // about 1.25 ms after this one.
            std::this_thread::sleep_until(due.back() + delay / 4);
        }
    }
    std::vector<double> late;
    // Stops at the shorter list, so a reply that never left makes the result shorter than asked;
    // MeasureLateness recognises a failed run by that.
    for (std::size_t i = 0; i < sent.size() && i < due.size(); ++i)
        late.push_back(std::chrono::duration<double, std::micro>(sent[i] - due[i]).count());
    return late;
}

void MeasureLateness(const Plan &plan, Table *table) {
    const auto delay = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double, std::milli>(plan.reply_timing_ms));
    std::fprintf(stderr, "bench: simulator reply lateness\n");
    const std::vector<double> late = ReplyLateness(plan.replies_timed, delay);
    // A single reply before its due time spoils the run, however good the percentiles are.
    const bool early = std::any_of(late.begin(), late.end(), [](double us) { return us < 0; });
    const bool measured = static_cast<int>(late.size()) == plan.replies_timed && !early;
    const double p99 = Percentile(late, 0.99);
    char name[96];
    std::snprintf(name, sizeof name, "vardex-sim reply after its due time, %d at %g ms, 99th percentile",
                  plan.replies_timed, plan.reply_timing_ms);
    // An early reply is Missed, a wrong count is Failed, and otherwise the unrounded percentile
    // decides: 20.04 prints as "20.0 µs" and still misses.
    table->Add({name, early ? "a reply left early" : measured ? Microseconds(p99) : "failed",
                measured ? "median " + Microseconds(Median(late)) + ", most " + Microseconds(Percentile(late, 1))
                         : "",
                "", "≤ 20 µs", early ? Verdict::Missed : Check(measured, p99 <= kMostLateUs)});
}

void MeasureReplyPath(const Plan &plan, Table *table) {
    const auto sim = Programmer::Sim({"--latency-ms", "1"});
    // raw is built before the check below, so a simulator that did not start has to be handled
    // here too.
    RawClient raw(sim ? sim->address() : std::string());
    const std::string measure = "vardex-sim reply path at 1 ms, raw download " + SizeName(plan.reply_path_size) +
                                ", window " + std::to_string(plan.reply_path_window);
    if (!sim || !raw.connected()) {
        table->Add({measure, "failed", "", "", "", Verdict::Failed});
        return;
    }
    std::fprintf(stderr, "bench: simulator reply path\n");
    std::vector<char> received;
    const double seconds = MedianOfFew([&] {
        return raw.Download("reply_path.bin", 0, static_cast<std::uint32_t>(plan.reply_path_size),
                            plan.reply_path_window, &received);
    });
    // The -1 only avoids dividing by zero or a negative time; Check sees measured as false then
    // and ignores the speed.
    const double speed = seconds > 0 ? static_cast<double>(plan.reply_path_size) / seconds : -1;
    // For example, 16 MiB in 0.1 s is 16777216 / 0.1, or 167.8 MB/s, which meets the target.
    table->Add({measure, MegabytesPerSecond(plan.reply_path_size, seconds), "", "", "≥ 150 MB/s",
                Check(seconds > 0, speed >= kLeastReplyPath)});
}

}  // namespace

void MeasureSimReplies(const Plan &plan, Table *table) {
    MeasureLateness(plan, table);
    MeasureReplyPath(plan, table);
}

}  // namespace vardex::bench
