#include "job_file_error.h"

namespace vardex::cli::production {

JobFileError::JobFileError(const std::string &path, int line, const std::string &reason)
    : std::runtime_error(path + (line > 0 ? " line " + std::to_string(line) : std::string()) + ": " + reason) {}

}  // namespace vardex::cli::production
