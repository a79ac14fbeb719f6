// Running the vardex tool, and vardex-sim programmers, as child processes in
// tests (the launcher's waits are bounded; a child is killed and reaped with
// its object).
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <json/json.h>

#include "process/child_process.h"
#include "support/loopback.h"
#include "support/scratch_directory.h"

namespace vardex::test {

// Sets an environment variable while it lives, then puts back what was there:
// the cases of one test binary share its environment, and a TMPDIR left
// pointing into a removed directory breaks every case after it.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char *name, const std::string &value) : name_(name) {
        if (const char *previous = std::getenv(name)) previous_ = previous;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnvironment() {
        if (previous_) ::setenv(name_.c_str(), previous_->c_str(), 1);
        else ::unsetenv(name_.c_str());
    }
    ScopedEnvironment(const ScopedEnvironment &) = delete;
    ScopedEnvironment &operator=(const ScopedEnvironment &) = delete;

private:
    std::string name_;
    std::optional<std::string> previous_;
};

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

// The tool's own directory as its current one (the library writes layout
// files into it), $VARDEX_IP unset, and the tool's state (the bytes a write
// saves before an erase) kept in that directory too.
inline ChildOptions ToolOptions(const std::string &cwd) {
    EnvChanges env = {{"VARDEX_IP", std::nullopt}};
    env.push_back({"XDG_STATE_HOME", cwd.empty() ? std::optional<std::string>() : cwd + "/.state"});
    return {cwd, env, ""};
}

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

// A file of JSON lines (a --report file), parsed line by line.
inline std::vector<Json::Value> ReadJsonLines(const std::string &path) {
    ToolRun lines;
    std::ifstream in(path);
    lines.out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return lines.JsonLines();
}

// Runs argv (the tool, or a shell line around it) in `cwd` with stdin from
// the null device and $VARDEX_IP unset; killed after timeout_ms.
inline ToolRun RunToolLine(const std::vector<std::string> &argv, const std::string &cwd, int timeout_ms = 60000) {
    ChildProcess child(argv, ToolOptions(cwd));
    ToolRun run;
    if (!child.started()) return run;
    run.status = child.Wait(std::chrono::milliseconds(timeout_ms));
    if (run.status < 0) {
        child.Stop(StopRequest::kKill);
        child.Wait(std::chrono::seconds(10));
        run.status = -1;
    }
    run.out = child.Out();
    run.err = child.Err();
    return run;
}

inline ToolRun RunTool(const std::string &cwd, const std::vector<std::string> &args, int timeout_ms = 60000) {
    std::vector<std::string> argv{VARDEX_CLI_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunToolLine(argv, cwd, timeout_ms);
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
            auto child = std::make_unique<ChildProcess>(argv);
            if (child->started() && child->WaitForOut("listening on", std::chrono::seconds(10))) {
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

    // Stops it (SIGTERM, Ctrl-Break) and gives the frames it served, by
    // command name ("CMD_ERASE" -> count).
    std::map<std::string, unsigned long long> StopAndCount() {
        std::map<std::string, unsigned long long> counts;
        child_->Stop(StopRequest::kTerminate);
        child_->Wait(std::chrono::seconds(10));
        std::istringstream lines(child_->Out());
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
    std::unique_ptr<ChildProcess> child_;
    std::string address_;
};

}  // namespace vardex::test
