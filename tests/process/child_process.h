// Programs that tests and benchmarks run beside themselves: the vardex tool,
// vardex-sim, a test binary's own disabled case. One launcher for every OS
// (posix_spawn, CreateProcess; one backend file each): stdin is the null
// device, every wait is bounded, and a child still running when its object
// goes is killed and reaped.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace vardex::test {

// Environment changes for the child: a value to set, or nullopt to unset.
using EnvChanges = std::vector<std::pair<std::string, std::optional<std::string>>>;

struct ChildOptions {
    std::string cwd;  // empty: this process's
    EnvChanges env;   // applied to this process's environment
    // stdout and stderr both go into this file (NullDevice() drops them);
    // empty: they are collected, for Out() and Err().
    std::string output_path;
};

// "/dev/null" or "NUL".
const char *NullDevice();

// The path of the running program.
std::string OwnExecutable();

enum class StopRequest {
    kInterrupt,  // SIGINT; on Windows Ctrl-Break (Ctrl-C cannot be sent to one process group)
    kTerminate,  // SIGTERM; on Windows Ctrl-Break
    kKill,       // SIGKILL, TerminateProcess: it ends at once
};

class ChildProcess {
public:
    // Wait's result for a child that is still running.
    static constexpr int kNotEnded = -1000;

    // argv[0] is the program's path (PATH is not searched).
    explicit ChildProcess(const std::vector<std::string> &argv, const ChildOptions &options = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;

    bool started() const { return started_; }
    void Stop(StopRequest request);
    // Waits at most `limit` for the end. The exit status; minus the signal's
    // number when a signal ended it (-9 also for kKill on Windows); kNotEnded
    // when it still runs.
    int Wait(std::chrono::milliseconds limit);
    bool Running();
    // Waits at most `limit` until `text` is in what it wrote to stdout; false
    // when the time passed or its output ended first.
    bool WaitForOut(const std::string &text, std::chrono::milliseconds limit);
    // What it wrote so far; after Wait returned its status, all of it.
    std::string Out() const;
    std::string Err() const;
    // Once it ended: its peak resident set in KiB; -1 when the system does not say.
    long peak_rss_kib() const { return peak_rss_kib_; }

private:
    // The OS's handles of the child and of its output pipes; each backend's own.
    struct System;
    struct SystemDeleter {
        void operator()(System *system) const;
    };
    // Each backend's own. Start fills system_; ReadOutput blocks for more of
    // stream 1 or 2 and returns 0 at its end; Reap sets status_ and
    // peak_rss_kib_ once the child ended, without waiting.
    bool Start(const std::vector<std::string> &argv, const ChildOptions &options);
    long ReadOutput(int stream, char *buffer, std::size_t size);
    bool Reap();
    void Send(StopRequest request);

    void Collect(int stream, std::string *text);
    void JoinCollectors();

    std::unique_ptr<System, SystemDeleter> system_;
    bool started_ = false;
    bool collecting_ = false;
    int status_ = kNotEnded;
    long peak_rss_kib_ = -1;
    mutable std::mutex output_mutex_;
    std::condition_variable output_changed_;
    std::string out_, err_;
    int open_streams_ = 0;
    std::thread out_collector_, err_collector_;
};

}  // namespace vardex::test
