/*
 * Creates the run's temporary directory, names the files in it and removes it once, with the path
 * serving as the sign that it exists.
 */
#include "work_dir.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "common/private_dir.h"
#include "interrupt.h"

namespace vardex::cli {

WorkDir::WorkDir() {
    std::error_code error;
    std::filesystem::path base = std::filesystem::temp_directory_path(error);
    if (error) base = "/tmp";
    // What a killed run left there goes first.
    tools::RemoveAbandonedDirectories(base.string());
    path_ = CreateRemovedWhenInterrupted([&] { return tools::MakePrivateDirectory(base.string()); });
}

WorkDir::~WorkDir() { Remove(); }

void WorkDir::Remove() {
    // Remove clears the path, so the destructor does nothing after an explicit Remove.
    if (path_.empty()) return;
    std::error_code error;
    std::filesystem::remove_all(path_, error);
    // Forgotten only after the removal, so an interrupt in between still finds the path
    // registered.
    ForgetWhenInterrupted(path_);
    path_.clear();
}

std::string WorkDir::File(const std::string &target, const std::string &purpose) const {
    return path_ + "/vardex-" + std::to_string(tools::ProcessId()) + "-" + target + "-" + purpose + ".bin";
}

}  // namespace vardex::cli
