// The cost of a unit's per-unit values on a line: reserving a serial number
// and a MAC address in one transaction before the write, and committing them
// with the unit's completed row after, on SQLite and on PostgreSQL, beside
// the time of a 4 MiB write by the tool. No target: it is shown.
//
// PostgreSQL runs as the record's row does: this binary again, under a
// throw-away cluster, with --unit-data-cost (postgres_cost.h).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "host_files.h"
#include "postgres_cost.h"
#include "process/child_process.h"
#include "programmer.h"
#include "sections.h"

#ifdef VARDEX_RECORDS_BENCH
#include "cli/production/records/store.h"
#include "cli/production/records/value_pools.h"
#endif

namespace vardex::bench {

#if !defined(VARDEX_RECORDS_BENCH) || !defined(VARDEX_CLI_BINARY)
void MeasureUnitData(const Plan &, Table *table) {
    table->Add({"unit data: the vardex tool is not built", "", "", "", "", Verdict::Failed});
}
int UnitDataCostChild(int, char **) { return 1; }
#else

namespace {

using Clock = std::chrono::steady_clock;

cli::records::PoolRequest Request(const char *pool, std::uint64_t size) {
    cli::records::PoolRequest request;
    request.pool = pool;
    request.definition = std::string(pool) + " bench";
    request.size = size;
    request.field = pool;
    request.address = 0x1000;
    request.value = [](std::uint64_t n) { return cli::records::PoolValue{"V" + std::to_string(n), "00"}; };
    return request;
}

// Seconds per unit for the values of `units` units, each reserved and then
// committed with its row as a run does; negative on failure.
double ValuesSecondsPerUnit(const std::string &location, int units) {
    try {
        auto store = cli::records::Store::Open(cli::records::ResolveStoreLocation(location));
        const std::vector<cli::records::PoolRequest> requests = {Request("serial", 1u << 30),
                                                                 Request("mac", 1u << 24)};
        cli::records::UnitStart start;
        start.job_name = "bench";
        start.site_address = "127.0.0.1";
        start.started_at = "2026-12-24T10:00:00Z";
        cli::records::UnitEnd end;
        end.ended_at = start.started_at;
        std::vector<std::int64_t> ids;
        for (int i = 0; i < units; ++i) ids.push_back(store->BeginUnit(start));  // outside the measure
        const Clock::time_point began = Clock::now();
        for (std::int64_t id : ids) {
            store->connection().InTransaction([&](cli::records::SqlConnection::Transaction &t) {
                cli::records::ReserveValues(t, id, requests, start.started_at);
            });
            store->connection().InTransaction([&](cli::records::SqlConnection::Transaction &t) {
                store->EndUnit(t, id, end);
                cli::records::SettleValues(t, id, cli::records::ValueState::kCommitted, end.ended_at);
            });
        }
        // The row's own completion is the record's cost, measured there: take it out.
        const double values = std::chrono::duration<double>(Clock::now() - began).count();
        const Clock::time_point rows_began = Clock::now();
        for (std::int64_t id : ids) store->EndUnit(id, end);
        const double rows = std::chrono::duration<double>(Clock::now() - rows_began).count();
        return std::max(0.0, values - rows) / units;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "bench: unit data: %s\n", e.what());
        return -1;
    }
}

double WriteSeconds(const std::string &address, std::size_t size) {
    WriteHostFile("unit_data.bin", RandomBytes(size, 21));
    const Clock::time_point began = Clock::now();
    test::ChildProcess tool({VARDEX_CLI_BINARY, "--ip", address, "--no-progress", "write", "unit_data.bin", "--start",
                             "0"},
                            {"", {}, test::NullDevice()});
    if (tool.Wait(std::chrono::minutes(5)) != 0) return -1;
    return std::chrono::duration<double>(Clock::now() - began).count();
}

void AddRow(Table *table, const char *backend, double per_unit, double write) {
    const bool measured = per_unit >= 0 && write > 0;
    char share[32] = "failed";
    if (measured) std::snprintf(share, sizeof share, "%.2f%%", per_unit / write * 100);
    table->Add({std::string("serial + MAC reserved and committed per unit, ") + backend, Milliseconds(per_unit),
                SizeName(4u << 20) + " write: " + Milliseconds(write), share, "shown",
                measured ? Verdict::None : Verdict::Failed});
}

}  // namespace

int UnitDataCostChild(int argc, char **argv) {
    return PrintPostgresCost(argc, argv, "unit-data-cost", ValuesSecondsPerUnit);
}

void MeasureUnitData(const Plan &plan, Table *table) {
    const std::size_t size = 4u << 20;
    const auto sim = Programmer::Sim({});
    std::fprintf(stderr, "bench: unit data, %d units beside a %s write\n", plan.record_units, SizeName(size).c_str());
    const double write = sim ? WriteSeconds(sim->address(), size) : -1;
    AddRow(table, "SQLite", ValuesSecondsPerUnit("bench_unit_data.sqlite3", plan.record_units), write);
    if (!PostgresAvailable(table, "unit data per unit")) return;
    AddRow(table, "PostgreSQL", PostgresSecondsPerUnit("unit-data-cost", plan.record_units), write);
}

#endif

}  // namespace vardex::bench
