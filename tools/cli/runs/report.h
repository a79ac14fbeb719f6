// --report FILE: one JSON line per programmer and run, appended as each
// programmer finishes (or when the run is interrupted): time, address,
// command, image size and SHA-256, region, options, sectors erased and
// programmed, verify kind, result, status word, message, seconds, the
// tool's version and the host's name.
#pragma once

#include <cstdint>
#include <fstream>
#include <mutex>
#include <string>

#include "cli/planning/invocation.h"
#include "outcome.h"

namespace vardex::cli {

struct ReportedImage {
    std::string path;            // empty: the command has no image
    std::uint64_t size = 0;
    std::string sha256;
};

class RunReport {
public:
    // An empty path reports nothing.
    RunReport(const std::string &path, ReportedImage image, const Invocation &inv);
    bool ok() const { return path_.empty() || out_.is_open(); }
    // A line that cannot be written (a full disk) is remembered: the run then fails.
    void Append(const Outcome &outcome);
    // Empty while every line reached the file; otherwise what was lost.
    std::string Failure();
    // The range a line names when its outcome does not say (an interrupted run).
    void SetRegion(std::uint64_t start, std::uint64_t length);

private:
    std::mutex mutex_;
    std::string path_;
    std::ofstream out_;
    ReportedImage image_;
    Json::Value options_;
    Json::Value regions_;
    std::string host_;
    Json::Value region_;
    std::string started_;  // UTC, ISO 8601
    std::size_t lines_lost_ = 0;
};

// "2024-05-01T09:30:00Z"
std::string UtcNow();

}  // namespace vardex::cli
