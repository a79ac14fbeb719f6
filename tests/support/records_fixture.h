// A fresh, empty record store for a test, on each backend: an SQLite file in
// a temporary folder, or a new database on the PostgreSQL server that the
// test command started (pg_virtualenv exports PGHOST and the rest). Without
// that server, the PostgreSQL cases skip.
#pragma once

#include <libpq-fe.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "support/scratch_directory.h"

namespace vardex::test {

inline bool PostgresServerGiven() { return std::getenv("PGHOST") && std::getenv("PGPORT"); }

// A new database on the test's server; its postgresql:// URL, or "" with *error.
inline std::string NewPostgresDatabase(std::string *error) {
    static std::atomic<int> next{0};
    std::string name = "vardex_test_" + std::to_string(::getpid()) + "_" + std::to_string(next++);
    PGconn *connection = PQconnectdb("dbname=postgres");
    if (PQstatus(connection) != CONNECTION_OK) {
        *error = PQerrorMessage(connection);
        PQfinish(connection);
        return "";
    }
    PGresult *result = PQexec(connection, ("CREATE DATABASE " + name).c_str());
    bool ok = PQresultStatus(result) == PGRES_COMMAND_OK;
    if (!ok) *error = PQresultErrorMessage(result);
    PQclear(result);
    PQfinish(connection);
    return ok ? "postgresql:///" + name : "";
}

// The backends a parameterised case runs on.
inline const char *const kRecordBackends[] = {"sqlite", "postgresql"};

// Where a case's records go; skips the case when its backend is absent.
class RecordPlace {
public:
    explicit RecordPlace(const std::string &backend) {
        if (backend == "sqlite") {
            location_ = folder_ / "records.sqlite3";
            return;
        }
        if (!PostgresServerGiven()) {
            skip_ = "no PostgreSQL server: run under pg_virtualenv (ctest does)";
            return;
        }
        std::string error;
        location_ = NewPostgresDatabase(&error);
        if (location_.empty()) failure_ = "cannot create a database: " + error;
    }
    const std::string &location() const { return location_; }
    const std::string &skip() const { return skip_; }
    const std::string &failure() const { return failure_; }
    const TempDirectory &folder() const { return folder_; }

private:
    TempDirectory folder_;
    std::string location_, skip_, failure_;
};

// In a case: GIVEN_RECORD_PLACE(place, backend) makes `place` or skips.
#define GIVEN_RECORD_PLACE(place, backend)                   \
    RecordPlace place(backend);                              \
    if (!place.skip().empty()) GTEST_SKIP() << place.skip(); \
    ASSERT_TRUE(place.failure().empty()) << place.failure()

}  // namespace vardex::test
