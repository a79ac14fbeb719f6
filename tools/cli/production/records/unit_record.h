// One row of the record: a unit the tool attempted on one site, from the
// "started" row written before the first byte goes to the flash to the
// result written after. Times are UTC, ISO 8601 ("2026-12-24T13:35:55Z").
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vardex::cli::records {

// Every result a unit's row can hold, as stored (the column `result`).
// "started" is a row whose run never completed it: reports show it as
// interrupted.
enum class UnitResult {
    kStarted,
    kPassed,
    kNoConnection,
    kEraseFailed,
    kProgramFailed,
    kVerifyFailed,
    kRefused,
    kTimedOut,
    kInterrupted,
    kHostFailed,  // something on the station failed (a file, the image ...)
};

// "started", "passed", "no connection", "erase failed", "program failed",
// "verify failed", "refused", "timed out", "interrupted", "host failed".
const char *UnitResultName(UnitResult result);
std::optional<UnitResult> UnitResultFromName(const std::string &name);
// Every result but kStarted, in the order reports show them.
const std::vector<UnitResult> &FinalResults();

// One step of the unit's run and how long it took.
struct StepTime {
    std::string step;  // "connect", "read back", "erase", "program", "verify"
    double seconds = 0;
};

// What is known when the unit starts.
struct UnitStart {
    std::string job_name;
    std::string job_digest;    // SHA-256 of the job file, lower-case hex
    std::string image_digest;  // SHA-256 of the image file, lower-case hex
    std::string station;       // the host's name
    std::string site_address;  // the programmer's IPv4 address
    int site_index = 0;        // its place in the job's (or --targets') list, from 0
    int cycle = 0;             // from 0; --cycles repeats the run
    std::string lot;
    std::string operator_name;
    std::string unit_tag;      // the board's own label, "" if none
    std::string started_at;
    std::string tool_version;
    std::string library_version;
};

// What is known when the unit ends.
struct UnitEnd {
    UnitResult result = UnitResult::kPassed;
    std::string ended_at;
    int status_word = 0;                // the programmer's, or -1 for the library's own failure
    std::vector<std::string> messages;  // every programmer message of the run, in order
    std::vector<StepTime> steps;
    std::uint64_t bytes_erased = 0;
    std::uint64_t bytes_programmed = 0;
    std::uint64_t bytes_verified = 0;
};

struct UnitRecord {
    std::int64_t id = 0;
    UnitStart start;
    std::optional<UnitEnd> end;  // none while "started"

    // kStarted while the row was never completed.
    UnitResult result() const { return end ? end->result : UnitResult::kStarted; }
};

// Which rows a list, export or yield covers; empty fields match every row.
struct UnitFilter {
    std::string job_name;
    std::string lot;
    std::string site_address;
    std::string unit_tag;
    std::optional<UnitResult> result;  // kStarted matches the rows reports show as interrupted
    std::string since, until;          // started_at >= since, < until (UTC, ISO 8601 or a prefix)
    std::size_t limit = 0;             // 0: no limit; the newest first when set
};

// How many rows of one job, lot and site have one result.
struct ResultCount {
    std::string job_name;
    std::string lot;
    std::string site_address;
    UnitResult result = UnitResult::kPassed;
    std::uint64_t units = 0;
};

}  // namespace vardex::cli::records
