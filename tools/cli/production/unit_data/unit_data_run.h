// The per-unit values of one production run. For each site's unit, after
// its "started" row and before anything is erased or programmed: the values
// a board already holds are read back (keep-existing fields), the others
// reserved from their pools in one transaction, and the unit's own image
// made. With the unit's final row, in the same transaction: its values are
// committed (passed), returned (failed before any sector changed) or spent.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "cli/jobs/flash_run.h"
#include "cli/production/records/store.h"
#include "cli/production/records/value_pools.h"
#include "cli/runs/outcome.h"
#include "cli/runs/target_run.h"
#include "field.h"

namespace vardex::cli::production {

class UnitDataRun {
public:
    UnitDataRun(std::vector<Field> fields, records::Store *store, std::string station);

    bool active() const { return !fields_.empty(); }

    // `unit_run` becomes `base` with this unit's image. nullopt when the unit
    // may be written; otherwise the outcome of a unit that got no values
    // (nothing was sent to its flash, nothing stays reserved).
    std::optional<Outcome> Prepare(TargetContext &context, std::int64_t unit, const FlashRun &base,
                                   FlashRun *unit_run);
    // Inside the transaction that completes the unit's row.
    void Settle(records::SqlConnection::Transaction &t, std::int64_t unit, const Outcome &outcome);

    // Why no further board may start: a pool ran out, the store failed.
    std::optional<std::string> stop();

private:
    std::vector<records::PoolRequest> Requests() const;
    std::optional<Outcome> Refused(TargetContext &context, const std::string &reason, bool stop_run);

    std::vector<Field> fields_;
    records::Store *store_;
    std::string station_;
    std::mutex mutex_;
    std::optional<std::string> stop_;
};

// Whether a failed unit's values may be issued again: nothing was programmed
// on its flash (its write never reached the programming phase).
bool FlashUntouched(const Outcome &outcome);

}  // namespace vardex::cli::production
