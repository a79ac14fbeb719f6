// Records in an SQLite file (libsqlite3): WAL journal, synchronous writes,
// and a wait of up to 30 s for the other processes and stations writing to
// the same file.
#pragma once

#include "cli/production/records/sql_backend.h"

namespace vardex::cli::records {

const SqlBackend &SqliteBackend();

}  // namespace vardex::cli::records
