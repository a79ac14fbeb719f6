// One open connection to a record backend. Statements from several sites'
// threads take turns on it; a transaction holds the turn until it ends.
#pragma once

#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "sql_backend.h"

namespace vardex::cli::records {

// A statement or connection failed: the message names the backend, the
// location and the engine's reason.
struct StoreError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class SqlConnection {
public:
    // Throws StoreError when `location` cannot be opened; messages name it
    // as `shown` (a URL without its password).
    SqlConnection(const SqlBackend &backend, const std::string &location, std::string shown);
    ~SqlConnection();
    SqlConnection(const SqlConnection &) = delete;
    SqlConnection &operator=(const SqlConnection &) = delete;

    const SqlBackend &backend() const { return backend_; }
    const std::string &location() const { return shown_; }

    // One statement on its own (its own transaction). Throws StoreError.
    std::vector<SqlRow> Run(const std::string &sql, const std::vector<SqlValue> &parameters = {});

    // `work` inside one write transaction: committed when it returns, rolled
    // back when it throws (the exception goes on). Inside, use `Run` of the
    // Transaction given, never the connection's own.
    class Transaction {
    public:
        std::vector<SqlRow> Run(const std::string &sql, const std::vector<SqlValue> &parameters = {}) {
            return connection_.RunLocked(sql, parameters);
        }
        const SqlBackend &backend() const { return connection_.backend_; }

    private:
        friend class SqlConnection;
        explicit Transaction(SqlConnection &connection) : connection_(connection) {}
        SqlConnection &connection_;
    };
    void InTransaction(const std::function<void(Transaction &)> &work);

private:
    std::vector<SqlRow> RunLocked(const std::string &sql, const std::vector<SqlValue> &parameters);

    const SqlBackend &backend_;
    std::string shown_;
    void *handle_ = nullptr;
    std::mutex mutex_;
};

// Decimal text of a number, for a parameter.
SqlValue SqlNumber(long long value);
// A column's value as a number; 0 for NULL.
long long SqlInteger(const SqlValue &value);

}  // namespace vardex::cli::records
