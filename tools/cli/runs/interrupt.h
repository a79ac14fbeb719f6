// Ctrl-C (SIGINT) and SIGTERM: before the process stops, with status
// 128 + the signal number, the tool's private temporary directories and
// unfinished reads are removed (a read-back may be many megabytes) and the
// progress line is ended. One thread of its own takes the signals, so that the library's
// blocking calls are never interrupted.
#pragma once

#include <functional>
#include <string>

namespace vardex::cli {

// Call before any other thread starts: the threads started later inherit
// the blocked signals.
void HandleInterrupts();

// Runs on the signal's thread before the files are removed and the process
// ends (`signal` is SIGINT or SIGTERM). One hook at a time; null clears it.
void SetInterruptHook(std::function<void(int signal)> hook);

// Files and directories to remove when interrupted.
void RemoveWhenInterrupted(const std::string &path);
void ForgetWhenInterrupted(const std::string &path);
// Runs `create` (which returns the path it made, or "") and registers the path
// as one step, so an interrupt never falls between the two and leaves it behind.
std::string CreateRemovedWhenInterrupted(const std::function<std::string()> &create);

}  // namespace vardex::cli
