/*
 * Formats outcomes as a human line, a JSON object or a table, and writes them to one stream. The
 * formatting functions are free of shared state; Printer chooses the form from its json flag and
 * holds its mutex around each write. Progress drawing borrows the same mutex through Locked, so a
 * bar and a result line do not mix.
 */
#include "output.h"

#include <cstdio>
#include <iomanip>
#include <sstream>

#include <json/writer.h>

#include "cli/planning/visible_text.h"

namespace vardex::cli {

namespace {

// Only these two verdicts carry a status word from the programmer; for the others the status is
// shown as "-" or null.
bool ProgrammerAnswered(const Outcome &outcome) {
    return outcome.verdict == Verdict::kOk || outcome.verdict == Verdict::kRefused;
}

std::string VerdictText(const Outcome &outcome) {
    std::string text = VerdictName(outcome.verdict);
    if (outcome.verdict == Verdict::kRefused) {
        text += " (status " + std::to_string(outcome.status);
        const char *name = StatusWordName(outcome.status);
        // An empty name leaves the number alone, as in "refused (status N)".
        if (*name) text += std::string(", ") + name;
        text += ")";
    }
    return text;
}

}  // namespace

std::string Rate(unsigned long long bytes, double seconds) {
    // Also keeps the division below away from a zero time.
    if (bytes == 0 || seconds <= 0) return "-";
    char text[32];
    // Decimal megabytes: 24600000 bytes in 2 seconds give "12.3".
    std::snprintf(text, sizeof text, "%.1f", static_cast<double>(bytes) / seconds / 1e6);
    return text;
}

std::string HumanLine(const Outcome &outcome) {
    std::string line = outcome.target + ": " + outcome.command + " " + VerdictText(outcome);
    if (!outcome.summary.empty()) line += ", " + outcome.summary;
    // Without an answer the text is the library's own (a host file it could not open ...).
    if (!outcome.message.empty()) {
        // Shown escaped: the text is the programmer's, the terminal is ours.
        line += std::string(ProgrammerAnswered(outcome) ? " — programmer: \"" : " — \"") +
                VisibleText(outcome.message) + "\"";
    }
    if (!outcome.ok() && !outcome.advice.empty()) line += " — " + outcome.advice;
    return line;
}

Json::Value JsonResult(const Outcome &outcome) {
    // The details go in first, so the common fields set below win over a detail of the same name.
    Json::Value value = outcome.details;
    value["target"] = outcome.target;
    value["command"] = outcome.command;
    value["result"] = VerdictName(outcome.verdict);
    // Null rather than a number, so that a reader cannot take a host-side failure for a status
    // word.
    value["status"] = ProgrammerAnswered(outcome) ? Json::Value(outcome.status) : Json::Value();
    value["message"] = outcome.message;
    value["seconds"] = outcome.seconds;
    if (!outcome.ok() && !outcome.advice.empty()) value["advice"] = outcome.advice;
    return value;
}

std::string JsonLine(const Json::Value &value) {
    Json::StreamWriterBuilder builder;
    // An empty indentation puts the whole object on one line, which the one-object-per-line output
    // depends on.
    builder["indentation"] = "";
    builder["emitUTF8"] = true;
    // With "decimal" this counts digits after the point, so 1.23456 seconds is written as 1.235.
    builder["precision"] = 3;
    builder["precisionType"] = "decimal";
    return Json::writeString(builder, value);
}

std::string SummaryTable(const std::vector<Outcome> &outcomes) {
    std::ostringstream table;
    // setw is a minimum and holds for one item only, so it is repeated for each cell; a target
    // longer than 17 characters shifts its row instead of being cut.
    table << std::left << std::setw(17) << "target" << std::setw(15) << "result" << std::right << std::setw(7)
          << "status" << std::setw(9) << "seconds" << std::setw(8) << "MB/s" << "\n";
    int failed = 0;
    for (const Outcome &o : outcomes) {
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.2f", o.seconds);
        table << std::left << std::setw(17) << o.target << std::setw(15) << VerdictName(o.verdict) << std::right
              << std::setw(7) << (ProgrammerAnswered(o) ? std::to_string(o.status) : "-") << std::setw(9)
              << seconds << std::setw(8) << (o.ok() ? Rate(o.bytes, o.seconds) : "-") << "\n";
        if (!o.ok()) ++failed;
    }
    // With 5 outcomes and 2 failures the line reads "3 of 5 programmers ok, 2 failed"; the cast
    // keeps the subtraction unsigned like size().
    table << outcomes.size() - static_cast<std::size_t>(failed) << " of " << outcomes.size() << " programmers ok";
    if (failed) table << ", " << failed << " failed";
    table << "\n";
    return table.str();
}

void Printer::Result(const Outcome &outcome) {
    std::lock_guard<std::mutex> lock(mutex_);
    out_ << (json_ ? JsonLine(JsonResult(outcome)) : HumanLine(outcome)) << "\n" << std::flush;
}

void Printer::Note(const std::string &text) {
    // json_ keeps its value after construction, so it can be read before taking the lock.
    if (json_) return;
    std::lock_guard<std::mutex> lock(mutex_);
    out_ << text << "\n" << std::flush;
}

void Printer::Table(const std::vector<Outcome> &outcomes) {
    if (json_) return;
    std::lock_guard<std::mutex> lock(mutex_);
    out_ << SummaryTable(outcomes) << std::flush;
}

void Printer::Locked(const std::function<void()> &f) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Runs with the mutex held, and the mutex is not recursive: f must not call Result, Note,
    // Table or Locked on this printer.
    f();
}

}  // namespace vardex::cli
