// Where records go: --records URL|PATH or the job's `records` key.
// "postgresql://..." (or "postgres://...") is a PostgreSQL database; anything
// else is an SQLite file; nothing is the default file in the user's data
// directory.
#pragma once

#include <string>

#include "sql_backend.h"

namespace vardex::cli::records {

struct StoreLocation {
    const SqlBackend *backend = nullptr;
    std::string location;  // the file path or the URL, as the backend opens it
};

StoreLocation ResolveStoreLocation(const std::string &given);

// <data directory>/vardex/records.sqlite3, e.g. ~/.local/share/vardex/records.sqlite3.
std::string DefaultRecordPath();

// The location as the operator may see it: a URL without its password.
std::string ShownLocation(const StoreLocation &where);

}  // namespace vardex::cli::records
