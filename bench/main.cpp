// vardex_bench: the library beside the protocol's limit, in one run and one
// table. `vardex_bench` runs the full plan (minutes); `--quick` a small one;
// naming sections runs only those. Exit status 1 when a measurement failed.
#include <signal.h>
#include <stdlib.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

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

struct Section {
    const char *name;
    void (*run)(const vardex::bench::Plan &, vardex::bench::Table *);
};

// The tool's memory comes first, while this process is small: a child forked
// from it starts with its resident size.
const Section kSections[] = {
    {"memory", vardex::bench::MeasureToolMemory},
    {"loopback", vardex::bench::CompareOnLoopback},
    {"replies", vardex::bench::MeasureSimReplies},
    {"latency", vardex::bench::SweepLatency},
    {"gang", vardex::bench::RunGangs},
    {"safewrite", vardex::bench::MeasureSafeWrite},
    {"records", vardex::bench::MeasureRecords},
    {"unitdata", vardex::bench::MeasureUnitData},
};

bool Chosen(const std::vector<std::string> &chosen, const char *name) {
    return chosen.empty() || std::find(chosen.begin(), chosen.end(), name) != chosen.end();
}

}  // namespace

int main(int argc, char **argv) {
    if (argc > 1 && std::string(argv[1]) == "--record-cost") return vardex::bench::RecordCostChild(argc, argv);
    if (argc > 1 && std::string(argv[1]) == "--unit-data-cost") return vardex::bench::UnitDataCostChild(argc, argv);
    bool quick = false;
    std::vector<std::string> chosen;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool known = std::any_of(std::begin(kSections), std::end(kSections),
                                       [&](const Section &s) { return arg == s.name; });
        if (arg == "--quick") {
            quick = true;
        } else if (known) {
            chosen.push_back(arg);
        } else {
            std::fprintf(stderr, "usage: vardex_bench [--quick] [memory|loopback|replies|latency|gang|safewrite|records|unitdata]...\n");
            return 2;
        }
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
    for (const Section &section : kSections)
        if (Chosen(chosen, section.name)) section.run(plan, &table);
    table.Print(stdout);
    std::printf("\n%s\n", table.AllTargetsMet() ? "every target met" : "some targets missed (NO or failed above)");
    // Missed targets are findings; a measurement that could not be made is a fault.
    return table.AnyFailed() ? 1 : 0;
}
