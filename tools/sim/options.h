// How a simulated programmer is set up: device, storage and the fault triggers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

namespace vardex::sim {

constexpr std::uint64_t kSectorSize = 4096;
constexpr std::uint64_t kMaxFlashSize = 256u << 20;
constexpr double kMaxLatencyMs = 60000;
// Between the pieces of a --split reply: long enough that each piece reaches the
// client in a receive of its own, also on a loaded machine.
constexpr int kSplitPauseMs = 5;

// Every frame count K below is 1-based and counts the whole frames received on
// one connection, so a client that reconnects starts again at frame 1.
struct Options {
    std::string listen = "127.0.0.1";
    std::uint16_t port = 9002;
    std::uint64_t flash_size = 16u << 20;   // multiple of 4096, at most 256 MiB
    std::string flash_file;                  // empty: in memory
    std::string store_dir;                   // empty: in memory
    std::size_t split = 0;                   // send replies in pieces of N bytes
    long long drop_after = -1;               // close a connection after answering K frames
    long long stall_after = -1;              // read but never answer frames after the K-th
    std::map<long long, std::uint16_t> status_at;  // answer frame K with CODE, not carrying it out
    int delay_ms = 0;                        // pause before each reply (a slow programmer)
    double latency_ms = 0;                   // one-way link delay: a reply leaves this long after its
                                             // request arrived, while the frames behind it are served
    bool realistic_timing = false;           // datasheet-typical erase and program times
};

// Empty when the options can be served, else what is wrong with them.
std::string CheckOptions(const Options &options);

}  // namespace vardex::sim
