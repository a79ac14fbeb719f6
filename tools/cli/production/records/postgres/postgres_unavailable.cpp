// Builds without libpq (the Windows tool): a postgresql:// record is refused
// with a clear reason instead of being taken for a file name.
#include "cli/production/records/postgres/postgres_backend.h"

namespace vardex::cli::records {

namespace {

void *Open(const std::string &, std::string *error) {
    *error = "PostgreSQL records are not available in this build of vardex (on Windows); "
             "give --records a file path for an SQLite record";
    return nullptr;
}

void Close(void *) {}

bool Run(void *, const std::string &, const std::vector<SqlValue> &, std::vector<SqlRow> *, std::string *error) {
    *error = "not available";
    return false;
}

const SqlBackend kUnavailable = {"postgresql", Open, Close, Run, "", "", ""};

}  // namespace

const SqlBackend &PostgresBackend() { return kUnavailable; }

}  // namespace vardex::cli::records
