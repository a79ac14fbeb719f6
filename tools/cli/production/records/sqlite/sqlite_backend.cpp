#include "cli/production/records/sqlite/sqlite_backend.h"

#include <sqlite3.h>

namespace vardex::cli::records {

namespace {

constexpr int kBusyWaitMs = 30000;

std::string ErrorOf(sqlite3 *db) { return db ? sqlite3_errmsg(db) : "out of memory"; }

bool Exec(sqlite3 *db, const char *sql, std::string *error) {
    char *message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) == SQLITE_OK) return true;
    *error = message ? message : ErrorOf(db);
    sqlite3_free(message);
    return false;
}

// Turning a fresh file to WAL upgrades a read lock to a write lock; SQLite
// answers a connection that would deadlock doing so with "database is locked"
// at once, without its busy wait. Stations opening one fresh store together
// meet that, so the switch is tried again for as long as the busy wait lasts.
bool SwitchToWal(sqlite3 *db, std::string *error) {
    constexpr int kPauseMs = 10;
    for (int waited = 0;; waited += kPauseMs) {
        if (Exec(db, "PRAGMA journal_mode=WAL", error)) return true;
        const int code = sqlite3_errcode(db);
        if ((code != SQLITE_BUSY && code != SQLITE_LOCKED) || waited >= kBusyWaitMs) return false;
        sqlite3_sleep(kPauseMs);
    }
}

void *Open(const std::string &location, std::string *error) {
    sqlite3 *db = nullptr;
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
    if (sqlite3_open_v2(location.c_str(), &db, flags, nullptr) != SQLITE_OK) {
        *error = ErrorOf(db);
        sqlite3_close(db);
        return nullptr;
    }
    sqlite3_busy_timeout(db, kBusyWaitMs);
    // synchronous=FULL: a unit's row is on the disk when its statement returns.
    if (!SwitchToWal(db, error) || !Exec(db, "PRAGMA synchronous=FULL", error)) {
        sqlite3_close(db);
        return nullptr;
    }
    return db;
}

void Close(void *connection) { sqlite3_close(static_cast<sqlite3 *>(connection)); }

// A file deleted or replaced under an open connection takes writes that no
// one will ever read: that is a failure here, not a success.
bool StillInPlace(sqlite3 *db, std::string *error) {
    int moved = 0;
    if (sqlite3_file_control(db, "main", SQLITE_FCNTL_HAS_MOVED, &moved) == SQLITE_OK && moved) {
        *error = "the file was moved or deleted while the run had it open";
        return false;
    }
    return true;
}

bool Run(void *connection, const std::string &sql, const std::vector<SqlValue> &parameters,
         std::vector<SqlRow> *rows, std::string *error) {
    sqlite3 *db = static_cast<sqlite3 *>(connection);
    if (!StillInPlace(db, error)) return false;
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &statement, nullptr) != SQLITE_OK) {
        *error = ErrorOf(db);
        return false;
    }
    for (std::size_t i = 0; i < parameters.size(); ++i) {
        int index = static_cast<int>(i + 1);
        int bound = parameters[i] ? sqlite3_bind_text(statement, index, parameters[i]->c_str(),
                                                      static_cast<int>(parameters[i]->size()), SQLITE_TRANSIENT)
                                  : sqlite3_bind_null(statement, index);
        if (bound != SQLITE_OK) {
            *error = ErrorOf(db);
            sqlite3_finalize(statement);
            return false;
        }
    }
    int step;
    while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
        if (!rows) continue;
        SqlRow row;
        for (int column = 0; column < sqlite3_column_count(statement); ++column) {
            const unsigned char *text = sqlite3_column_text(statement, column);
            if (text) {
                row.emplace_back(std::string(reinterpret_cast<const char *>(text),
                                             static_cast<std::size_t>(sqlite3_column_bytes(statement, column))));
            } else {
                row.emplace_back(std::nullopt);
            }
        }
        rows->push_back(std::move(row));
    }
    bool done = step == SQLITE_DONE;
    if (!done) *error = ErrorOf(db);
    sqlite3_finalize(statement);
    return done;
}

const SqlBackend kSqlite = {
    "sqlite", Open, Close, Run,
    "INTEGER PRIMARY KEY AUTOINCREMENT",
    // IMMEDIATE: the write lock is taken at the start, so two writers never
    // deadlock upgrading read locks; the busy wait covers the queue.
    "BEGIN IMMEDIATE",
    "",
};

}  // namespace

const SqlBackend &SqliteBackend() { return kSqlite; }

}  // namespace vardex::cli::records
