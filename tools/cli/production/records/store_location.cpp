/*
 * Chooses the backend from the prefix of the text given, and makes the form of a location that
 * messages show.
 */
#include "store_location.h"

#include <filesystem>

#include "cli/production/records/postgres/postgres_backend.h"
#include "cli/production/records/sqlite/sqlite_backend.h"
#include "common/user_data_dir.h"

namespace vardex::cli::records {

namespace {

bool StartsWith(const std::string &text, const char *prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

std::string DefaultRecordPath() {
    return (std::filesystem::path(tools::UserDataDir()) / "vardex" / "records.sqlite3").string();
}

StoreLocation ResolveStoreLocation(const std::string &given) {
    if (StartsWith(given, "postgresql://") || StartsWith(given, "postgres://")) return {&PostgresBackend(), given};
    // Whatever lacks those two prefixes is taken as an SQLite file path.
    return {&SqliteBackend(), given.empty() ? DefaultRecordPath() : given};
}

std::string ShownLocation(const StoreLocation &where) {
    std::string text = where.location;
    std::size_t scheme = text.find("://");
    std::size_t at = text.find('@');
    if (scheme == std::string::npos || at == std::string::npos) return text;
    std::size_t colon = text.find(':', scheme + 3);
    if (colon != std::string::npos && colon < at) text.replace(colon + 1, at - colon - 1, "***");
    return text;
}

}  // namespace vardex::cli::records
