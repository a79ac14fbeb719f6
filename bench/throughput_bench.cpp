// End-to-end throughput against an in-process simulated programmer on loopback:
// every chunk is one request/reply round trip, so these show what the link allows.
// Also reports the peak resident size, which must not grow with the image size.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "server.h"
#include "vardex.h"

namespace {

// Layout and read-back files land in the current directory: keep them out of the tree.
struct ScratchDirectory {
    ScratchDirectory() {
        char pattern[] = "/tmp/vardex-bench-XXXXXX";
        if (!::mkdtemp(pattern) || ::chdir(pattern) != 0) std::abort();
    }
};

struct Bench {
    ScratchDirectory scratch;
    std::unique_ptr<vardex::sim::Server> server;
    CProgClient *device = nullptr;

    Bench() {
        vardex::sim::Options options;
        options.flash_size = 64u << 20;
        options.store_dir = "store";  // on disk, so the programmer's files don't count in our RSS
        ::mkdir("store", 0755);
        std::string error;
        server = vardex::sim::StartOnFirstFreeAddress(options, &error);
        if (!server || OpenDevice(&device, server->address().c_str()) != 0) {
            std::fprintf(stderr, "cannot start the simulated programmer: %s\n", error.c_str());
            std::abort();
        }
    }
    ~Bench() { CloseDevice(&device); }
};

Bench &Shared() {
    static Bench bench;
    return bench;
}

std::vector<char> RandomImage(std::size_t size) {
    std::vector<char> image(size);
    std::mt19937 rng(7);
    for (auto &b : image) b = static_cast<char>(rng());
    return image;
}

long PeakRssKiB() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void BM_WriteFromMemory(benchmark::State &state) {
    Bench &bench = Shared();
    const int size = static_cast<int>(state.range(0));
    std::vector<char> image = RandomImage(static_cast<std::size_t>(size));
    char *message = nullptr;
    for (auto _ : state) {
        FlashErase2(bench.device, 0, size, 0, &message);
        int rc = FlashWriteMEM(bench.device, 0, size, 64 << 20, image.data(), &message);
        if (rc != 0) state.SkipWithError(message ? message : "write failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * size);
}
BENCHMARK(BM_WriteFromMemory)->Arg(64 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadToMemory(benchmark::State &state) {
    Bench &bench = Shared();
    const int size = static_cast<int>(state.range(0));
    std::vector<char> buffer(static_cast<std::size_t>(size));
    char *message = nullptr;
    for (auto _ : state) {
        int rc = FlashReadToMem(bench.device, buffer.data(), 0, size, &message);
        if (rc != size) state.SkipWithError("read failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * size);
}
BENCHMARK(BM_ReadToMemory)->Arg(64 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();

// Streams an image file of the given size; peak RSS is reported so that a run
// with 4 MiB and one with 32 MiB can be compared: streaming keeps them equal.
void BM_WriteFileStreaming(benchmark::State &state) {
    Bench &bench = Shared();
    const int size = static_cast<int>(state.range(0));
    const std::string path = "stream_" + std::to_string(size) + ".bin";
    {
        // Written 1 MiB at a time, so the peak below is the transfer's own.
        std::vector<char> block = RandomImage(1u << 20);
        std::ofstream out(path, std::ios::binary);
        for (int done = 0; done < size; done += static_cast<int>(block.size())) out.write(block.data(), block.size());
    }
    char *message = nullptr;
    const long rss_before = PeakRssKiB();
    for (auto _ : state) {
        int rc = FlashWrite2(bench.device, 0, size, 64 << 20, 1, path.c_str(), &message);
        if (rc != 0) state.SkipWithError(message ? message : "write failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * size);
    state.counters["peak_rss_growth_KiB"] = static_cast<double>(PeakRssKiB() - rss_before);
    std::remove(path.c_str());
}
BENCHMARK(BM_WriteFileStreaming)->Arg(4 << 20)->Arg(32 << 20)->Unit(benchmark::kMillisecond)->UseRealTime()
    ->Iterations(1);

}  // namespace
