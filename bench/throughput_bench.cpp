// End-to-end throughput against a simulated programmer on loopback:
// every chunk is one request/reply round trip, so these show what the link allows.
// Also reports the peak resident size, which must not grow with the image size.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <csignal>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "runtime/platform/net.h"
#include "vardex.h"

namespace {

// Layout and read-back files land in the current directory: keep them out of the tree.
struct ScratchDirectory {
    ScratchDirectory() {
        char pattern[] = "/tmp/vardex-bench-XXXXXX";
        if (!::mkdtemp(pattern) || ::chdir(pattern) != 0) std::abort();
    }
};

// The programmer runs as a child process, as a real box is a separate machine:
// the peak resident size measured here is the library's alone.
class SimProcess {
public:
    SimProcess() {
        ::mkdir("store", 0755);
        for (int last = 200; last < 250 && pid_ <= 0; ++last) {
            const std::string candidate = "127.0.0." + std::to_string(last);
            vardex::net::Socket probe = vardex::net::Listen(candidate, 9002);
            if (probe == vardex::net::kInvalidSocket) continue;
            vardex::net::Close(probe);
            Spawn(candidate);
        }
        if (pid_ <= 0) {
            std::fprintf(stderr, "cannot start %s\n", VARDEX_SIM_BINARY);
            std::abort();
        }
    }
    ~SimProcess() {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    const std::string &address() const { return address_; }

private:
    void Spawn(const std::string &address) {
        pid_ = ::fork();
        if (pid_ == 0) {
            ::execl(VARDEX_SIM_BINARY, VARDEX_SIM_BINARY, "--listen", address.c_str(), "--flash-size", "64M",
                    "--store", "store", static_cast<char *>(nullptr));
            ::_exit(127);
        }
        address_ = address;
        // Ready once it accepts a connection.
        for (int attempt = 0; attempt < 200; ++attempt) {
            vardex::net::Socket s = vardex::net::CreateTcpSocket();
            std::uint32_t ip = 0;
            vardex::net::ParseIpv4(address.c_str(), &ip);
            const bool up = vardex::net::Connect(s, ip, 9002) == 0;
            vardex::net::Close(s);
            if (up) return;
            ::usleep(10000);
        }
    }

    pid_t pid_ = -1;
    std::string address_;
};

struct Bench {
    ScratchDirectory scratch;
    SimProcess sim;
    CProgClient *device = nullptr;

    Bench() {
        if (OpenDevice(&device, sim.address().c_str()) != 0) {
            std::fprintf(stderr, "no programmer at %s\n", sim.address().c_str());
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
