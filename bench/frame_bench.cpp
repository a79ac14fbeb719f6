// Cost of building one 1 KiB upload frame: the per-chunk work on the client side.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "protocol/frame.h"

namespace {

void BM_BuildChunkFrame(benchmark::State &state) {
    std::vector<std::uint8_t> payload(4 + vardex::protocol::kChunkSize, 0xA5);
    std::uint8_t frame[vardex::protocol::kRequestCapacity];
    for (auto _ : state) {
        std::size_t n = vardex::protocol::BuildFrame(frame, sizeof frame, CMD_WRITE_FILE, 0, payload.data(),
                                                     payload.size());
        // Keeps the length and, with the clobber below, the bytes written to `frame` observable;
        // otherwise the optimizer could drop the work being timed.
        benchmark::DoNotOptimize(n);
        benchmark::ClobberMemory();
    }
    // Throughput counts kChunkSize bytes per frame, leaving out the 4 extra payload bytes and
    // whatever framing adds.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(vardex::protocol::kChunkSize));
}
BENCHMARK(BM_BuildChunkFrame);

}  // namespace
