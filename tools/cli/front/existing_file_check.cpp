/*
 * Checks that a path on the command line exists and is not a directory, and wraps that check as a
 * CLI11 validator.
 */
#include "existing_file_check.h"

#include <filesystem>
#include <system_error>

#include "common/host_path.h"

namespace vardex::cli {

std::string ExistingHostFile(const std::string &text) {
    std::error_code error;
    const auto status = std::filesystem::status(tools::HostPath(text), error);
    if (error || !std::filesystem::exists(status)) return "File does not exist: " + text;
    if (std::filesystem::is_directory(status)) return "File is actually a directory: " + text;
    return "";
}

CLI::Validator ExistingFileCheck() {
    // CLI11 takes an empty string as a pass and other text as the error to show.
    return CLI::Validator([](std::string &text) { return ExistingHostFile(text); }, "");
}

}  // namespace vardex::cli
