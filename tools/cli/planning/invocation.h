// One run of the tool as the command line asked for it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "layout_regions.h"

namespace vardex::cli {

// How a write is checked: every byte read back (full), the programmer's
// three sample windows per programmed run (sample), or not at all.
enum class VerifyKind { kFull, kTouched, kSample, kNone };

// --progress: a bar on a terminal and nothing otherwise (auto), always a
// bar, a line per 10% (plain, for logs), or nothing.
enum class ProgressMode { kAuto, kBar, kPlain, kNone };

struct Invocation {
    // ---- global options
    std::vector<std::string> targets;
    bool yes = false;
    bool json = false;
    ProgressMode progress = ProgressMode::kAuto;
    bool trace = false;          // --verbose: show the library's debug trace on stderr
    std::string report_path;     // empty: no report
    double timeout_seconds = 0;  // per programmer; 0: no limit
    unsigned window = 1;         // requests in flight per transfer; 1: wait for each reply
    std::vector<std::string> arguments;  // as typed, for the report

    // ---- the command: see command_table.cpp
    std::string command;
    std::string path;  // IMAGE, OUT or FILE; "-" is stdin or stdout
    std::optional<std::uint64_t> start, length, total;
    std::string format;                 // --format: "" means by the file's extension
    std::vector<NamedRegion> regions;   // --layout and --region, in address order
    bool erase = false;
    bool no_diff = false;
    bool auto_write = false;            // the default write, said explicitly
    VerifyKind verify_kind = VerifyKind::kFull;
    bool sample = false;                // verify: the programmer's sampled check
    bool decode = false;                // status read: name the bits
    std::string config_text;  // the JSON text (read from the file for @FILE)
    std::uint64_t pin = 0;
    int pin_state = 0;
    std::uint64_t delay_ms = 100;
    std::uint64_t count = 2;
    std::array<std::uint8_t, 2> registers{};
    std::uint32_t mask = 0;
    float volts = 0;
    std::string listen;  // demo: where its programmers listen
    std::string log_date;  // log --date: YYYY-MM-DD; "" is today
    bool follow = false;   // log --follow

    // ---- production: run JOB, job check JOB, records ...
    std::string job_path;
    bool targets_given = false;          // --ip or --targets named the programmers (run: instead of the job's)
    std::string lot;
    std::string operator_name;
    std::vector<std::string> unit_tags;  // SITE=TAG as typed; SITE is an address or a site number from 1
    unsigned cycles = 1;
    std::string records;                 // --records URL|PATH; "": the job's, else the default file
    bool no_record = false;
    // records list, show, export, yield: empty matches every row
    std::string filter_job, filter_lot, filter_site, filter_tag, filter_result, filter_since, filter_until;
    std::uint64_t limit = 0;             // list: the newest N; 0: all
    std::string unit;                    // show UNIT: its unit id
    bool csv = false;                    // export --csv (else --json)
    std::string value;                   // records show --value X: the unit that got X
};

// The commands that run on several programmers at once.
bool RunsOnManyTargets(const std::string &command);

}  // namespace vardex::cli
