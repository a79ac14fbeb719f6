/*
 * Runs the part of a child's life that does not depend on the OS. The constructor starts the child
 * and, when collecting, gives each output stream a thread that appends what ReadOutput yields
 * under output_mutex_. Waiters sleep on output_changed_, which is signalled for each chunk and
 * each stream's end. status_ is set by Reap without a lock, so Stop, Wait and Running belong to
 * one thread.
 */
#include "process/child_process.h"

#include <algorithm>

namespace vardex::test {

ChildProcess::ChildProcess(const std::vector<std::string> &argv, const ChildOptions &options) {
    if (argv.empty()) return;
    collecting_ = options.output_path.empty();
    started_ = Start(argv, options);
    if (!started_ || !collecting_) return;
    // Set before the threads start, because each one decrements it when its stream ends.
    open_streams_ = 2;
    out_collector_ = std::thread(&ChildProcess::Collect, this, 1, &out_);
    err_collector_ = std::thread(&ChildProcess::Collect, this, 2, &err_);
}

ChildProcess::~ChildProcess() {
    if (started_ && status_ == kNotEnded) {
        Send(StopRequest::kKill);
        Wait(std::chrono::seconds(10));
    }
    JoinCollectors();
}

void ChildProcess::Stop(StopRequest request) {
    if (started_ && status_ == kNotEnded) Send(request);
}

int ChildProcess::Wait(std::chrono::milliseconds limit) {
    if (!started_) return kNotEnded;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // Reap runs before the clock is checked, so a zero limit still polls once. Once status_ is
    // set, Reap is not called again.
    while (status_ == kNotEnded && !Reap()) {
        if (std::chrono::steady_clock::now() >= deadline) return kNotEnded;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Its output ends with it (unless a child of its own holds the pipes).
    std::unique_lock<std::mutex> lock(output_mutex_);
    // Even with the deadline spent, the collectors get up to a second to drain the pipes. Without
    // collecting, the count is 0 and this returns at once.
    output_changed_.wait_until(lock, std::max(deadline, std::chrono::steady_clock::now() + std::chrono::seconds(1)),
                               [this] { return open_streams_ == 0; });
    return status_;
}

bool ChildProcess::Running() { return started_ && status_ == kNotEnded && !Reap(); }

bool ChildProcess::WaitForOut(const std::string &text, std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(output_mutex_);
    // The whole text so far is searched, so a match split across two chunks is found.
    return output_changed_.wait_for(lock, limit, [&] { return out_.find(text) != std::string::npos || open_streams_ == 0; }) &&
           out_.find(text) != std::string::npos;
}

std::string ChildProcess::Out() const {
    std::lock_guard<std::mutex> lock(output_mutex_);
    return out_;
}

std::string ChildProcess::Err() const {
    std::lock_guard<std::mutex> lock(output_mutex_);
    return err_;
}

void ChildProcess::Collect(int stream, std::string *text) {
    char buffer[4096];
    for (long n; (n = ReadOutput(stream, buffer, sizeof buffer)) > 0;) {
        std::lock_guard<std::mutex> lock(output_mutex_);
        text->append(buffer, static_cast<std::size_t>(n));
        output_changed_.notify_all();
    }
    std::lock_guard<std::mutex> lock(output_mutex_);
    --open_streams_;
    output_changed_.notify_all();
}

void ChildProcess::JoinCollectors() {
    if (out_collector_.joinable()) out_collector_.join();
    if (err_collector_.joinable()) err_collector_.join();
}

}  // namespace vardex::test
