/*
 * Reports on issued per-unit values and settles those still reserved by reading the board. Each
 * command runs its work inside one wrapper that opens the record store and turns usage and store
 * errors into exit codes. The reports combine two queries: the values units were given, and the
 * values as they are issued now; a value found only in the first has gone back to its pool.
 * Settling compares flash bytes with the recorded ones and picks a final state for each value.
 * JSON and text output are built from the same query results.
 */
#include "value_reports.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <sstream>

#include <json/value.h>

#include "cli/jobs/flash_run.h"
#include "cli/jobs/flash_windows.h"
#include "cli/planning/numbers.h"
#include "cli/production/records/value_pools.h"
#include "cli/production/text_table.h"
#include "cli/runs/output.h"
#include "cli/runs/report.h"
#include "cli/runs/run_display.h"
#include "cli/runs/target_run.h"
#include "cli/runs/usage_error.h"
#include "cli/runs/work_dir.h"
#include "vardex.h"

namespace vardex::cli::production {

namespace {

using records::IssuedValue;
using records::ValueState;

// Takes the trace text and drops it; ResolveSerial installs it when tracing was not asked for.
void DiscardTrace(const wchar_t *, void *) {}

// Runs work on an open store and returns its exit code. The lambda may throw UsageProblem itself,
// for an unknown unit say, and it is reported just like a bad store location. Exceptions other
// than the two caught here pass through to the caller.
int WithStore(const Invocation &inv, const std::function<int(records::Store &)> &work) {
    try {
        records::StoreLocation where = records::ResolveStoreLocation(inv.records);
        std::error_code ec;
        // For sqlite the location is a path, so a missing file ends as a usage error before Open
        // is tried. Passing ec makes exists() return false on a file system error instead of
        // throwing a type not caught below.
        if (where.backend->name == std::string("sqlite") && !std::filesystem::exists(where.location, ec)) {
            throw UsageProblem("there is no record at " + where.location + " (--records names another)");
        }
        std::unique_ptr<records::Store> store = records::Store::Open(where);
        return work(*store);
    } catch (const UsageProblem &usage) {
        ReportUsageError(inv.command, usage.what(), inv.json);
        return kExitUsage;
    } catch (const records::StoreError &e) {
        std::cerr << "vardex " << inv.command << ": " << e.what() << "\n";
        return kExitRefused;
    }
}

// Reserved is the one state with its own wording here; text and JSON both go through this
// function, so they agree.
const char *Shown(ValueState state) { return state == ValueState::kReserved ? "in doubt" : records::ValueStateName(state); }

Json::Value JsonOf(const IssuedValue &value, const std::optional<records::UnitRecord> &unit) {
    Json::Value v;
    v["pool"] = value.pool;
    v["field"] = value.field;
    v["value"] = value.value;
    v["address"] = Hex32(value.address);
    v["state"] = Shown(value.state);
    v["unit"] = static_cast<Json::Int64>(value.unit_id);
    // Without a unit row these three keys are left out of the object, while the text tables print
    // "?" in their place.
    if (unit) {
        v["station"] = unit->start.station;
        v["site"] = unit->start.site_address;
        v["started_at"] = unit->start.started_at;
    }
    return v;
}

std::int64_t UnitIdOf(const std::string &text) {
    char *end = nullptr;
    // strtoll stops at the first character it cannot use, so "12x" leaves *end at 'x' and is
    // refused. An empty text needs its own test, because there *end is already the terminator.
    // Zero is refused too: the recorder uses id 0 for a unit with no row.
    long long id = std::strtoll(text.c_str(), &end, 10);
    if (text.empty() || *end || id <= 0) throw UsageProblem("UNIT is a unit id (a number from records audit)");
    return id;
}

std::vector<std::uint8_t> BytesOfHex(const std::string &hex) {
    std::vector<std::uint8_t> bytes;
    // Takes two digits at a time: "0A1F" gives 0x0A, then 0x1F.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

}  // namespace

// Prints the counts of each pool and then the values still reserved. Both queries run before the
// output format is chosen, so JSON and text show the same data.
int AuditValues(const Invocation &inv) {
    return WithStore(inv, [&inv](records::Store &store) -> int {
        std::vector<records::PoolCounts> pools = records::CountPools(store.connection());
        records::ValueFilter filter;
        filter.state = ValueState::kReserved;
        std::vector<IssuedValue> doubtful = records::IssuedValues(store.connection(), filter);
        if (inv.json) {
            Json::Value report;
            report["pools"] = Json::Value(Json::arrayValue);
            for (const records::PoolCounts &p : pools) {
                Json::Value v;
                v["pool"] = p.pool;
                v["definition"] = p.definition;
                v["size"] = static_cast<Json::UInt64>(p.size);
                // Issued is the sum of all four states, returned ones included: 2 reserved, 5
                // committed, 1 spent and 3 returned make 11. The text table adds up the same four.
                v["issued"] = static_cast<Json::UInt64>(p.reserved + p.committed + p.spent + p.returned);
                v["committed"] = static_cast<Json::UInt64>(p.committed);
                v["spent"] = static_cast<Json::UInt64>(p.spent);
                v["returned"] = static_cast<Json::UInt64>(p.returned);
                v["in_doubt"] = static_cast<Json::UInt64>(p.reserved);
                report["pools"].append(v);
            }
            report["in_doubt"] = Json::Value(Json::arrayValue);
            for (const IssuedValue &value : doubtful) report["in_doubt"].append(JsonOf(value, store.Unit(value.unit_id)));
            std::cout << JsonLine(report) << "\n";
            return kExitOk;
        }
        TextTable counts({"pool", "values", "issued", "committed", "spent", "returned", "in doubt"});
        for (const records::PoolCounts &p : pools) {
            counts.AddRow({p.pool, std::to_string(p.size),
                           std::to_string(p.reserved + p.committed + p.spent + p.returned), std::to_string(p.committed),
                           std::to_string(p.spent), std::to_string(p.returned), std::to_string(p.reserved)});
        }
        counts.Print(std::cout, {});
        if (doubtful.empty()) {
            std::cout << "no value in doubt\n";
            return kExitOk;
        }
        std::cout << "\nin doubt (reserved by a unit whose run never completed; `vardex serial resolve UNIT` "
                     "settles them):\n";
        TextTable table({"unit", "station", "site", "started", "field", "value", "address"});
        for (const IssuedValue &value : doubtful) {
            // The unit is looked up for each value and may be absent; the row is still printed, so
            // no doubtful value drops out of the list.
            auto unit = store.Unit(value.unit_id);
            table.AddRow({std::to_string(value.unit_id), unit ? unit->start.station : "?",
                          unit ? unit->start.site_address : "?", unit ? unit->start.started_at : "?", value.field,
                          value.value, Hex32(value.address)});
        }
        table.Print(std::cout, {1, 2, 3, 4, 5});
        std::cout << doubtful.size() << (doubtful.size() == 1 ? " value in doubt\n" : " values in doubt\n");
        return kExitOk;
    });
}

namespace {

// Each value a unit got with what became of it: the state it has now, or
// "returned" when it went back and another unit has it now.
std::vector<std::pair<records::UnitValueRow, std::string>> ValuesOfUnit(records::Store &store, std::int64_t unit) {
    records::ValueFilter filter;
    filter.unit_id = unit;
    // Keyed by field and value together, since two fields of one unit can hold the same text.
    std::map<std::pair<std::string, std::string>, ValueState> states;
    for (const IssuedValue &value : records::IssuedValues(store.connection(), filter)) {
        states[{value.field, value.value}] = value.state;
    }
    std::vector<std::pair<records::UnitValueRow, std::string>> values;
    for (const records::UnitValueRow &row : records::UnitValues(store.connection(), unit)) {
        auto state = states.find({row.field, row.value});
        // Origin is tested first, so a kept value never takes a state from the map. An issued
        // value missing from the map no longer belongs to this unit: if unit 3 got SN1 and unit 9
        // has it now, the query for unit 3 does not find it and the result is "returned".
        values.push_back({row, row.origin == "kept"      ? "kept"
                               : state != states.end() ? Shown(state->second)
                                                       : "returned"});
    }
    return values;
}

}  // namespace

void PrintUnitValues(records::Store &store, std::int64_t unit, std::ostream &out) {
    for (const auto &[row, state] : ValuesOfUnit(store, unit)) {
        // A kept value was never issued to this unit, so the line says where it came from instead
        // of giving a state.
        std::string fate = row.origin == "kept" ? "kept: the board already held it" : "issued, " + state;
        // The label is padded to 17 characters, so the field name starts in the same column on
        // each line.
        char line[512];
        std::snprintf(line, sizeof line, "%-17s %s %s (%s)\n", "value", row.field.c_str(), row.value.c_str(),
                      fate.c_str());
        out << line;
    }
}

// Uses the same rows and states as PrintUnitValues, but leaves origin and state as separate keys
// instead of joining them into a phrase. A unit without values gives an empty array, not null.
Json::Value UnitValuesJson(records::Store &store, std::int64_t unit) {
    Json::Value list(Json::arrayValue);
    for (const auto &[row, state] : ValuesOfUnit(store, unit)) {
        Json::Value v;
        v["field"] = row.field;
        v["pool"] = row.pool;
        v["value"] = row.value;
        v["origin"] = row.origin;
        v["state"] = state;
        list.append(v);
    }
    return list;
}

// Lists each unit that ever got the value, not just the one that has it now. The rows come from
// the units' history; the issued values only supply the present state.
int ShowValueOwners(const Invocation &inv) {
    return WithStore(inv, [&inv](records::Store &store) -> int {
        std::vector<records::UnitValueRow> rows = records::UnitValues(store.connection(), 0, inv.value);
        records::ValueFilter filter;
        filter.value = inv.value;
        std::vector<IssuedValue> issued = records::IssuedValues(store.connection(), filter);
        // Decided by the history alone, so a value that has since gone back to its pool is still
        // found.
        if (rows.empty()) throw UsageProblem("no unit got the value " + inv.value);
        Json::Value list(Json::arrayValue);
        TextTable table({"unit", "field", "origin", "state", "station", "site", "started", "result"});
        for (const records::UnitValueRow &row : rows) {
            // Starts from what holds when no issued value matches, and the loop below replaces it
            // on a match. With rows for units 3 and 9 and the value now committed to unit 9, unit
            // 3 stays "returned" and unit 9 becomes "committed".
            std::string state = row.origin == "kept" ? "kept" : "returned";
            for (const IssuedValue &value : issued) {
                // The value's text was already filtered by the query, so unit and field are enough
                // to match.
                if (value.unit_id == row.unit_id && value.field == row.field) state = Shown(value.state);
            }
            auto unit = store.Unit(row.unit_id);
            std::string result = unit ? records::UnitResultName(unit->result()) : "?";
            // A row that was started but never completed has no end, so this replaces whatever
            // result() gave for it.
            if (unit && !unit->end) result = "interrupted";
            Json::Value v;
            v["unit"] = static_cast<Json::Int64>(row.unit_id);
            v["field"] = row.field;
            v["value"] = row.value;
            v["origin"] = row.origin;
            v["state"] = state;
            v["result"] = result;
            if (unit) {
                v["station"] = unit->start.station;
                v["site"] = unit->start.site_address;
                v["unit_tag"] = unit->start.unit_tag;
                v["started_at"] = unit->start.started_at;
            }
            list.append(v);
            table.AddRow({std::to_string(row.unit_id), row.field, row.origin, state, unit ? unit->start.station : "?",
                          unit ? unit->start.site_address : "?", unit ? unit->start.started_at : "?", result});
        }
        // The loop fills both the list and the table; just one of them is printed.
        if (inv.json) {
            std::cout << JsonLine(list) << "\n";
        } else {
            table.Print(std::cout, {1, 2, 3, 4, 5, 6, 7});
        }
        return kExitOk;
    });
}

// Settles what an unfinished run left reserved for one unit. It checks the unit and its doubtful
// values first, then reads each field from the board, and settles each value as soon as its bytes
// are in. Values already settled are not touched, so running it again only handles what remains in
// doubt.
int ResolveSerial(const Invocation &inv) {
    return WithStore(inv, [&inv](records::Store &store) -> int {
        std::int64_t unit_id = UnitIdOf(inv.unit);
        auto unit = store.Unit(unit_id);
        if (!unit) throw UsageProblem("the record has no unit " + inv.unit);
        records::ValueFilter filter;
        filter.unit_id = unit_id;
        filter.state = ValueState::kReserved;
        std::vector<IssuedValue> doubtful = records::IssuedValues(store.connection(), filter);
        // Returns before the target check, so a unit with nothing to settle needs no board and no
        // address.
        if (doubtful.empty()) {
            std::cout << "unit " << unit_id << " has no value in doubt\n";
            return kExitOk;
        }
        // The board on the unit's own site unless --ip names where it is now.
        std::vector<std::string> targets = inv.targets_given ? inv.targets : std::vector<std::string>{unit->start.site_address};
        // Exactly one board, because the bytes read decide the fate of this unit's values, and the
        // code below looks only at outcomes[0].
        if (targets.size() != 1) throw UsageProblem("serial resolve reads one board: give one --ip");
        WorkDir work;
        if (!work.ok()) throw UsageProblem("cannot create a temporary directory");
        FlashRun run;
        run.inv = &inv;
        run.work = &work;
        // The job fills lines and undecided through references; they are read after RunOnTargets
        // returns.
        std::vector<std::string> lines;
        bool undecided = false;
        TargetJob job = [&](TargetContext &context) {
            for (const IssuedValue &value : doubtful) {
                // The recorded bytes give both what to compare with and how many bytes to read.
                std::vector<std::uint8_t> expected = BytesOfHex(value.bytes), held;
                PhaseProgress progress(context, "read " + value.field, expected.size());
                auto failed = ReadFlashRange(context, run, "serial resolve", {value.address, expected.size()},
                                             kTransferWindow, progress,
                                             [&held](std::uint64_t, const std::uint8_t *data, std::size_t length,
                                                     std::string *) {
                                                 // Data arrives in pieces, so each is appended until
                                                 // held covers the whole field.
                                                 held.insert(held.end(), data, data + length);
                                                 return true;
                                             });
                // A failed read leaves this value and those after it reserved; values settled
                // earlier in the loop stay settled.
                if (failed) return *failed;
                // Erased flash reads as 0xFF, so this means nothing was programmed there. The
                // match is tested first below, so a value whose own bytes are all 0xFF counts as
                // held. With 01 02 expected, 01 02 commits the value, FF FF returns it and 01 FF
                // spends it.
                bool blank = std::all_of(held.begin(), held.end(), [](std::uint8_t b) { return b == 0xFF; });
                // Other bytes: the value is not on this board, but something
                // wrote there; it is never issued again rather than risk a twin.
                ValueState to = held == expected ? ValueState::kCommitted : blank ? ValueState::kReturned
                                                                                   : ValueState::kSpent;
                const std::string why = held == expected ? "the board holds it: committed to unit " + std::to_string(unit_id)
                                        : blank          ? std::string("blank on the board: returned to the pool")
                                                         : std::string("other bytes on the board: spent, never issued again");
                // A false result means the value was not settled by this call. The loop goes on
                // with the others, and undecided turns the final exit code into kExitRefused.
                if (!records::SettleValue(store.connection(), value.id, to, UtcNow())) {
                    lines.push_back(value.field + " " + value.value + ": settled meanwhile by another station");
                    undecided = true;
                    continue;
                }
                lines.push_back(value.field + " " + value.value + " at " + Hex32(value.address) + ": " + why);
            }
            Outcome outcome = Judge(context.address, "serial resolve", 0, "");
            outcome.summary = "read back " + std::to_string(doubtful.size()) + " field(s)";
            return outcome;
        };
        // Set before the run starts, so the setting covers the connection as well as the reads.
        VardexSetTraceHandler(inv.trace ? nullptr : DiscardTrace, nullptr);
        Printer printer(std::cout, inv.json);
        std::unique_ptr<RunDisplay> display = MakeRunDisplay(printer, targets, DisplayModeOf(inv.progress));
        RunResult result = RunOnTargets(targets, "serial resolve", {inv.timeout_seconds, 1}, *display, job,
                                        [](const Outcome &) {});
        // Printed before the failure checks, so values settled ahead of a failed read are still
        // reported.
        for (const std::string &line : lines) std::cout << "  " << line << "\n";
        // Ends the process instead of returning: the job refers to locals of this function, which
        // a return would destroy.
        if (result.abandoned) EndProcess(kExitNoConnection);
        if (result.outcomes.empty() || !result.outcomes[0].ok()) {
            std::cerr << "vardex serial resolve: the board could not be read: its values stay in doubt\n";
            // With no outcome there is no verdict to translate, so the code falls back to
            // kExitRefused.
            return result.outcomes.empty() ? kExitRefused : ExitStatusOf(result.outcomes[0].verdict);
        }
        return static_cast<int>(undecided ? kExitRefused : kExitOk);
    });
}

}  // namespace vardex::cli::production
