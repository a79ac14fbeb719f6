// The parts of the benchmark; each adds its rows to the table.
#pragma once

#include "plan.h"
#include "table.h"

namespace vardex::bench {

// Window 1: the library beside the raw stop-and-wait loop, against vardex-sim
// and against the trivial peer, upload and download.
void CompareOnLoopback(const Plan &plan, Table *table);
// vardex-sim with --latency-ms: every latency with every window.
void SweepLatency(const Plan &plan, Table *table);
// The simulator's delayed replies: lateness against their due time, and the
// bytes a second its reply path carries.
void MeasureSimReplies(const Plan &plan, Table *table);
// One handle per programmer, all at once, each in its own thread.
void RunGangs(const Plan &plan, Table *table);
// The safe write (VardexWriteImage) beside its minimum, for a share of its
// sectors changed, full and touched verify, also with realistic device times.
void MeasureSafeWrite(const Plan &plan, Table *table);
// Peak resident size of the vardex tool writing images, plain and --auto.
void MeasureToolMemory(const Plan &plan, Table *table);

// The record's cost per unit, SQLite and PostgreSQL, beside a 4 MiB write.
void MeasureRecords(const Plan &plan, Table *table);
// vardex_bench --record-cost N, under a throw-away PostgreSQL cluster: prints
// "record-cost SECONDS" per unit. The exit status.
int RecordCostChild(int argc, char **argv);

// Per-unit values (a serial and a MAC address) reserved and committed per
// unit, SQLite and PostgreSQL, beside a 4 MiB write.
void MeasureUnitData(const Plan &plan, Table *table);
// vardex_bench --unit-data-cost N, under a throw-away PostgreSQL cluster.
int UnitDataCostChild(int argc, char **argv);

}  // namespace vardex::bench
