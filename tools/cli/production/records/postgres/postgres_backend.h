// Records in a PostgreSQL database (libpq), named by a URL
// (postgresql://user@host/db), so every station of a line shares them.
#pragma once

#include "cli/production/records/sql_backend.h"

namespace vardex::cli::records {

const SqlBackend &PostgresBackend();

}  // namespace vardex::cli::records
