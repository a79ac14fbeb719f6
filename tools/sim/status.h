// Status words the simulated programmer answers (bytes 6-7 of a reply).
#pragma once

#include <cstdint>

namespace vardex::sim {

enum Status : std::uint16_t {
    kDone = 0,
    kMalformed = 1,        // unknown command or malformed frame
    kBadArgument = 2,      // range outside the flash, unaligned erase, count out of range, bad name
    kNoSuchFile = 3,
    kVerifyMismatch = 4,   // the text names the first differing address
    kReadOnly = 5,
    kOutOfSequence = 6,    // chunk out of order, no current file, past the announced length
    kInvalidConfig = 7,
};

}  // namespace vardex::sim
