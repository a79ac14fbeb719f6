// vardex_bench: the library beside the protocol's limit, in one run and one
// table. `vardex_bench` runs the full plan (minutes); `--quick` a small one.
#include <signal.h>
#include <stdlib.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "plan.h"
#include "vardex.h"
#include "sections.h"
#include "table.h"

namespace {

// Layout, image and read-back files land in the current directory: a scratch
// directory of the run's own, removed at the end.
class ScratchDirectory {
public:
    ScratchDirectory() {
        char pattern[] = "/tmp/vardex-bench-XXXXXX";
        if (::mkdtemp(pattern) && ::chdir(pattern) == 0) path_ = pattern;
    }
    ~ScratchDirectory() {
        if (path_.empty()) return;
        std::error_code ignored;
        std::filesystem::current_path("/", ignored);
        std::filesystem::remove_all(path_, ignored);
    }
    bool ok() const { return !path_.empty(); }

private:
    std::string path_;
};

std::string CpuModel() {
    std::ifstream cpuinfo("/proc/cpuinfo");
    for (std::string line; std::getline(cpuinfo, line);)
        if (line.rfind("model name", 0) == 0) return line.substr(line.find(':') + 2);
    return "unknown CPU";
}

void PrintMachine(bool quick) {
    utsname system{};
    ::uname(&system);
    double load[3] = {0, 0, 0};
    ::getloadavg(load, 3);
    std::printf("vardex_bench%s: %u cores (%s), %s %s, load %.1f at start\n\n", quick ? " --quick" : "",
                std::thread::hardware_concurrency(), CpuModel().c_str(), system.sysname, system.release, load[0]);
}

}  // namespace

int main(int argc, char **argv) {
    const bool quick = argc == 2 && std::strcmp(argv[1], "--quick") == 0;
    if (argc > 2 || (argc == 2 && !quick)) {
        std::fprintf(stderr, "usage: vardex_bench [--quick]\n");
        return 2;
    }
    ::signal(SIGPIPE, SIG_IGN);
    // The library's debug trace (a line per OpenDevice) would land in the table.
    VardexSetTraceHandler([](const wchar_t *, void *) {}, nullptr);
    ScratchDirectory scratch;
    if (!scratch.ok()) {
        std::perror("vardex_bench: scratch directory");
        return 1;
    }
    const vardex::bench::Plan plan = quick ? vardex::bench::QuickPlan() : vardex::bench::FullPlan();
    vardex::bench::Table table;
    PrintMachine(quick);
    vardex::bench::CompareOnLoopback(plan, &table);
    vardex::bench::SweepLatency(plan, &table);
    vardex::bench::RunGangs(plan, &table);
    vardex::bench::MeasureToolMemory(plan, &table);
    table.Print(stdout);
    std::printf("\n%s\n", table.AllTargetsMet() ? "every target met" : "some targets missed (NO or failed above)");
    return 0;
}
