// Programs the benchmark runs beside itself: programmers and the vardex tool.
// Each is a separate process, as a real box is a separate machine, so what the
// benchmark measures of itself is the client's alone.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace vardex::bench {

class ChildProcess {
public:
    // Starts argv[0] with argv; its output goes to /dev/null.
    explicit ChildProcess(const std::vector<std::string> &argv);
    ~ChildProcess();  // SIGTERM and wait, when still running
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;

    bool started() const { return pid_ > 0; }
    // true while it has not ended.
    bool Running();
    // Waits for the end: the exit status (-1 when killed); the peak resident
    // size in KiB to *peak_rss_kib.
    int Wait(long *peak_rss_kib = nullptr);

private:
    pid_t pid_ = -1;
    bool ended_ = false;
};

}  // namespace vardex::bench
