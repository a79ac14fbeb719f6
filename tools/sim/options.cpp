/*
 * Checks the options in a fixed order and returns the text for the first one that cannot be
 * served; an empty string means all passed.
 */
#include "options.h"

#include "runtime/platform/net.h"

namespace vardex::sim {

std::string CheckOptions(const Options &options) {
    // The lower bound is what refuses 0, which the remainder test would let through.
    if (options.flash_size < kSectorSize || options.flash_size % kSectorSize || options.flash_size > kMaxFlashSize)
        return "flash size " + std::to_string(options.flash_size) +
               " must be a multiple of 4096 between 4096 and 268435456";
    std::uint32_t address = 0;
    if (vardex::net::ParseIpv4(options.listen.c_str(), &address) != 1)
        return "listen address " + options.listen + " is not an IPv4 address";
    if (options.port == 0) return "port 0 is not a port";
    if (options.delay_ms < 0) return "delay must not be negative";
    // Written as a negated range so that NaN, which fails every comparison, is refused too.
    if (!(options.latency_ms >= 0 && options.latency_ms <= kMaxLatencyMs))
        return "latency must be between 0 and " + std::to_string(static_cast<int>(kMaxLatencyMs)) + " ms";
    for (const auto &entry : options.status_at)
        if (entry.first < 1) return "status-at frame numbers start at 1";
    return {};
}

}  // namespace vardex::sim
