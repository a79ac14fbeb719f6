// The record of every unit: one small interface over the backends of
// sql_backend.h (SQLite, PostgreSQL). Open creates or upgrades the schema;
// every method throws StoreError when the store cannot be read or written,
// and is safe to call from several sites' threads at once.
//
// Later tables (pools of per-unit values, say) add a schema step in
// schema.cpp and methods that run their statements on connection(); written
// once, they work on both backends.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "schema.h"
#include "sql_connection.h"
#include "store_location.h"
#include "unit_record.h"

namespace vardex::cli::records {

class Store {
public:
    // Opens (an SQLite file and its folder are created) and brings the
    // schema to kSchemaVersion. Throws StoreError.
    static std::unique_ptr<Store> Open(const StoreLocation &where);

    explicit Store(std::unique_ptr<SqlConnection> connection) : connection_(std::move(connection)) {}

    // "sqlite /home/op/.local/share/vardex/records.sqlite3"
    std::string Description() const;

    // Writes the unit's "started" row; gives its unit id (unique in the store).
    std::int64_t BeginUnit(const UnitStart &start);
    // Completes the row `id` with its result.
    void EndUnit(std::int64_t id, const UnitEnd &end);
    // The same inside a transaction of connection(), so that other rows
    // (values the unit used, say) are committed with it or not at all.
    void EndUnit(SqlConnection::Transaction &transaction, std::int64_t id, const UnitEnd &end);

    // The rows that match, oldest first (newest first with a limit).
    std::vector<UnitRecord> Units(const UnitFilter &filter);
    std::optional<UnitRecord> Unit(std::int64_t id);
    // How many rows of each job, lot, site and result match (limit ignored).
    std::vector<ResultCount> CountResults(const UnitFilter &filter);

    int SchemaVersion() { return StoredSchemaVersion(*connection_); }

    SqlConnection &connection() { return *connection_; }

private:
    std::unique_ptr<SqlConnection> connection_;
};

}  // namespace vardex::cli::records
