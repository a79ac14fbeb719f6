// A programmer's outcome as a unit's record: its result category, the
// messages, the byte counts the write job reports.
#pragma once

#include "cli/production/records/unit_record.h"
#include "cli/runs/outcome.h"

namespace vardex::cli::production {

// The failure category of an outcome: which step failed is in the
// job's summary of the failed step ("erasing ... failed", "programming ...
// failed", "the programmer's check failed") or in a compare's first
// difference.
records::UnitResult ResultOf(const Outcome &outcome);

// The row's end from the outcome; `steps` and the times come from the caller.
records::UnitEnd UnitEndOf(const Outcome &outcome);

}  // namespace vardex::cli::production
