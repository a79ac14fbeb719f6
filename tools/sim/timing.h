// Datasheet-typical SPI NOR times, for --timing realistic.
#pragma once

#include <chrono>
#include <cstdint>

namespace vardex::sim {

// Page program: 0.4 ms per 256-byte page started.
inline std::chrono::microseconds ProgramTime(std::uint64_t bytes) {
    return std::chrono::microseconds((bytes + 255) / 256 * 400);
}
// Sector erase: 45 ms per 4 KiB sector.
inline std::chrono::microseconds SectorEraseTime(std::uint64_t bytes) {
    return std::chrono::microseconds(bytes / 4096 * 45000);
}
// Chip erase: 2.5 ms per KiB.
inline std::chrono::microseconds ChipEraseTime(std::uint64_t bytes) {
    return std::chrono::microseconds(bytes / 1024 * 2500);
}

}  // namespace vardex::sim
