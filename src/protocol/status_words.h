// The status words a programmer answers in bytes 6-7 of a reply, as the
// simulated programmer uses them and the tool names them. The library itself
// gives no meaning to any word but 0 (done) and 65535 (no exchange).
#pragma once

#include <cstdint>

namespace vardex::protocol {

enum StatusWord : std::uint16_t {
    kDone = 0,
    kMalformed = 1,       // unknown command or malformed frame
    kBadArgument = 2,     // range outside the flash, unaligned erase, count out of range, bad name
    kNoSuchFile = 3,
    kVerifyMismatch = 4,  // the text names the first differing address
    kReadOnly = 5,
    kOutOfSequence = 6,   // chunk out of order, no current file, past the announced length
    kInvalidConfig = 7,
};

// What a status word means in a few words; "" for 0 and for words without a name.
const char *StatusWordName(int status);

}  // namespace vardex::protocol
