/*
 * Ends the process on SIGINT or SIGTERM from one detached thread that waits in sigwait. Cleanup is
 * therefore ordinary code that may lock and allocate, which a signal handler may not. Other
 * threads register a hook and paths to delete, each under its own mutex.
 */
#include "interrupt.h"

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

#include <pthread.h>
#include <unistd.h>

#include "terminal.h"

namespace vardex::cli {

namespace {

std::mutex g_mutex;
std::set<std::string> g_paths;
// Separate from g_mutex, so a running hook can still add or forget paths; calling SetInterruptHook
// from the hook would deadlock.
std::mutex g_hook_mutex;
std::function<void(int)> g_hook;

void Write(const char *text) {
    std::size_t length = std::char_traits<char>::length(text);
    while (length > 0) {
        ssize_t written = ::write(STDERR_FILENO, text, length);
        if (written <= 0) return;
        text += written;
        length -= static_cast<std::size_t>(written);
    }
}

// Handles one signal: a second Ctrl-C during the cleanup stays blocked and pending.
void WaitForSignal(sigset_t signals) {
    int signal = 0;
    if (::sigwait(&signals, &signal) != 0) return;
    {
        std::lock_guard<std::mutex> lock(g_hook_mutex);
        if (g_hook) g_hook(signal);
    }
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        for (const std::string &path : g_paths) {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    }
    // The terminal has echoed ^C after the progress line; the next line is ours.
    Write(StderrIsTerminal() ? "\nvardex: interrupted\n" : "vardex: interrupted\n");
    // Skips static destructors, which other threads may still depend on. SIGINT gives 128 + 2 =
    // 130.
    std::_Exit(128 + signal);
}

}  // namespace

void HandleInterrupts() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    if (::pthread_sigmask(SIG_BLOCK, &signals, nullptr) != 0) return;
    std::thread(WaitForSignal, signals).detach();
}

void SetInterruptHook(std::function<void(int signal)> hook) {
    std::lock_guard<std::mutex> lock(g_hook_mutex);
    g_hook = std::move(hook);
}

void RemoveWhenInterrupted(const std::string &path) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_paths.insert(path);
}

void ForgetWhenInterrupted(const std::string &path) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_paths.erase(path);
}

}  // namespace vardex::cli
