// Many programmers at once: one handle each, each in its own thread, doing the
// same upload and download as a single programmer does alone.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host_files.h"
#include "library_client.h"
#include "measure.h"
#include "programmer.h"
#include "sections.h"

namespace vardex::bench {

namespace {

constexpr int kTargetGang = 16;
constexpr double kLeastEfficiency = 0.85;

std::string Fraction(double value) {
    if (value < 0) return "failed";
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

std::string UploadPath(int i) { return "gang_up_" + std::to_string(i) + ".bin"; }
std::string DownloadPath(int i) { return "gang_down_" + std::to_string(i) + ".bin"; }

// Seconds until every one of the first n programmers has finished; negative
// when any transfer failed.
double TimeGang(std::vector<std::unique_ptr<LibraryClient>> &clients, int n, std::size_t size) {
    return TimeRun([&] {
        std::vector<char> ok(static_cast<std::size_t>(n), 0);
        std::vector<std::thread> threads;
        for (int i = 0; i < n; ++i)
            threads.emplace_back([&, i] {
                ok[i] = clients[i]->Upload(UploadPath(i)) &&
                        clients[i]->Download(DownloadPath(i), 0, static_cast<std::uint32_t>(size));
            });
        for (std::thread &t : threads) t.join();
        return std::all_of(ok.begin(), ok.end(), [](char v) { return v != 0; });
    });
}

}  // namespace

void RunGangs(const Plan &plan, Table *table) {
    const int largest = *std::max_element(plan.gangs.begin(), plan.gangs.end());
    const unsigned cores = std::thread::hardware_concurrency();
    std::vector<std::unique_ptr<Programmer>> sims;
    std::vector<std::unique_ptr<LibraryClient>> clients;
    for (int i = 0; i < largest; ++i) {
        sims.push_back(Programmer::Sim({}));
        if (!sims.back()) {
            table->Add({"gang: vardex-sim " + std::to_string(i + 1) + " did not start", "", "", "", "",
                        Verdict::Failed});
            return;
        }
        clients.push_back(std::make_unique<LibraryClient>(sims.back()->address()));
        WriteHostFile(UploadPath(i), RandomBytes(plan.gang_size, 100 + static_cast<unsigned>(i)));
    }
    TimeGang(clients, largest, plan.gang_size);  // untimed: every programmer's first files are made
    const std::size_t moved = 2 * plan.gang_size;  // up and down, per programmer
    // Gang sizes take turns run by run, so that a change in the machine's load
    // meets them alike.
    std::vector<std::vector<double>> runs(plan.gangs.size());
    for (int r = 0; r < plan.gang_runs; ++r)
        for (std::size_t g = 0; g < plan.gangs.size(); ++g) {
            std::fprintf(stderr, "bench: gang of %d, run %d\n", plan.gangs[g], r + 1);
            runs[g].push_back(TimeGang(clients, plan.gangs[g], plan.gang_size));
        }
    double alone = -1;
    for (std::size_t g = 0; g < plan.gangs.size(); ++g) {
        const int n = plan.gangs[g];
        const double seconds = Median(runs[g]);
        if (n == 1) alone = seconds;
        const bool measured = seconds > 0 && alone > 0;
        const double efficiency = measured ? alone / seconds : -1;
        // A client and its programmer take turns, so a pair needs about one core.
        const bool has_cores = cores >= static_cast<unsigned>(n);
        const bool is_target = n == kTargetGang;
        std::string target;
        if (is_target)
            target = "≥ 0.85 (" + std::to_string(cores) + " cores" + (has_cores ? ")" : ": too few)");
        table->Add({"gang of " + std::to_string(n) + ", upload + download " + SizeName(plan.gang_size) + " each",
                    MegabytesPerSecond(moved * static_cast<std::size_t>(n), seconds),
                    "1 alone " + MegabytesPerSecond(moved, alone), Fraction(efficiency), target,
                    !measured || (is_target && has_cores) ? Check(measured, efficiency >= kLeastEfficiency)
                                                          : Verdict::None});
    }
}

}  // namespace vardex::bench
