// The one error a job file gives: the file, the line and what is wrong with it.
#pragma once

#include <stdexcept>
#include <string>

namespace vardex::cli::production {

// A job that cannot run: "JOB.toml line 7: ..." (line 0: the file as a whole).
struct JobFileError : std::runtime_error {
    JobFileError(const std::string &path, int line, const std::string &reason);
};

}  // namespace vardex::cli::production
