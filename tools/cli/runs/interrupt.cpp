#include "interrupt.h"

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <set>
#include <system_error>

#include "common/terminal.h"

namespace vardex::cli {

namespace {

std::mutex g_mutex;
std::set<std::string> g_paths;
std::mutex g_hook_mutex;
std::function<void(int)> g_hook;

}  // namespace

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

void StopInterrupted(int status, void (*write_stderr)(const char *text)) {
    {
        std::lock_guard<std::mutex> lock(g_hook_mutex);
        if (g_hook) g_hook(status - 128);
    }
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        for (const std::string &path : g_paths) {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    }
    // The terminal has echoed ^C after the progress line; the next line is ours.
    write_stderr(StderrIsTerminal() ? "\nvardex: interrupted\n" : "vardex: interrupted\n");
    std::_Exit(status);
}

}  // namespace vardex::cli
