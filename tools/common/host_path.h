// Paths as the tools take them (narrow text from the command line and job
// files) to std::filesystem and back. The narrow text is the process's ANSI
// code page on Windows (UTF-8 through the programs' manifest) and UTF-8 on
// POSIX; std::filesystem on Windows would read it byte by byte otherwise.
#pragma once

#include <filesystem>
#include <string>

namespace vardex::tools {

std::filesystem::path HostPath(const std::string &text);
std::string HostPathText(const std::filesystem::path &path);

}  // namespace vardex::tools
