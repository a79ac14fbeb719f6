// CLI11's ExistingFile check with the same words, reading the path as the
// host's narrow text (tools::HostPath), so any file name passes on Windows too.
#pragma once

#include <string>

#include <CLI/CLI.hpp>

namespace vardex::cli {

// "" when `text` names an existing file, else why not.
std::string ExistingHostFile(const std::string &text);
// The check, with nothing added to the type name in --help.
CLI::Validator ExistingFileCheck();

}  // namespace vardex::cli
