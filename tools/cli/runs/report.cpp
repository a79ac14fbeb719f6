/*
 * Builds one JSON object per Outcome and appends it to the report file as a line. The constructor
 * gathers what is the same for the whole run (options, region names, host, start time) and opens
 * the file; Append adds what one target brought and writes under mutex_. Lines that fail to write
 * are only counted there, and Failure turns the count into text at the end.
 */
#include "report.h"

#include <ctime>

#include "common/host_name.h"
#include "output.h"
#include "tool_version.h"

namespace vardex::cli {

std::string UtcNow() {
    std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

RunReport::RunReport(const std::string &path, ReportedImage image, const Invocation &inv)
    : path_(path), image_(std::move(image)), options_(Json::arrayValue), regions_(Json::arrayValue),
      host_(tools::HostName()), started_(UtcNow()) {
    for (const std::string &argument : inv.arguments) options_.append(argument);
    for (const NamedRegion &region : inv.regions) regions_.append(region.name);
    // Append mode keeps the lines of earlier runs; a failed open shows through ok().
    if (!path_.empty()) out_.open(path_, std::ios::app);
}

// Append copies region_ before it takes mutex_, so set the range before any target can finish.
void RunReport::SetRegion(std::uint64_t start, std::uint64_t length) {
    region_["start"] = static_cast<Json::UInt64>(start);
    region_["length"] = static_cast<Json::UInt64>(length);
}

void RunReport::Append(const Outcome &outcome) {
    if (path_.empty()) return;
    Json::Value line;
    line["time"] = started_;
    line["address"] = outcome.target;
    line["command"] = outcome.command;
    if (!image_.path.empty()) {
        line["image"] = image_.path;
        line["image_size"] = static_cast<Json::UInt64>(image_.size);
        line["image_sha256"] = image_.sha256;
    } else if (outcome.details.isMember("sha256")) {  // read: what came back
        line["image"] = outcome.details["file"];
        line["image_size"] = outcome.details["length"];
        line["image_sha256"] = outcome.details["sha256"];
    } else {
        // Explicit nulls keep the three keys in every line.
        line["image"] = Json::Value();
        line["image_size"] = Json::Value();
        line["image_sha256"] = Json::Value();
    }
    Json::Value result = JsonResult(outcome);
    line["result"] = result["result"];
    line["status"] = result["status"];
    // A timed-out target has only advice: it becomes "message", while "messages" holds just what
    // the programmer said, possibly nothing.
    line["message"] = outcome.message.empty() ? outcome.advice : outcome.message;
    // Every message the programmer gave in this run, in order; the last one is "message".
    Json::Value messages(Json::arrayValue);
    if (outcome.details.isMember("messages")) messages = outcome.details["messages"];
    else if (!outcome.message.empty()) messages.append(outcome.message);
    line["messages"] = messages;
    line["seconds"] = outcome.seconds;
    // Works on a copy, so one target's own range does not leak into the next line.
    Json::Value region = region_;
    if (outcome.details.isMember("start")) {
        region["start"] = outcome.details["start"];
        region["length"] = outcome.details["length"];
    }
    if (!regions_.empty()) region["names"] = regions_;
    line["region"] = region;
    line["options"] = options_;
    for (const char *field : {"sectors_erased", "sectors_programmed", "verify"}) {
        line[field] = outcome.details.isMember(field) ? outcome.details[field] : Json::Value();
    }
    line["tool_version"] = ToolVersion();
    line["host"] = host_;
    std::lock_guard<std::mutex> lock(mutex_);
    // Flushing here makes a full disk show up on the line it cost.
    out_ << JsonLine(line) << "\n" << std::flush;
    if (!out_) {
        ++lines_lost_;
        // A failed stream refuses all further output; clearing it gives the next line its own try.
        out_.clear();
    }
}

std::string RunReport::Failure() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (lines_lost_ == 0) return "";
    return "the report file " + path_ + " could not be written: " + std::to_string(lines_lost_) + " of its lines " +
           (lines_lost_ == 1 ? "is" : "are") + " missing";
}

}  // namespace vardex::cli
