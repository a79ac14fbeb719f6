// A cost per unit on PostgreSQL needs a server: this binary runs itself again
// under a throw-away cluster (tests/run_with_postgres.sh) with --MARK UNITS,
// and that child prints "MARK SECONDS", the seconds per unit it measured there.
#pragma once

#include <string>

#include "table.h"

namespace vardex::bench {

// Seconds per unit for `units` units on the store at `location` (a path or a
// postgresql:// URL); negative on failure.
using SecondsPerUnit = double (*)(const std::string &location, int units);

// The child's side: argv[2] is the number of units (100 when absent); the
// store is the cluster's database. 0, or 1 when the measure failed.
int PrintPostgresCost(int argc, char **argv, const char *mark, SecondsPerUnit measure);

// The parent's side: the child's seconds per unit, negative on failure.
double PostgresSecondsPerUnit(const char *mark, int units);

// Whether pg_virtualenv is there to start the cluster; when not, a row
// "WHAT, PostgreSQL: no pg_virtualenv ..." says so.
bool PostgresAvailable(Table *table, const std::string &what);

}  // namespace vardex::bench
