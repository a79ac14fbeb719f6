// The library's time beside the protocol's limit on loopback, window 1: first
// with the client and its programmer on one CPU, taking turns (the rows with a
// target), then as the scheduler places them (information only: there a
// cross-CPU wake-up is most of each exchange and swings with the load).
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cpu_pin.h"
#include "host_files.h"
#include "library_client.h"
#include "measure.h"
#include "programmer.h"
#include "raw_client.h"
#include "sections.h"

namespace vardex::bench {

namespace {

constexpr double kMostOfRaw = 1.03;  // library time over the raw loop's

struct Peer {
    const char *name;
    std::unique_ptr<Programmer> programmer;
    bool has_target;  // the trivial peer only shows the client's own share
};

// "1.012× ±1.8%": the median ratio and half the width of the middle half of
// the pairs' ratios, relative to it.
std::string RatioWithSpread(const SideBySide &times) {
    if (times.ratio <= 0 || times.ratio_low <= 0) return Times(times.ratio);
    char spread[32];
    std::snprintf(spread, sizeof spread, " ±%.1f%%", 50 * (times.ratio_high - times.ratio_low) / times.ratio);
    return Times(times.ratio) + spread;
}

void AddPair(Table *table, const std::string &measure, const SideBySide &times, bool has_target) {
    const bool measured = times.library > 0 && times.raw > 0 && times.ratio > 0;
    const double ratio = times.ratio;
    table->Add({measure, Milliseconds(times.library), "raw " + Milliseconds(times.raw), RatioWithSpread(times),
                has_target ? "≤ 1.03×" : "",
                !measured || has_target ? Check(measured, ratio <= kMostOfRaw) : Verdict::None});
}

void ComparePeer(const Plan &plan, const Peer &peer, const std::string &placement, Table *table) {
    const std::string &address = peer.programmer->address();
    LibraryClient library(address);
    RawClient raw(address);
    if (!library.connected() || !raw.connected()) {
        table->Add({std::string("loopback, ") + peer.name + placement, "failed", "", "", "", Verdict::Failed});
        return;
    }
    for (const std::size_t size : plan.loopback_sizes) {
        const std::string up = "loopback_up_" + std::to_string(size >> 10) + ".bin";
        const std::string down = "loopback_down_" + std::to_string(size >> 10) + ".bin";
        const std::vector<char> image = RandomBytes(size, 1);
        WriteHostFile(up, image);
        std::vector<char> received;
        const std::string what = SizeName(size) + ", " + peer.name + ", window 1" + placement;
        std::fprintf(stderr, "bench: loopback %s\n", what.c_str());
        AddPair(table, "loopback upload " + what,
                AlternatingMedians(plan.pairs, [&] { return library.Upload(up); },
                                   [&] { return raw.Upload(up, image, 1); }),
                peer.has_target);
        AddPair(table, "loopback download " + what,
                AlternatingMedians(plan.pairs, [&] { return library.Download(down, 0, size); },
                                   [&] { return raw.Download(down, 0, size, 1, &received); }),
                peer.has_target);
        std::vector<char> in_memory;
        AddPair(table, "loopback download to memory " + what,
                AlternatingMedians(plan.pairs, [&] { return library.DownloadToMemory(0, size, &in_memory); },
                                   [&] { return raw.Download(down, 0, size, 1, &received); }),
                peer.has_target);
    }
}

// Programmers start from this thread, so on one CPU they inherit its pin.
void CompareBothPeers(const Plan &plan, bool pinned, const std::string &placement, Table *table) {
    Peer peers[] = {{"vardex-sim", Programmer::Sim({}), pinned}, {"trivial peer", Programmer::TrivialPeer(), false}};
    for (const Peer &peer : peers) {
        if (!peer.programmer) {
            table->Add({std::string("loopback, ") + peer.name + " did not start", "", "", "", "", Verdict::Failed});
            continue;
        }
        ComparePeer(plan, peer, placement, table);
    }
}

}  // namespace

void CompareOnLoopback(const Plan &plan, Table *table) {
    {
        const CpuPin pin;
        if (!pin.ok()) {
            table->Add({"loopback on one CPU: cannot pin this thread", "", "", "", "", Verdict::Failed});
        } else {
            CompareBothPeers(plan, true, ", one CPU", table);
        }
    }
    CompareBothPeers(plan, false, ", unpinned", table);
}

}  // namespace vardex::bench
