#include "runtime/log.h"

namespace vardex::runtime {

// __DATE__ pads the day with a space ("Nov  4 2022"); three spaces before the time.
const char *BuildDateText() {
    static const char kBuildDate[] = __DATE__ "   " __TIME__;
    return kBuildDate;
}

}  // namespace vardex::runtime
