// The table every record backend fills in: how to open, run a statement and
// close, plus the few words its SQL dialect spells differently. The store
// (store.h) is written once over this table, so a table or method added to
// the store works on every backend.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vardex::cli::records {

// A parameter or a column value: text, or SQL NULL. Numbers travel as their
// decimal text; both engines convert on the column's type.
using SqlValue = std::optional<std::string>;
using SqlRow = std::vector<SqlValue>;

struct SqlBackend {
    const char *name;  // "sqlite", "postgresql"
    // Opens `location` (a file path, or a postgresql:// URL). Null on failure,
    // with *error saying why.
    void *(*open)(const std::string &location, std::string *error);
    void (*close)(void *connection);
    // Runs one statement. Parameters are written `?` in `sql`, numbered in
    // order. Rows, if any, are appended to *rows (which may be null).
    // false on failure, with *error the engine's own message.
    bool (*run)(void *connection, const std::string &sql, const std::vector<SqlValue> &parameters,
                std::vector<SqlRow> *rows, std::string *error);

    // ---- the dialect
    const char *id_column;       // an integer key the engine numbers itself
    const char *begin_write;     // starts a transaction that will write
    const char *schema_lock;     // taken inside that transaction before the schema is read; "" for none
};

}  // namespace vardex::cli::records
