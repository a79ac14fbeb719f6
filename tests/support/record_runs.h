// What the cases that fill a record share: a few simulated programmers, each
// on its own loopback address, a `vardex run` left running in the
// background, and waiting for its rows to appear.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cli/production/records/store.h"
#include "cli_harness.h"
#include "support/sim_fixture.h"

namespace vardex::test {

inline std::vector<std::unique_ptr<sim::Server>> Sims(int count, sim::Options options = {}) {
    std::vector<std::unique_ptr<sim::Server>> sims;
    for (int i = 0; i < count; ++i) sims.push_back(StartSim(options));
    return sims;
}

// The programmers' addresses for --ip, after `extra` when it is given.
inline std::string Addresses(const std::vector<std::unique_ptr<sim::Server>> &sims, const std::string &extra = "") {
    std::string text = extra;
    for (const auto &sim : sims) text += (text.empty() ? "" : ",") + sim->address();
    return text;
}

// The store at a --records location (a path or a postgresql:// URL).
inline std::unique_ptr<cli::records::Store> OpenStore(const std::string &location) {
    return cli::records::Store::Open(cli::records::ResolveStoreLocation(location));
}

// `vardex run JOB --ip SIMS --records RECORDS EXTRA...` in the background,
// in `folder`; the case stops it or waits for it.
inline std::unique_ptr<ChildProcess> StartRun(const std::string &job, const std::string &folder,
                                              const std::vector<std::unique_ptr<sim::Server>> &sims,
                                              const std::string &records, const std::vector<std::string> &extra = {}) {
    std::vector<std::string> argv = {VARDEX_CLI_BINARY, "run", job, "--ip", Addresses(sims), "--records", records};
    argv.insert(argv.end(), extra.begin(), extra.end());
    return std::make_unique<ChildProcess>(argv, ToolOptions(folder));
}

// Waits (up to about 10 s) until the store holds at least `count` rows; how
// many it holds then.
inline std::size_t WaitForUnits(cli::records::Store &store, std::size_t count) {
    for (int i = 0; i < 500 && store.Units({}).size() < count; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return store.Units({}).size();
}

}  // namespace vardex::test
