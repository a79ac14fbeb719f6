// Pools of per-unit values (serial numbers, MAC addresses, list entries),
// shared by every station on one record: each value is issued exactly once.
//
//   reserve   inside a transaction before the unit's write starts: the
//             lowest returned value of the pool, else its next new one;
//   committed with the unit's passed row (one transaction);
//   returned  the unit failed before any sector was changed: issued again;
//   spent     it failed after: the board may hold it, it is never issued again;
//   reserved  with no end ("in doubt"): the station died; only `serial
//             resolve` settles it, from what the board holds.
//
// Issued = committed + spent + returned + reserved, for every pool.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "sql_connection.h"

namespace vardex::cli::records {

// A pool that has no value left (its end, or a list's last entry).
struct PoolExhausted : std::runtime_error {
    using std::runtime_error::runtime_error;
};

enum class ValueState { kReserved, kCommitted, kSpent, kReturned };
// "reserved", "committed", "spent", "returned" (as stored).
const char *ValueStateName(ValueState state);

// What a value is, once its number in the pool is known.
struct PoolValue {
    std::string text;   // as records show it, e.g. "SN00000042"
    std::string bytes;  // what goes on the flash, lower-case hex
};

// One value a unit asks for.
struct PoolRequest {
    std::string pool;        // its name, shared by the jobs and stations naming it
    std::string definition;  // every user of a pool must agree on it
    std::uint64_t size = 0;  // values in the pool (n from 0 to size - 1)
    std::string field;       // the job's field it goes into
    std::uint64_t address = 0;
    std::function<PoolValue(std::uint64_t n)> value;
};

// A value as the store holds it.
struct IssuedValue {
    std::int64_t id = 0;
    std::string pool, field, value, bytes;
    std::uint64_t n = 0, address = 0;
    ValueState state = ValueState::kReserved;
    std::int64_t unit_id = 0;
    std::string changed_at;
};

// Reserves one value of each request for `unit` and lists them in the
// unit's values; gives each one's n. Throws PoolExhausted (then nothing is
// reserved: the transaction rolls back), or StoreError.
std::vector<std::uint64_t> ReserveValues(SqlConnection::Transaction &t, std::int64_t unit,
                                         const std::vector<PoolRequest> &requests, const std::string &now);
// Moves `unit`'s reserved values to `to`.
void SettleValues(SqlConnection::Transaction &t, std::int64_t unit, ValueState to, const std::string &now);
// Moves one reserved value to `to`; false when it is no longer reserved.
bool SettleValue(SqlConnection &connection, std::int64_t id, ValueState to, const std::string &now);
// Value n, which the board already holds (keep-existing), listed with the
// unit as kept. A value of the pool not issued yet, returned or in doubt
// becomes committed to the unit so it is never issued to another board.
void KeepValue(SqlConnection::Transaction &t, std::int64_t unit, const PoolRequest &request, std::uint64_t n,
               const std::string &now);

// Which values a listing covers; empty fields match all.
struct ValueFilter {
    std::string value;                   // exactly this text
    std::int64_t unit_id = 0;            // 0: any
    std::optional<ValueState> state;
};
std::vector<IssuedValue> IssuedValues(SqlConnection &connection, const ValueFilter &filter);

// What a unit got: (field, value, "issued" or "kept"), in the order it got them.
struct UnitValueRow {
    std::int64_t unit_id = 0;
    std::string field, pool, value, origin;
};
std::vector<UnitValueRow> UnitValues(SqlConnection &connection, std::int64_t unit_id, const std::string &value = "");

// Every pool with its counts by state.
struct PoolCounts {
    std::string pool, definition;
    std::uint64_t size = 0, issued = 0;  // issued: values ever taken from it (next n)
    std::uint64_t reserved = 0, committed = 0, spent = 0, returned = 0;
};
std::vector<PoolCounts> CountPools(SqlConnection &connection);

}  // namespace vardex::cli::records
