// Keeps the record of one run's units: a "started" row for each site
// before its first byte goes to the flash, completed with the site's
// outcome. A site that never connected gets its row at the end, started and
// completed at once. The first failure to write stops further rows: the run
// asks failure() after each cycle and stops.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "cli/production/records/store.h"
#include "cli/runs/outcome.h"
#include "step_clock.h"

namespace vardex::cli::production {

// What every unit of the run has in common.
struct RunIdentity {
    std::string job_name, job_digest, image_digest;
    std::string station, lot, operator_name;
    std::string tool_version, library_version;
};

class UnitRecorder {
public:
    // `store` null: --no-record, nothing is written and everything succeeds.
    UnitRecorder(records::Store *store, RunIdentity identity, std::vector<std::string> sites,
                 std::map<std::size_t, std::string> tags);

    void StartCycle(int cycle);

    // Runs in the transaction that completes each unit's row (the unit's
    // per-unit values are settled with it or not at all).
    using Settler = std::function<void(records::SqlConnection::Transaction &, std::int64_t unit, const Outcome &)>;
    void SetSettler(Settler settler) { settler_ = std::move(settler); }

    // On the site's thread, before anything is sent to the flash: writes its
    // "started" row. false when it cannot be written (then nothing may be sent).
    bool Begin(std::size_t index);
    // The site's step clock, feeding `display` (may be null).
    StepClock *Clock(std::size_t index, ProgressSink *display);
    // A site's outcome (from RunOnTargets' finished hook, any thread); its
    // JSON details get the unit's record id ("unit") once the row exists.
    void Finish(Outcome &outcome);

    // Why rows could not be written, once one could not.
    std::optional<std::string> failure();
    // The unit ids of the current cycle, in site order (0: none written).
    std::vector<std::int64_t> UnitIds();

private:
    using SteadyClock = std::chrono::steady_clock;
    struct Site {
        std::int64_t id = 0;  // 0: no row yet
        bool begin_failed = false, ended = false;
        SteadyClock::time_point began{};
        std::unique_ptr<StepClock> clock;
    };
    records::UnitStart StartOf(std::size_t index) const;
    void Failed(const std::string &reason);  // mutex_ held

    records::Store *store_;
    RunIdentity identity_;
    std::vector<std::string> sites_;
    std::map<std::size_t, std::string> tags_;
    std::mutex mutex_;
    int cycle_ = 0;
    SteadyClock::time_point cycle_started_{};
    std::vector<Site> state_;
    std::optional<std::string> failure_;
    Settler settler_;
};

}  // namespace vardex::cli::production
