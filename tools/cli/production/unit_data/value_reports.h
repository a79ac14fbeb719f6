// What the record says of per-unit values, and settling the ones in doubt:
//   vardex records audit            pools, their counts, every value in doubt
//   vardex records show --value X   the unit (board) that got X
//   vardex serial resolve UNIT      reads UNIT's values in doubt back from the
//                                   board on a programmer and settles them
#pragma once

#include <cstdint>
#include <ostream>

#include <json/value.h>

#include "cli/planning/invocation.h"
#include "cli/production/records/store.h"

namespace vardex::cli::production {

int AuditValues(const Invocation &inv);
int ShowValueOwners(const Invocation &inv);
int ResolveSerial(const Invocation &inv);

// "value serial SN00000042 (issued, committed)" lines of one unit, for records show.
void PrintUnitValues(records::Store &store, std::int64_t unit, std::ostream &out);
// The same as JSON: [{"field", "pool", "value", "origin": "issued"|"kept", "state"}], for records show --json.
Json::Value UnitValuesJson(records::Store &store, std::int64_t unit);

}  // namespace vardex::cli::production
