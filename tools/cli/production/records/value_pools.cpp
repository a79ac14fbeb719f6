/*
 * Issues per-unit values from named pools and tracks each through its states, with the shared
 * state in three tables: pools holds a counter for each pool, pool_values a row for each number
 * taken, and unit_values a log of what units got. ReserveValues takes numbers in a transaction,
 * and SettleValues or SettleValue later moves them out of reserved, the one state those two act
 * on. KeepValue records a number found on a board, and Claim then steps over it. Stations are kept
 * apart by conditions inside the SQL statements, not by locks taken here.
 */
#include "value_pools.h"

#include <limits>

namespace vardex::cli::records {

namespace {

constexpr std::uint64_t kLargestPool = static_cast<std::uint64_t>(std::numeric_limits<long long>::max());

// Compares against ValueStateName so the spellings stay in one place; a new state must also join
// this list, or ValueOf reads it as reserved.
std::optional<ValueState> StateFromName(const std::string &name) {
    for (ValueState state : {ValueState::kReserved, ValueState::kCommitted, ValueState::kSpent, ValueState::kReturned}) {
        if (name == ValueStateName(state)) return state;
    }
    return std::nullopt;
}

// SQL integers are signed 64-bit, so an unsigned number goes in through this cast and ValueOf
// casts it back.
SqlValue Number(std::uint64_t value) { return SqlNumber(static_cast<long long>(value)); }

// The pool's row, made on first use; refused when another job made it with another definition.
void EnsurePool(SqlConnection::Transaction &t, const PoolRequest &request) {
    // Capped so the cast in Number cannot turn a huge size negative, which would make next_value <
    // size false from the start: 2^64 - 1 is stored as 2^63 - 1.
    std::uint64_t size = std::min(request.size, kLargestPool);
    // Inserting first and reading back after makes stations that race to create the pool compare
    // against the one row that won. An existing row keeps its size and next_value.
    t.Run("INSERT INTO pools (name, definition, size, next_value) VALUES (?, ?, ?, 0) ON CONFLICT (name) DO NOTHING",
          {request.pool, request.definition, Number(size)});
    std::vector<SqlRow> rows = t.Run("SELECT definition FROM pools WHERE name = ?", {request.pool});
    if (rows.empty() || rows[0][0].value_or("") != request.definition) {
        throw StoreError("the pool '" + request.pool + "' in the record holds " +
                         (rows.empty() ? std::string("nothing") : rows[0][0].value_or("")) + ", but the field '" +
                         request.field + "' asks for " + request.definition +
                         ": give the field a pool of its own (pool = \"...\")");
    }
}

// Takes one number for the unit and leaves its row reserved. EnsurePool must have run: without a
// pool row the counter step finds nothing and reports the pool as exhausted.
std::uint64_t Claim(SqlConnection::Transaction &t, std::int64_t unit, const PoolRequest &request,
                    const std::string &now) {
    // A returned value first, so a pool's values are used up in order. The
    // outer state test makes a value two stations reach at once go to one.
    std::vector<SqlRow> rows = t.Run(
        "UPDATE pool_values SET state = 'reserved', unit_id = ?, changed_at = ?, field = ?, address = ?"
        " WHERE state = 'returned' AND id = (SELECT id FROM pool_values WHERE pool = ? AND state = 'returned'"
        " ORDER BY n LIMIT 1) RETURNING id, n",
        {SqlNumber(unit), now, request.field, Number(request.address), request.pool});
    if (!rows.empty()) {
        auto n = static_cast<std::uint64_t>(SqlInteger(rows[0][1]));
        PoolValue value = request.value(n);
        // The number is known only after the update, so text and bytes need a second statement,
        // which replaces what the former holder's request produced.
        t.Run("UPDATE pool_values SET value = ?, bytes = ? WHERE id = ?", {value.text, value.bytes, rows[0][0]});
        return n;
    }
    // A new value; one a board kept (keep-existing) ahead of the pool is skipped.
    for (;;) {
        // Advancing the counter and reading it are one statement, so two stations cannot get the
        // same number. With size 3 and next_value 2 it returns 2 and stores 3; the next call
        // matches no row and the pool is exhausted.
        rows = t.Run("UPDATE pools SET next_value = next_value + 1 WHERE name = ? AND next_value < size"
                     " RETURNING next_value - 1",
                     {request.pool});
        if (rows.empty()) {
            throw PoolExhausted("the pool '" + request.pool + "' of the field '" + request.field +
                                "' has no value left (" + request.definition + ", all issued)");
        }
        auto n = static_cast<std::uint64_t>(SqlInteger(rows[0][0]));
        PoolValue value = request.value(n);
        // No row comes back when (pool, n) exists already. If KeepValue stored n = 5 while
        // next_value was 3, then 3 and 4 are issued, 5 is passed over and 6 comes next. Each turn
        // advances the counter, so the loop ends at size.
        rows = t.Run("INSERT INTO pool_values (pool, n, value, bytes, field, address, state, unit_id, changed_at)"
                     " VALUES (?, ?, ?, ?, ?, ?, 'reserved', ?, ?) ON CONFLICT (pool, n) DO NOTHING RETURNING id",
                     {request.pool, Number(n), value.text, value.bytes, request.field, Number(request.address),
                      SqlNumber(unit), now});
        if (!rows.empty()) return n;
    }
}

// Reads columns by position, so the SELECT in IssuedValues must keep this order.
IssuedValue ValueOf(const SqlRow &row) {
    IssuedValue value;
    value.id = SqlInteger(row[0]);
    value.pool = row[1].value_or("");
    value.n = static_cast<std::uint64_t>(SqlInteger(row[2]));
    value.value = row[3].value_or("");
    value.bytes = row[4].value_or("");
    value.field = row[5].value_or("");
    value.address = static_cast<std::uint64_t>(SqlInteger(row[6]));
    value.state = StateFromName(row[7].value_or("")).value_or(ValueState::kReserved);
    value.unit_id = SqlInteger(row[8]);
    value.changed_at = row[9].value_or("");
    return value;
}

}  // namespace

const char *ValueStateName(ValueState state) {
    switch (state) {
        case ValueState::kReserved: return "reserved";
        case ValueState::kCommitted: return "committed";
        case ValueState::kSpent: return "spent";
        case ValueState::kReturned: return "returned";
    }
    return "reserved";
}

std::vector<std::uint64_t> ReserveValues(SqlConnection::Transaction &t, std::int64_t unit,
                                         const std::vector<PoolRequest> &requests, const std::string &now) {
    std::vector<std::uint64_t> taken;
    for (const PoolRequest &request : requests) {
        EnsurePool(t, request);
        std::uint64_t n = Claim(t, unit, request, now);
        taken.push_back(n);
        // This log row stays when the value is later returned and issued to another unit.
        // request.value must give the same text for the same n, as Claim has already stored it
        // once.
        t.Run("INSERT INTO unit_values (unit_id, field, pool, value, origin) VALUES (?, ?, ?, ?, 'issued')",
              {SqlNumber(unit), request.field, request.pool, request.value(n).text});
    }
    return taken;
}

void SettleValues(SqlConnection::Transaction &t, std::int64_t unit, ValueState to, const std::string &now) {
    t.Run("UPDATE pool_values SET state = ?, changed_at = ? WHERE unit_id = ? AND state = 'reserved'",
          {ValueStateName(to), now, SqlNumber(unit)});
}

// The state test and RETURNING make this one atomic step: of two callers settling the same id,
// only the one that found it reserved gets true.
bool SettleValue(SqlConnection &connection, std::int64_t id, ValueState to, const std::string &now) {
    return !connection
                .Run("UPDATE pool_values SET state = ?, changed_at = ? WHERE id = ? AND state = 'reserved' RETURNING id",
                     {ValueStateName(to), now, SqlNumber(id)})
                .empty();
}

void KeepValue(SqlConnection::Transaction &t, std::int64_t unit, const PoolRequest &request, std::uint64_t n,
               const std::string &now) {
    EnsurePool(t, request);
    PoolValue value = request.value(n);
    // Never issued from this record: it is this board's now. Returned to the
    // pool, or in doubt for a unit whose board may read blank later, although
    // this board holds it: committed to this unit, never issued again.
    t.Run("INSERT INTO pool_values (pool, n, value, bytes, field, address, state, unit_id, changed_at)"
          " VALUES (?, ?, ?, ?, ?, ?, 'committed', ?, ?) ON CONFLICT (pool, n) DO NOTHING",
          {request.pool, Number(n), value.text, value.bytes, request.field, Number(request.address), SqlNumber(unit),
           now});
    // Committed and spent rows are left as they are, including the one just inserted above.
    t.Run("UPDATE pool_values SET state = 'committed', unit_id = ?, changed_at = ? WHERE pool = ? AND n = ?"
          " AND state IN ('returned', 'reserved')",
          {SqlNumber(unit), now, request.pool, Number(n)});
    t.Run("INSERT INTO unit_values (unit_id, field, pool, value, origin) VALUES (?, ?, ?, ?, 'kept')",
          {SqlNumber(unit), request.field, request.pool, value.text});
}

std::vector<IssuedValue> IssuedValues(SqlConnection &connection, const ValueFilter &filter) {
    std::string sql =
        "SELECT id, pool, n, value, bytes, field, address, state, unit_id, changed_at FROM pool_values WHERE 1 = 1";
    std::vector<SqlValue> parameters;
    if (!filter.value.empty()) {
        sql += " AND value = ?";
        parameters.push_back(filter.value);
    }
    if (filter.unit_id) {
        sql += " AND unit_id = ?";
        parameters.push_back(SqlNumber(filter.unit_id));
    }
    if (filter.state) {
        sql += " AND state = ?";
        parameters.push_back(std::string(ValueStateName(*filter.state)));
    }
    std::vector<IssuedValue> values;
    for (const SqlRow &row : connection.Run(sql + " ORDER BY pool, n", parameters)) values.push_back(ValueOf(row));
    return values;
}

std::vector<UnitValueRow> UnitValues(SqlConnection &connection, std::int64_t unit_id, const std::string &value) {
    std::string sql = "SELECT unit_id, field, pool, value, origin FROM unit_values WHERE ";
    std::vector<SqlValue> parameters;
    // A nonzero unit_id decides alone; value is looked at only when it is 0.
    if (unit_id) {
        sql += "unit_id = ?";
        parameters.push_back(SqlNumber(unit_id));
    } else {
        sql += "value = ?";
        parameters.push_back(value);
    }
    std::vector<UnitValueRow> rows;
    for (const SqlRow &row : connection.Run(sql + " ORDER BY id", parameters)) {
        rows.push_back({SqlInteger(row[0]), row[1].value_or(""), row[2].value_or(""), row[3].value_or(""),
                        row[4].value_or("")});
    }
    return rows;
}

std::vector<PoolCounts> CountPools(SqlConnection &connection) {
    std::vector<PoolCounts> pools;
    for (const SqlRow &row : connection.Run("SELECT name, definition, size, next_value FROM pools ORDER BY name")) {
        PoolCounts counts;
        counts.pool = row[0].value_or("");
        counts.definition = row[1].value_or("");
        counts.size = static_cast<std::uint64_t>(SqlInteger(row[2]));
        counts.issued = static_cast<std::uint64_t>(SqlInteger(row[3]));
        // GROUP BY gives no row for a state without values, so its count stays at the 0 PoolCounts
        // starts with.
        for (const SqlRow &state :
             connection.Run("SELECT state, COUNT(*) FROM pool_values WHERE pool = ? GROUP BY state", {counts.pool})) {
            auto name = StateFromName(state[0].value_or(""));
            auto count = static_cast<std::uint64_t>(SqlInteger(state[1]));
            if (name == ValueState::kReserved) counts.reserved = count;
            if (name == ValueState::kCommitted) counts.committed = count;
            if (name == ValueState::kSpent) counts.spent = count;
            if (name == ValueState::kReturned) counts.returned = count;
        }
        pools.push_back(counts);
    }
    return pools;
}

}  // namespace vardex::cli::records
