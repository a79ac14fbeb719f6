/*
 * Runs the store's statements on PostgreSQL through libpq, as the function table that SqlBackend
 * describes. Open hands the PGconn out as a void pointer, which Run and Close cast back. Run
 * renumbers the placeholders, sends the parameters as text and copies the result into SqlRows
 * before freeing it, so the rows do not point into libpq memory.
 */
#include "cli/production/records/postgres/postgres_backend.h"

#include <libpq-fe.h>

namespace vardex::cli::records {

namespace {

// libpq's messages end with a line end.
std::string Trimmed(const char *text) {
    std::string message = text ? text : "";
    while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
    return message;
}

void *Open(const std::string &location, std::string *error) {
    PGconn *connection = PQconnectdb(location.c_str());
    if (PQstatus(connection) != CONNECTION_OK) {
        *error = Trimmed(PQerrorMessage(connection));
        // PQconnectdb's object has to be finished even when the connection failed. Its message is
        // copied first, since the text goes with the connection.
        PQfinish(connection);
        return nullptr;
    }
    // The row counts and notices of CREATE ... IF NOT EXISTS are not for the operator.
    PQclear(PQexec(connection, "SET client_min_messages TO WARNING"));
    return connection;
}

void Close(void *connection) { PQfinish(static_cast<PGconn *>(connection)); }

// `?` becomes $1, $2 ... (the store's statements hold no `?` inside quotes).
std::string Numbered(const std::string &sql) {
    // "a = ? AND b = ?" becomes "a = $1 AND b = $2".
    std::string text;
    int next = 1;
    for (char c : sql) {
        if (c == '?') {
            text += "$" + std::to_string(next++);
        } else {
            text += c;
        }
    }
    return text;
}

bool Run(void *handle, const std::string &sql, const std::vector<SqlValue> &parameters, std::vector<SqlRow> *rows,
         std::string *error) {
    PGconn *connection = static_cast<PGconn *>(handle);
    std::vector<const char *> values;
    // A missing value becomes a null pointer, which libpq sends as SQL NULL. The pointers borrow
    // from parameters, which outlives the call.
    for (const SqlValue &value : parameters) values.push_back(value ? value->c_str() : nullptr);
    PGresult *result = PQexecParams(connection, Numbered(sql).c_str(), static_cast<int>(values.size()), nullptr,
                                    values.data(), nullptr, nullptr, 0);
    // A null result, as when memory runs out, reads as PGRES_FATAL_ERROR and so takes the error
    // path below.
    ExecStatusType status = PQresultStatus(result);
    bool ok = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
    if (!ok) {
        *error = Trimmed(result ? PQresultErrorMessage(result) : PQerrorMessage(connection));
        if (error->empty()) *error = Trimmed(PQerrorMessage(connection));
    } else if (rows && status == PGRES_TUPLES_OK) {
        for (int r = 0; r < PQntuples(result); ++r) {
            SqlRow row;
            for (int c = 0; c < PQnfields(result); ++c) {
                // PQgetvalue gives an empty string for NULL, so this test is what keeps NULL and
                // "" apart.
                if (PQgetisnull(result, r, c)) {
                    row.emplace_back(std::nullopt);
                } else {
                    row.emplace_back(std::string(PQgetvalue(result, r, c),
                                                 static_cast<std::size_t>(PQgetlength(result, r, c))));
                }
            }
            rows->push_back(std::move(row));
        }
    }
    PQclear(result);
    return ok;
}

const SqlBackend kPostgres = {
    "postgresql", Open, Close, Run,
    "BIGSERIAL PRIMARY KEY",
    "BEGIN",
    // Two stations creating or upgrading the schema at once take turns.
    "SELECT pg_advisory_xact_lock(7466272)",
};

}  // namespace

const SqlBackend &PostgresBackend() { return kPostgres; }

}  // namespace vardex::cli::records
