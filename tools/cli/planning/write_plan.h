// What `write` will do, worked out from the image size and the region options
// before anything is sent. Pure: no I/O.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/planning/flash_range.h"
#include "vardex.h"

namespace vardex::cli {

// The flash size that "rom.layout" describes when --total is not given.
constexpr std::uint64_t kDefaultTotal = 16u << 20;
// The most one library transfer moves.
constexpr std::uint64_t kLargestTransfer = std::uint64_t{VARDEX_MAX_CHUNKS} * VARDEX_CHUNK_SIZE;
// The library takes addresses and lengths as int.
constexpr std::uint64_t kLargestAddress = 0x7fffffff;

struct WriteRequest {
    std::uint64_t image_size = 0;
    std::optional<std::uint64_t> start, length, total;
    bool erase = false;
    bool auto_write = false;
};

struct WritePlan {
    bool whole_image = false;         // FlashWrite from address 0, no layout
    std::uint64_t start = 0;
    std::uint64_t length = 0;         // the region as FlashWrite2 gets it
    std::uint64_t total = 0;
    std::uint64_t programmed = 0;     // bytes that reach the flash: the image size
    bool image_larger_than_region = false;  // the library asks before programming past the region
    std::optional<Range> erase;       // sectors erased first (--erase)
    std::vector<Range> erased_outside;  // bytes the erase clears that the write does not rewrite

    Range programmed_range() const { return {start, programmed}; }
};

// The plan, or nullopt with the reason in *error (a usage error).
std::optional<WritePlan> PlanWrite(const WriteRequest &request, std::string *error);

}  // namespace vardex::cli
