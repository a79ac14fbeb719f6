// Running the vardex tool, and vardex-sim programmers, as child processes in
// tests. Every wait is bounded; every child is killed and reaped by RAII.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <json/json.h>

#include "support/loopback.h"
#include "support/scratch_directory.h"

extern char **environ;

namespace vardex::test {

inline void WriteBytes(const std::string &path, const std::vector<std::uint8_t> &bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<std::uint8_t> ReadBytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Bytes that differ from one position to the next (and from erased 0xFF).
inline std::vector<std::uint8_t> PatternBytes(std::size_t size, std::uint32_t seed = 1) {
    std::vector<std::uint8_t> bytes(size);
    std::uint32_t x = seed * 2654435761u + 1;
    for (auto &b : bytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<std::uint8_t>(x);
    }
    return bytes;
}

// A child process with its stdout and stderr on pipes.
class Child {
public:
    // argv[0] is the program path; cwd may be empty.
    Child(const std::vector<std::string> &argv, const std::string &cwd) {
        int out[2], err[2];
        if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        posix_spawn_file_actions_addclose(&actions, err[0]);
        if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
        std::vector<char *> args;
        for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        std::vector<std::string> env_text;
        for (char **e = environ; *e; ++e) {
            const std::string entry = *e;
            if (entry.rfind("VARDEX_IP=", 0) != 0 && entry.rfind("XDG_STATE_HOME=", 0) != 0) env_text.push_back(entry);
        }
        // The tool's state (bytes a write saves before an erase) stays in the test's directory.
        if (!cwd.empty()) env_text.push_back("XDG_STATE_HOME=" + cwd + "/.state");
        std::vector<char *> env;
        for (std::string &e : env_text) env.push_back(e.data());
        env.push_back(nullptr);
        if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), env.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        ::close(err[1]);
        out_fd_ = out[0];
        err_fd_ = err[0];
    }
    ~Child() {
        Kill(SIGKILL);
        Reap(5000);
        if (out_fd_ >= 0) ::close(out_fd_);
        if (err_fd_ >= 0) ::close(err_fd_);
    }
    Child(const Child &) = delete;
    Child &operator=(const Child &) = delete;

    bool started() const { return pid_ > 0; }
    void Kill(int signal) {
        if (pid_ > 0 && !reaped_) ::kill(pid_, signal);
    }
    // Reads output until both pipes close or `until_out` appears in stdout, at
    // most timeout_ms. true when the pipes closed or the text appeared.
    bool Collect(int timeout_ms, const std::string &until_out = "") {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (out_fd_ >= 0 || err_fd_ >= 0) {
            if (!until_out.empty() && out.find(until_out) != std::string::npos) return true;
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd fds[2] = {{out_fd_, POLLIN, 0}, {err_fd_, POLLIN, 0}};
            if (::poll(fds, 2, static_cast<int>(left.count())) <= 0) continue;
            Drain(fds[0], out_fd_, out);
            Drain(fds[1], err_fd_, err);
        }
        return until_out.empty() || out.find(until_out) != std::string::npos;
    }
    // The exit status, or -1 when it did not end in time (or died by a signal).
    int Reap(int timeout_ms) {
        if (pid_ <= 0) return -1;
        if (reaped_) return status_;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (true) {
            int raw = 0;
            pid_t done = ::waitpid(pid_, &raw, WNOHANG);
            if (done == pid_) {
                reaped_ = true;
                status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
                return status_;
            }
            if (std::chrono::steady_clock::now() >= deadline) return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    std::string out, err;

private:
    static void Drain(const pollfd &fd, int &descriptor, std::string &text) {
        if (descriptor < 0 || !(fd.revents & (POLLIN | POLLHUP | POLLERR))) return;
        char buffer[4096];
        ssize_t n = ::read(descriptor, buffer, sizeof buffer);
        if (n > 0) {
            text.append(buffer, static_cast<std::size_t>(n));
        } else {
            ::close(descriptor);
            descriptor = -1;
        }
    }

    pid_t pid_ = -1;
    int out_fd_ = -1, err_fd_ = -1;
    bool reaped_ = false;
    int status_ = -1;
};

struct ToolRun {
    int status = -1;  // exit status; -1 when killed after the time limit
    std::string out, err;

    // stdout's lines parsed as JSON (the tool's --json output).
    std::vector<Json::Value> JsonLines() const {
        std::vector<Json::Value> values;
        std::istringstream lines(out);
        std::string line;
        while (std::getline(lines, line)) {
            Json::Value value;
            std::istringstream in(line);
            Json::CharReaderBuilder builder;
            std::string errors;
            if (!line.empty() && Json::parseFromStream(builder, in, &value, &errors)) values.push_back(value);
        }
        return values;
    }
};

// Runs the tool in `cwd` (its own directory, since the library writes layout
// files into the current one) with stdin from /dev/null and $VARDEX_IP unset.
inline ToolRun RunTool(const std::string &cwd, const std::vector<std::string> &args, int timeout_ms = 60000) {
    std::vector<std::string> argv{VARDEX_CLI_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    Child child(argv, cwd);
    ToolRun run;
    if (!child.started()) return run;
    bool finished = child.Collect(timeout_ms);
    if (!finished) child.Kill(SIGKILL);
    run.status = finished ? child.Reap(timeout_ms) : -1;
    run.out = child.out;
    run.err = child.err;
    return run;
}

// A vardex-sim process on a free loopback address of its own.
class SimProcess {
public:
    explicit SimProcess(const std::vector<std::string> &options = {}) {
        for (int attempt = 0; attempt < 20 && !child_; ++attempt) {
            std::string address;
            vardex::net::Close(ListenOnFreeLoopback(&address));
            std::vector<std::string> argv{VARDEX_SIM_BINARY, "--listen", address};
            argv.insert(argv.end(), options.begin(), options.end());
            auto child = std::make_unique<Child>(argv, "");
            if (child->started() && child->Collect(10000, "listening on")) {
                child_ = std::move(child);
                address_ = address;
            }
        }
        if (!child_) {
            std::fprintf(stderr, "no vardex-sim could start\n");
            std::abort();
        }
    }
    const std::string &address() const { return address_; }

    // Stops it (SIGTERM) and gives the frames it served, by command name
    // ("CMD_ERASE" -> count).
    std::map<std::string, unsigned long long> StopAndCount() {
        std::map<std::string, unsigned long long> counts;
        child_->Kill(SIGTERM);
        child_->Collect(10000);
        child_->Reap(10000);
        std::istringstream lines(child_->out);
        std::string name;
        unsigned long long count = 0;
        std::string line;
        while (std::getline(lines, line)) {
            std::istringstream fields(line);
            if (fields >> name >> count && name.rfind("CMD_", 0) == 0) counts[name] = count;
        }
        return counts;
    }

private:
    std::unique_ptr<Child> child_;
    std::string address_;
};

}  // namespace vardex::test
