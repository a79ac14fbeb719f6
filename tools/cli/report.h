// --report FILE: one JSON line per programmer and run, appended as each
// programmer finishes: time, address, command, image size and SHA-256,
// result, status word, message, seconds.
#pragma once

#include <cstdint>
#include <fstream>
#include <mutex>
#include <string>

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
    RunReport(const std::string &path, ReportedImage image);
    bool ok() const { return path_.empty() || out_.is_open(); }
    void Append(const Outcome &outcome);

private:
    std::mutex mutex_;
    std::string path_;
    std::ofstream out_;
    ReportedImage image_;
    std::string started_;  // UTC, ISO 8601
};

// "2024-05-01T09:30:00Z"
std::string UtcNow();

}  // namespace vardex::cli
