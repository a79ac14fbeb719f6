// Runs one command on every programmer at once: one thread and one
// connection each. With a time limit, every exchange of a programmer is
// bounded too (VardexSetExchangeTimeout), so a programmer that stalls is
// reported "timed out" at the limit and its thread ends soon after. One
// still inside the library a little later (a connect the system has not
// given up on) is abandoned: the process must then end through EndProcess
// rather than return from main.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "outcome.h"
#include "progress.h"

class CProgClient;

namespace vardex::cli {

class RunDisplay;

// What a job gets: its programmer's address, the open connection, and where
// its progress goes (may be null).
struct TargetContext {
    std::string address;
    std::size_t index = 0;
    CProgClient *handle = nullptr;
    ProgressSink *progress = nullptr;

    void Stage(const std::string &label, unsigned long long expected = 0) const {
        if (progress) progress->Stage(label, expected);
    }
};

using TargetJob = std::function<Outcome(TargetContext &)>;
using FinishedHook = std::function<void(const Outcome &)>;

struct RunResult {
    std::vector<Outcome> outcomes;  // in target order
    bool abandoned = false;         // some thread is still blocked
};

// How each programmer's connection is set up.
struct ConnectionSettings {
    double timeout_seconds = 0;  // 0 waits for every target
    unsigned window = 1;         // VardexSetTransferWindow; 1 is stop-and-wait
};

// `on_finished` runs once per
// target as it finishes or is abandoned (before the display hears of it).
RunResult RunOnTargets(const std::vector<std::string> &targets, const std::string &command,
                       const ConnectionSettings &settings, RunDisplay &display, const TargetJob &job,
                       const FinishedHook &on_finished);

// Flushes the standard streams and ends the process at once.
[[noreturn]] void EndProcess(int status);

}  // namespace vardex::cli
