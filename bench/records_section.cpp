// The record's cost per unit (its "started" row and its completion, on
// SQLite and on PostgreSQL) beside the time of a 4 MiB write by the tool,
// the unit's own time on a line. Target: at most 1% of it.
//
// PostgreSQL is measured in this binary run again under a throw-away cluster,
// with --record-cost (postgres_cost.h).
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
#endif

namespace vardex::bench {

#if !defined(VARDEX_RECORDS_BENCH) || !defined(VARDEX_CLI_BINARY)
void MeasureRecords(const Plan &, Table *table) {
    table->Add({"records: the vardex tool is not built", "", "", "", "", Verdict::Failed});
}
int RecordCostChild(int, char **) { return 1; }
#else

namespace {

constexpr double kMostShare = 0.01;
using Clock = std::chrono::steady_clock;

// Seconds per unit for `units` rows, each begun and completed as a run does; negative on failure.
double RecordSecondsPerUnit(const std::string &location, int units) {
    try {
        auto store = cli::records::Store::Open(cli::records::ResolveStoreLocation(location));
        cli::records::UnitStart start;
        start.job_name = "bench";
        start.job_digest = std::string(64, 'a');
        start.image_digest = std::string(64, 'b');
        start.station = "bench";
        start.site_address = "127.0.0.1";
        start.lot = "17";
        start.tool_version = start.library_version = "bench";
        cli::records::UnitEnd end;
        end.messages = {"programmed 4194304 bytes", "4194304 bytes at 0x00000000: 1024 of 1024 sectors changed"};
        end.steps = {{"connect", 0.001}, {"read back", 0.1}, {"program", 0.2}, {"verify", 0.1}};
        end.bytes_programmed = end.bytes_verified = 4u << 20;
        const Clock::time_point began = Clock::now();
        for (int i = 0; i < units; ++i) {
            start.site_index = i;
            start.started_at = end.ended_at = "2026-12-24T10:00:00Z";
            std::int64_t id = store->BeginUnit(start);
            store->EndUnit(id, end);
        }
        return std::chrono::duration<double>(Clock::now() - began).count() / units;
    } catch (const cli::records::StoreError &e) {
        std::fprintf(stderr, "bench: records: %s\n", e.what());
        return -1;
    }
}

// The median time of `runs` 4 MiB writes by the tool (the default safe
// write, two images in turn, so that every run programs every sector).
double MedianWriteSeconds(const std::string &address, std::size_t size, int runs) {
    const std::string images[2] = {"record_a.bin", "record_b.bin"};
    for (unsigned i = 0; i < 2; ++i) WriteHostFile(images[i], RandomBytes(size, 11 + i));
    std::vector<double> seconds;
    for (int run = 0; run < runs; ++run) {
        const Clock::time_point began = Clock::now();
        test::ChildProcess tool({VARDEX_CLI_BINARY, "--ip", address, "--no-progress", "write", images[run % 2],
                                 "--start", "0"},
                                {"", {}, test::NullDevice()});
        if (tool.Wait(std::chrono::minutes(5)) != 0) return -1;
        seconds.push_back(std::chrono::duration<double>(Clock::now() - began).count());
    }
    std::sort(seconds.begin(), seconds.end());
    return seconds[seconds.size() / 2];
}

std::string Percent(double share) {
    if (share < 0) return "failed";
    char text[32];
    std::snprintf(text, sizeof text, "%.2f%%", share * 100);
    return text;
}

void AddRow(Table *table, const char *backend, double per_unit, double write) {
    const bool measured = per_unit >= 0 && write > 0;
    table->Add({std::string("record per unit, ") + backend, Milliseconds(per_unit),
                SizeName(4u << 20) + " write: " + Milliseconds(write), measured ? Percent(per_unit / write) : "failed",
                "<= 1%", Check(measured, per_unit / write <= kMostShare)});
}

}  // namespace

int RecordCostChild(int argc, char **argv) {
    return PrintPostgresCost(argc, argv, "record-cost", RecordSecondsPerUnit);
}

void MeasureRecords(const Plan &plan, Table *table) {
    const std::size_t size = 4u << 20;
    const auto sim = Programmer::Sim({});
    std::fprintf(stderr, "bench: records, %d units beside a %s write\n", plan.record_units, SizeName(size).c_str());
    const double write = sim ? MedianWriteSeconds(sim->address(), size, plan.record_write_runs) : -1;
    AddRow(table, "SQLite (WAL, synchronous)", RecordSecondsPerUnit("bench_records.sqlite3", plan.record_units), write);
    if (!PostgresAvailable(table, "record per unit")) return;
    AddRow(table, "PostgreSQL (local server)", PostgresSecondsPerUnit("record-cost", plan.record_units), write);
}

#endif

}  // namespace vardex::bench
