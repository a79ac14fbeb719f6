// `vardex records yield|list|show|export`: what the record says, as human
// tables by default and JSON with --json (export: --csv or --json for a
// line's MES). A row never completed ("started": its station stopped
// mid-run) is shown as interrupted.
#pragma once

#include "cli/planning/invocation.h"

namespace vardex::cli::production {

int ShowYield(const Invocation &inv);
int ListUnits(const Invocation &inv);
int ShowUnit(const Invocation &inv);
int ExportUnits(const Invocation &inv);

}  // namespace vardex::cli::production
