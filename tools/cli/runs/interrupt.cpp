#include "interrupt.h"

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

#include "common/stop_signal.h"
#include "common/host_path.h"
#include "common/terminal.h"

namespace vardex::cli {

namespace {

std::mutex g_mutex;
std::set<std::string> g_paths;
std::mutex g_hook_mutex;
std::function<void(int)> g_hook;

// Removes the registered paths, ends the progress line and ends the process
// with 128 + the signal number.
[[noreturn]] void StopInterrupted(int signal) {
    {
        std::lock_guard<std::mutex> lock(g_hook_mutex);
        if (g_hook) g_hook(signal);
    }
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        for (const std::string &path : g_paths) {
            std::error_code ignored;
            std::filesystem::remove_all(tools::HostPath(path), ignored);
        }
    }
    // The terminal has echoed ^C after the progress line; the next line is ours.
    tools::WriteStderrNow(tools::StderrIsTerminal() ? "\nvardex: interrupted\n" : "vardex: interrupted\n");
    tools::RestoreConsoleText();  // _Exit runs no exit handlers
    std::_Exit(128 + signal);
}

}  // namespace

void HandleInterrupts() {
    if (!tools::BlockStopSignals()) return;
    std::thread([] { StopInterrupted(tools::WaitForStopSignal()); }).detach();
}

void SetInterruptHook(std::function<void(int signal)> hook) {
    std::lock_guard<std::mutex> lock(g_hook_mutex);
    g_hook = std::move(hook);
}

void RemoveWhenInterrupted(const std::string &path) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_paths.insert(path);
}

std::string CreateRemovedWhenInterrupted(const std::function<std::string()> &create) {
    std::lock_guard<std::mutex> lock(g_mutex);
    std::string path = create();
    if (!path.empty()) g_paths.insert(path);
    return path;
}

void ForgetWhenInterrupted(const std::string &path) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_paths.erase(path);
}

}  // namespace vardex::cli
