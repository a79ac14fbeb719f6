/*
 * Prints what the record holds as a yield summary, a unit list, one unit's details or an export,
 * in text, JSON or CSV. Each command hands a lambda to Report, which opens the store, runs it and
 * turns exceptions into exit codes; ShowUnit first passes value lookups on to ShowValueOwners.
 * FilterOf turns the command line into a store filter, and JsonOf turns a row into named fields,
 * which the text view of one unit and the CSV export read back by key. Rows never completed pass
 * through Shown, so they appear as interrupted.
 */
#include "records_report.h"

#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <tuple>

#include <json/value.h>

#include "cli/production/records/store.h"
#include "cli/runs/outcome.h"
#include "cli/runs/output.h"
#include "cli/runs/usage_error.h"
#include "text_table.h"
#include "cli/production/unit_data/value_reports.h"

namespace vardex::cli::production {

namespace {

using records::UnitRecord;
using records::UnitResult;

// The result as reports show it: a row never completed was interrupted.
UnitResult Shown(UnitResult result) { return result == UnitResult::kStarted ? UnitResult::kInterrupted : result; }

// Looks for a missing SQLite file before opening, so a mistyped path becomes a usage error that
// names it. A PostgreSQL location is a URL, which a file test cannot check. The error_code
// overload does not throw; a path that cannot be examined counts as missing.
std::unique_ptr<records::Store> OpenForReading(const Invocation &inv) {
    records::StoreLocation where = records::ResolveStoreLocation(inv.records);
    std::error_code ec;
    if (where.backend->name == std::string("sqlite") && !std::filesystem::exists(where.location, ec)) {
        throw UsageProblem("there is no record at " + where.location + " (--records names another)");
    }
    return records::Store::Open(where);
}

records::UnitFilter FilterOf(const Invocation &inv) {
    records::UnitFilter filter;
    filter.job_name = inv.filter_job;
    filter.lot = inv.filter_lot;
    filter.site_address = inv.filter_site;
    filter.unit_tag = inv.filter_tag;
    filter.since = inv.filter_since;
    filter.until = inv.filter_until;
    filter.limit = inv.limit;
    if (!inv.filter_result.empty()) {
        // An unknown name gives an empty optional, which as a filter would match every row, so it
        // is refused here.
        filter.result = records::UnitResultFromName(inv.filter_result);
        if (!filter.result) throw UsageProblem("--result " + inv.filter_result + " is not a result name");
        // "interrupted" covers the rows never completed too; the store filters one name.
    }
    return filter;
}

std::vector<UnitRecord> Matching(records::Store &store, const Invocation &inv) {
    records::UnitFilter filter = FilterOf(inv);
    // An empty result also differs from kInterrupted, so a request without a result filter leaves
    // here after one query.
    if (filter.result != UnitResult::kInterrupted) return store.Units(filter);
    std::vector<UnitRecord> rows = store.Units(filter);
    // Only the result changes for the second query; job, lot, site, tag and dates narrow it as
    // they did the first.
    filter.result = UnitResult::kStarted;
    for (UnitRecord &row : store.Units(filter)) rows.push_back(std::move(row));
    return rows;
}

double SecondsOf(const UnitRecord &row) {
    double seconds = 0;
    if (row.end) {
        for (const records::StepTime &step : row.end->steps) seconds += step.seconds;
    }
    return seconds;
}

std::string Fixed(double value, int decimals) {
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// ShowUnit and ExportUnits look fields up by these keys, so renaming one here without changing
// their lists drops it from the text and CSV output.
Json::Value JsonOf(const UnitRecord &row) {
    const records::UnitStart &s = row.start;
    Json::Value v;
    v["unit"] = static_cast<Json::Int64>(row.id);
    v["job"] = s.job_name;
    v["job_digest"] = s.job_digest;
    v["image_digest"] = s.image_digest;
    v["station"] = s.station;
    v["site"] = s.site_address;
    v["site_index"] = s.site_index;
    v["cycle"] = s.cycle;
    v["lot"] = s.lot;
    v["operator"] = s.operator_name;
    v["unit_tag"] = s.unit_tag;
    v["started_at"] = s.started_at;
    v["result"] = records::UnitResultName(Shown(row.result()));
    // Tells a unit recorded as interrupted from one whose row was never finished, since result
    // reads interrupted for both.
    v["completed"] = static_cast<bool>(row.end);
    v["tool_version"] = s.tool_version;
    v["library_version"] = s.library_version;
    // The fields below are left out, not set to null, for an unfinished unit; the callers test
    // isMember for that.
    if (!row.end) return v;
    const records::UnitEnd &e = *row.end;
    v["ended_at"] = e.ended_at;
    v["status"] = e.status_word;
    Json::Value messages(Json::arrayValue);
    for (const std::string &m : e.messages) messages.append(m);
    v["messages"] = messages;
    Json::Value steps(Json::objectValue);
    // jsoncpp sorts object members by key, so the order of the run is lost here; ShowUnit takes
    // the steps from the row itself to keep it.
    for (const records::StepTime &step : e.steps) steps[step.step] = step.seconds;
    v["step_seconds"] = steps;
    v["bytes_erased"] = static_cast<Json::UInt64>(e.bytes_erased);
    v["bytes_programmed"] = static_cast<Json::UInt64>(e.bytes_programmed);
    v["bytes_verified"] = static_cast<Json::UInt64>(e.bytes_verified);
    return v;
}

// Runs a report; a store that cannot be read is a failure (1), a bad filter a usage error (2).
int Report(const Invocation &inv, const std::function<void(records::Store &)> &report) {
    // The report runs inside the try as well as the open, so a UsageProblem from FilterOf or
    // ShowUnit ends as a usage message. Other exception types pass through to the caller.
    try {
        std::unique_ptr<records::Store> store = OpenForReading(inv);
        report(*store);
        return kExitOk;
    } catch (const UsageProblem &usage) {
        ReportUsageError(inv.command, usage.what() + HelpPointer(inv.command), inv.json);
        return kExitUsage;
    } catch (const records::StoreError &e) {
        std::cerr << "vardex " << inv.command << ": " << e.what() << "\n";
        return kExitRefused;
    }
}

// Quotes a field only when it holds a comma, quote or line break, and doubles inner quotes: rev
// "B" becomes "rev ""B""".
std::string CsvField(const std::string &text) {
    if (text.find_first_of(",\"\n\r") == std::string::npos) return text;
    std::string quoted = "\"";
    for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

}  // namespace

int ShowYield(const Invocation &inv) {
    return Report(inv, [&inv](records::Store &store) {
        records::UnitFilter filter = FilterOf(inv);
        // Yield needs every outcome in its total, so a result filter is dropped, and the limit
        // with it; job, lot, site, tag and dates still apply.
        filter.result.reset();
        filter.limit = 0;
        struct Group {
            std::uint64_t total = 0;
            std::map<UnitResult, std::uint64_t> by_result;
        };
        std::map<std::tuple<std::string, std::string, std::string>, Group> groups;
        for (const records::ResultCount &count : store.CountResults(filter)) {
            Group &group = groups[{count.job_name, count.lot, count.site_address}];
            group.total += count.units;
            // Adds instead of assigning because two stored results can land on one key: 2 started
            // and 1 interrupted become 3 interrupted.
            group.by_result[Shown(count.result)] += count.units;
        }
        const std::vector<UnitResult> &results = records::FinalResults();
        if (inv.json) {
            Json::Value rows(Json::arrayValue);
            for (const auto &[key, group] : groups) {
                Json::Value row;
                row["job"] = std::get<0>(key);
                row["lot"] = std::get<1>(key);
                row["site"] = std::get<2>(key);
                row["total"] = static_cast<Json::UInt64>(group.total);
                for (UnitResult r : results) {
                    auto it = group.by_result.find(r);
                    row[records::UnitResultName(r)] = static_cast<Json::UInt64>(it == group.by_result.end() ? 0 : it->second);
                }
                // Reads back the count the loop above stored under passed, so it must come after
                // it. 47 of 50 units gives 94.0; starting from 100.0 keeps the division in
                // floating point.
                row["yield_percent"] = group.total ? 100.0 * row["passed"].asDouble() / group.total : 0.0;
                rows.append(row);
            }
            std::cout << JsonLine(rows) << "\n";
            return;
        }
        TextTable table({"job", "lot", "site", "total"});
        for (UnitResult r : results) table.AddColumn(records::UnitResultName(r));
        table.AddColumn("yield");
        // The closing line uses summed units, not an average of the groups: 9 of 10 and 45 of 90
        // give 54 of 100, so 54.0%, where averaging would give 70.0%.
        std::uint64_t total = 0, passed = 0;
        for (const auto &[key, group] : groups) {
            std::vector<std::string> cells = {std::get<0>(key), std::get<1>(key).empty() ? "-" : std::get<1>(key),
                                              std::get<2>(key), std::to_string(group.total)};
            // Must run over the same results in the same order as the AddColumn loop, or counts
            // land under the wrong heading.
            for (UnitResult r : results) {
                auto it = group.by_result.find(r);
                cells.push_back(std::to_string(it == group.by_result.end() ? 0 : it->second));
            }
            auto ok = group.by_result.find(UnitResult::kPassed);
            std::uint64_t good = ok == group.by_result.end() ? 0 : ok->second;
            cells.push_back(Fixed(group.total ? 100.0 * good / group.total : 0, 1) + "%");
            table.AddRow(cells);
            total += group.total;
            passed += good;
        }
        table.Print(std::cout, {1, 2, 3});
        std::cout << total << " units, " << passed << " passed, yield "
                  << Fixed(total ? 100.0 * passed / total : 0, 1) << "%\n";
    });
}

int ListUnits(const Invocation &inv) {
    return Report(inv, [&inv](records::Store &store) {
        std::vector<UnitRecord> rows = Matching(store, inv);
        if (inv.json) {
            Json::Value list(Json::arrayValue);
            for (const UnitRecord &row : rows) list.append(JsonOf(row));
            std::cout << JsonLine(list) << "\n";
            return;
        }
        TextTable table({"unit", "started (UTC)", "job", "lot", "station", "site", "tag", "result", "seconds"});
        for (const UnitRecord &row : rows) {
            const records::UnitStart &s = row.start;
            // A dash stands for an empty lot or tag, and for the time of a unit without an end,
            // where 0.00 would read as a measured time.
            table.AddRow({std::to_string(row.id), s.started_at, s.job_name, s.lot.empty() ? "-" : s.lot, s.station,
                          std::to_string(s.site_index) + " " + s.site_address, s.unit_tag.empty() ? "-" : s.unit_tag,
                          records::UnitResultName(Shown(row.result())), row.end ? Fixed(SecondsOf(row), 2) : "-"});
        }
        table.Print(std::cout, {});
        std::cout << rows.size() << (rows.size() == 1 ? " unit\n" : " units\n");
    });
}

int ShowUnit(const Invocation &inv) {
    if (!inv.value.empty()) return ShowValueOwners(inv);
    return Report(inv, [&inv](records::Store &store) {
        char *end = nullptr;
        long long id = std::strtoll(inv.unit.c_str(), &end, 10);
        // strtoll stops at the first character it cannot use, so *end catches 12x; empty text
        // leaves nothing over either and needs its own test.
        if (inv.unit.empty() || *end || id <= 0) throw UsageProblem("UNIT is a unit id (a number from records list)");
        std::optional<UnitRecord> row = store.Unit(id);
        if (!row) throw UsageProblem("the record has no unit " + inv.unit);
        Json::Value v = JsonOf(*row);
        if (inv.json) {
            v["values"] = UnitValuesJson(store, id);
            std::cout << JsonLine(v) << "\n";
            return;
        }
        const char *order[] = {"unit", "job", "job_digest", "image_digest", "station", "site", "site_index", "cycle",
                               "lot", "operator", "unit_tag", "started_at", "ended_at", "result", "status",
                               "bytes_erased", "bytes_programmed", "bytes_verified", "tool_version",
                               "library_version"};
        for (const char *key : order) {
            if (!v.isMember(key)) continue;
            // Strings are printed bare, since JsonLine would write them as quoted JSON; numbers
            // and booleans go through it.
            std::string text = v[key].isString() ? v[key].asString() : JsonLine(v[key]);
            if (std::string(key) == "result" && !row->end) text += " (never completed: the run stopped mid-unit)";
            std::printf("%-17s %s\n", key, text.c_str());
        }
        if (row->end) {
            for (const records::StepTime &step : row->end->steps) {
                std::printf("%-17s %s s\n", ("step " + step.step).c_str(), Fixed(step.seconds, 3).c_str());
            }
            for (const std::string &m : row->end->messages) std::printf("%-17s %s\n", "message", m.c_str());
        }
        // The lines above went through printf and the values go to std::cout, so stdio is flushed
        // first to keep the values below the fields.
        std::fflush(stdout);
        PrintUnitValues(store, id, std::cout);
    });
}

int ExportUnits(const Invocation &inv) {
    return Report(inv, [&inv](records::Store &store) {
        std::vector<UnitRecord> rows = Matching(store, inv);
        // Each unit with the per-unit values it got, as records show gives them.
        const auto exported = [&store](const UnitRecord &row) {
            Json::Value v = JsonOf(row);
            v["values"] = UnitValuesJson(store, row.id);
            return v;
        };
        if (!inv.csv) {
            Json::Value list(Json::arrayValue);
            for (const UnitRecord &row : rows) list.append(exported(row));
            std::cout << JsonLine(list) << "\n";
            return;
        }
        // The header and each line run over this one list, which keeps them aligned; a new JsonOf
        // key reaches the CSV only when it is added here.
        const char *columns[] = {"unit", "job", "job_digest", "image_digest", "station", "site", "site_index",
                                 "cycle", "lot", "operator", "unit_tag", "started_at", "ended_at", "result",
                                 "status", "bytes_erased", "bytes_programmed", "bytes_verified", "messages",
                                 "step_seconds", "values", "tool_version", "library_version"};
        std::string header;
        for (const char *c : columns) header += (header.empty() ? "" : ",") + std::string(c);
        std::cout << header << "\r\n";
        for (const UnitRecord &row : rows) {
            Json::Value v = exported(row);
            std::string line;
            bool first = true;
            for (const char *c : columns) {
                std::string text;
                if (v.isMember(c)) {
                    // Lists and objects go into a single cell as JSON text, which CsvField then
                    // quotes when it holds commas or quotes.
                    text = v[c].isString() ? v[c].asString() : v[c].isArray() || v[c].isObject() ? JsonLine(v[c])
                                                                                                  : v[c].asString();
                }
                // A missing member still adds an empty cell, so later columns do not shift left.
                line += (first ? "" : ",") + CsvField(text);
                first = false;
            }
            std::cout << line << "\r\n";
        }
    });
}

}  // namespace vardex::cli::production
