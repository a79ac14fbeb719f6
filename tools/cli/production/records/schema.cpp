/*
 * Builds or upgrades the record's tables from an ordered list of steps. UpgradeSchema first reads
 * the stored version with a plain statement; unless that is current, it opens a write transaction,
 * reads the version again, runs the steps above it and stores the new version. Tables and version
 * commit together, so a failure part way leaves the store at its former version.
 */
#include "schema.h"

#include <string>
#include <vector>

namespace vardex::cli::records {

namespace {

// One step: the statements that bring the schema from version - 1 to
// version. "{id}" stands for the backend's self-numbered key.
struct SchemaStep {
    int version;
    std::vector<const char *> statements;
};

// Steps run in list order, so their versions must ascend. UpgradeSchema stores kSchemaVersion, not
// the last step's number, so a new step needs that constant raised with it. A change to the tables
// belongs in a new step: a store already at version 2 never runs step 1 or 2 again.
const std::vector<SchemaStep> &Steps() {
    static const std::vector<SchemaStep> steps = {
        {1,
         {"CREATE TABLE units ("
          " id {id},"
          " job_name TEXT NOT NULL,"
          " job_digest TEXT NOT NULL,"
          " image_digest TEXT NOT NULL,"
          " station TEXT NOT NULL,"
          " site_address TEXT NOT NULL,"
          " site_index INTEGER NOT NULL,"
          " cycle INTEGER NOT NULL,"
          " lot TEXT NOT NULL,"
          " operator TEXT NOT NULL,"
          " unit_tag TEXT NOT NULL,"
          " started_at TEXT NOT NULL,"
          " ended_at TEXT,"
          " result TEXT NOT NULL,"
          " status_word INTEGER,"
          " messages TEXT,"
          " steps TEXT,"
          " bytes_erased BIGINT,"
          " bytes_programmed BIGINT,"
          " bytes_verified BIGINT,"
          " tool_version TEXT NOT NULL,"
          " library_version TEXT NOT NULL)",
          "CREATE INDEX units_by_job ON units (job_name, lot, site_address)",
          "CREATE INDEX units_by_tag ON units (unit_tag)",
          "CREATE INDEX units_by_start ON units (started_at)"}},
        // Per-unit values (value_pools.h): each pool's next value, every value
        // issued from it with its state, and the values each unit got.
        {2,
         {"CREATE TABLE pools ("
          " name TEXT PRIMARY KEY,"
          " definition TEXT NOT NULL,"
          " size BIGINT NOT NULL,"
          " next_value BIGINT NOT NULL)",
          "CREATE TABLE pool_values ("
          " id {id},"
          " pool TEXT NOT NULL,"
          " n BIGINT NOT NULL,"
          " value TEXT NOT NULL,"
          " bytes TEXT NOT NULL,"
          " field TEXT NOT NULL,"
          " address BIGINT NOT NULL,"
          " state TEXT NOT NULL,"
          " unit_id BIGINT NOT NULL,"
          " changed_at TEXT NOT NULL,"
          " UNIQUE (pool, n))",
          "CREATE INDEX pool_values_by_state ON pool_values (state, pool)",
          "CREATE INDEX pool_values_by_unit ON pool_values (unit_id)",
          "CREATE INDEX pool_values_by_value ON pool_values (value)",
          "CREATE TABLE unit_values ("
          " id {id},"
          " unit_id BIGINT NOT NULL,"
          " field TEXT NOT NULL,"
          " pool TEXT NOT NULL,"
          " value TEXT NOT NULL,"
          " origin TEXT NOT NULL)",
          "CREATE INDEX unit_values_by_unit ON unit_values (unit_id)",
          "CREATE INDEX unit_values_by_value ON unit_values (value)"}},
    };
    return steps;
}

// For PostgreSQL " id {id}," becomes " id BIGSERIAL PRIMARY KEY,". The search restarts from the
// front each time, so id_column must not contain the mark itself.
std::string WithDialect(std::string sql, const SqlBackend &backend) {
    const std::string mark = "{id}";
    for (std::size_t at = sql.find(mark); at != std::string::npos; at = sql.find(mark)) {
        sql.replace(at, mark.size(), backend.id_column);
    }
    return sql;
}

constexpr const char *kVersionTable = "CREATE TABLE IF NOT EXISTS vardex_schema (version INTEGER NOT NULL)";

// An empty version table counts as version 0, which is what a store just being created has.
int VersionIn(const std::vector<SqlRow> &rows) { return rows.empty() ? 0 : static_cast<int>(SqlInteger(rows[0][0])); }

}  // namespace

int StoredSchemaVersion(SqlConnection &connection) {
    return VersionIn(connection.Run("SELECT version FROM vardex_schema"));
}

void UpgradeSchema(SqlConnection &connection) {
    // The usual case needs no write lock. Anything else (no schema yet, an
    // older one) is settled under the lock: two PostgreSQL sessions creating
    // one table at once can collide even with IF NOT EXISTS.
    try {
        // A store without the version table makes this throw. The catch drops the error, and a
        // fault that lasts shows up again inside the transaction.
        if (StoredSchemaVersion(connection) == kSchemaVersion) return;
    } catch (const StoreError &) {
    }
    connection.InTransaction([&connection](SqlConnection::Transaction &t) {
        // The lock comes before the version table is created and read, so a station that had to
        // wait here reads the version the other one left.
        if (*t.backend().schema_lock) t.Run(t.backend().schema_lock);
        t.Run(kVersionTable);
        int version = VersionIn(t.Run("SELECT version FROM vardex_schema"));
        if (version > kSchemaVersion) {
            throw StoreError("the record " + connection.location() + " has schema version " +
                             std::to_string(version) + ", newer than this tool's " +
                             std::to_string(kSchemaVersion) + ": use a newer vardex");
        }
        // Another station may have finished the upgrade between the first read and the lock.
        if (version == kSchemaVersion) return;
        for (const SchemaStep &step : Steps()) {
            // From version 0 both steps run; from version 1 only step 2 does.
            if (step.version <= version) continue;
            for (const char *statement : step.statements) t.Run(WithDialect(statement, t.backend()));
        }
        // The version table is kept at one row: a new store has none to update, so it is inserted
        // here and updated by later upgrades.
        if (version == 0) {
            t.Run("INSERT INTO vardex_schema (version) VALUES (?)", {SqlNumber(kSchemaVersion)});
        } else {
            t.Run("UPDATE vardex_schema SET version = ?", {SqlNumber(kSchemaVersion)});
        }
    });
}

}  // namespace vardex::cli::records
