// What the tool prints on stdout: one human line per result, or one JSON
// object per line with --json; after a run on several programmers, a table.
// Progress drawing on stderr takes the same lock so lines never interleave.
#pragma once

#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include <json/value.h>

#include "outcome.h"

namespace vardex::cli {

std::string HumanLine(const Outcome &outcome);
Json::Value JsonResult(const Outcome &outcome);
// One line of JSON, no trailing line end.
std::string JsonLine(const Json::Value &value);
std::string SummaryTable(const std::vector<Outcome> &outcomes);
// "12.3" MB/s, or "-" when nothing was moved.
std::string Rate(unsigned long long bytes, double seconds);

class Printer {
public:
    Printer(std::ostream &out, bool json) : out_(out), json_(json) {}

    void Result(const Outcome &outcome);
    // A human line that is not a result (the demo's headings); nothing with --json.
    void Note(const std::string &text);
    void Table(const std::vector<Outcome> &outcomes);
    // Runs f while no result is being printed (for drawing progress).
    void Locked(const std::function<void()> &f);
    bool json() const { return json_; }

private:
    std::mutex mutex_;
    std::ostream &out_;
    bool json_;
};

}  // namespace vardex::cli
