/*
 * Builds one JSON object per outcome and appends it as a line to the report file, if a path was
 * given. The start time and the image are fixed at construction and repeated in each line, while
 * result and status come from JsonResult, so they match the printed JSON.
 */
#include "report.h"

#include <ctime>

#include "output.h"

namespace vardex::cli {

std::string UtcNow() {
    std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

RunReport::RunReport(const std::string &path, ReportedImage image)
    : path_(path), image_(std::move(image)), started_(UtcNow()) {
    // Append mode keeps the lines of earlier runs; a failed open shows in ok().
    if (!path_.empty()) out_.open(path_, std::ios::app);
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
        // Explicit nulls keep the same keys in each line.
        line["image"] = Json::Value();
        line["image_size"] = Json::Value();
        line["image_sha256"] = Json::Value();
    }
    Json::Value result = JsonResult(outcome);
    line["result"] = result["result"];
    line["status"] = result["status"];
    line["message"] = outcome.message.empty() ? outcome.advice : outcome.message;
    line["seconds"] = outcome.seconds;
    // Only the write is locked: the line is built from the caller's outcome and members that stay
    // fixed after construction.
    std::lock_guard<std::mutex> lock(mutex_);
    out_ << JsonLine(line) << "\n" << std::flush;
}

}  // namespace vardex::cli
