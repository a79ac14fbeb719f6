/*
 * Serialises the statements of one backend connection with a mutex and turns the backend's false
 * and error text into a StoreError. Run locks for one statement; InTransaction locks once, from
 * the begin to the commit or rollback, and its Transaction goes straight to RunLocked.
 */
#include "sql_connection.h"

#include <cstdlib>

namespace vardex::cli::records {

SqlConnection::SqlConnection(const SqlBackend &backend, const std::string &location, std::string shown)
    : backend_(backend), shown_(std::move(shown)) {
    std::string error;
    handle_ = backend_.open(location, &error);
    if (!handle_) throw StoreError("cannot open the " + std::string(backend_.name) + " record " + shown_ + ": " + error);
}

SqlConnection::~SqlConnection() {
    if (handle_) backend_.close(handle_);
}

// The caller must already hold mutex_.
std::vector<SqlRow> SqlConnection::RunLocked(const std::string &sql, const std::vector<SqlValue> &parameters) {
    std::vector<SqlRow> rows;
    std::string error;
    if (!backend_.run(handle_, sql, parameters, &rows, &error)) {
        throw StoreError("the " + std::string(backend_.name) + " record " + shown_ + " failed: " + error);
    }
    return rows;
}

std::vector<SqlRow> SqlConnection::Run(const std::string &sql, const std::vector<SqlValue> &parameters) {
    std::lock_guard<std::mutex> lock(mutex_);
    return RunLocked(sql, parameters);
}

void SqlConnection::InTransaction(const std::function<void(Transaction &)> &work) {
    std::lock_guard<std::mutex> lock(mutex_);
    // This stands outside the try: when the transaction cannot begin, there is nothing to roll
    // back.
    RunLocked(backend_.begin_write, {});
    Transaction transaction(*this);
    try {
        work(transaction);
        RunLocked("COMMIT", {});
    } catch (...) {
        std::string ignored;
        // Calls the backend directly, since RunLocked would throw on a failed rollback and replace
        // the exception being passed on.
        backend_.run(handle_, "ROLLBACK", {}, nullptr, &ignored);
        throw;
    }
}

SqlValue SqlNumber(long long value) { return std::to_string(value); }

// Text that does not start with a number also gives 0.
long long SqlInteger(const SqlValue &value) { return value ? std::strtoll(value->c_str(), nullptr, 10) : 0; }

}  // namespace vardex::cli::records
