// Runs one command on every programmer at once: one thread and one
// connection each. With a time limit, every exchange of a programmer is
// bounded too (VardexSetExchangeTimeout), so a programmer that stalls is
// reported "timed out" at the limit and its thread ends soon after. One
// still inside the library a little later (a connect the system has not
// given up on) is abandoned: the process must then end through EndProcess
// rather than return from main.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "outcome.h"
#include "progress.h"

class CProgClient;

namespace vardex::cli {

class RunDisplay;

// What a job has done so far, kept as it goes, so that the line an interrupt
// writes while the job runs says it too: sectors (4 KiB) erased and
// programmed, and every message the programmer gave.
class JobTally {
public:
    std::atomic<std::uint64_t> sectors_erased{0};
    std::atomic<std::uint64_t> sectors_programmed{0};

    // An empty text is left out.
    void AddMessage(const std::string &text);
    std::vector<std::string> Messages() const;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> messages_;
};

// What a job gets: its programmer's address, the open connection, where
// its progress goes (may be null) and its tally (may be null).
struct TargetContext {
    std::string address;
    std::size_t index = 0;
    CProgClient *handle = nullptr;
    ProgressSink *progress = nullptr;
    JobTally *tally = nullptr;

    void Erased(std::uint64_t sectors) const {
        if (tally) tally->sectors_erased += sectors;
    }
    void Programmed(std::uint64_t sectors) const {
        if (tally) tally->sectors_programmed += sectors;
    }
    void Said(const std::string &message) const {
        if (tally) tally->AddMessage(message);
    }

    void Stage(const std::string &label, unsigned long long expected = 0) const {
        if (progress) progress->Stage(label, expected);
    }
};

using TargetJob = std::function<Outcome(TargetContext &)>;
// May add to the outcome's JSON details before the display shows it.
using FinishedHook = std::function<void(Outcome &)>;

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
