// The flash status registers SR1..SR3 read apart into named bits, in the
// layout most SPI NOR chips share. A specific chip may assign bits
// differently; the output says which layout it assumes. SR3 differs too much
// between makers to name its bits, so it is shown raw.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <json/value.h>

namespace vardex::cli {

// "common SPI NOR layout"
extern const char *const kStatusLayoutName;

struct StatusBit {
    int register_number;  // 1 for SR1 ...
    int bit;              // 0 is the least significant
    const char *name;     // "BUSY"
    const char *meaning;  // "write or erase in progress"
};

// SR1: BUSY WEL BP0 BP1 BP2 TB SEC SRP0 (bit 0 up);
// SR2: SRP1 QE (bit 2 reserved) LB1 LB2 LB3 CMP SUS.
const std::vector<StatusBit> &CommonStatusBits();

// `registers` holds SR1, SR2, SR3 in that order; fewer are fine, extra bytes
// past SR3 are shown raw as SR4 ... The first line names the layout, then
// one line per register:
//   "SR1 0x03: BUSY=1 WEL=1 BP0=0 BP1=0 BP2=0 TB=0 SEC=0 SRP0=0"
//   "SR3 0x60: not decoded (differs between chips)"
std::vector<std::string> StatusDecodeLines(const std::vector<std::uint8_t> &registers);

// {"layout": "common SPI NOR layout", "note": "...",
//  "SR1": {"value": 3, "BUSY": true, "WEL": true, "BP0": false, ...},
//  "SR2": {...}, "SR3": {"value": 96}}
Json::Value StatusDecodeJson(const std::vector<std::uint8_t> &registers);

}  // namespace vardex::cli
