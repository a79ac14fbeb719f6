/*
 * Maps a reply's status word to a short fixed phrase for messages. The phrases are string
 * literals, so callers must not free them; kDone and unlisted values share the empty default.
 */
#include "protocol/status_words.h"

namespace vardex::protocol {

const char *StatusWordName(int status) {
    switch (status) {
        case kMalformed: return "unknown command or malformed frame";
        case kBadArgument: return "bad argument";
        case kNoSuchFile: return "no such file";
        case kVerifyMismatch: return "verify mismatch";
        case kReadOnly: return "region is read-only";
        case kOutOfSequence: return "out of sequence";
        case kInvalidConfig: return "invalid configuration";
        default: return "";
    }
}

}  // namespace vardex::protocol
