// The socket code that is the same on every OS, on top of each backend's calls.
#include "runtime/platform/net_backend.h"

namespace vardex::net {

long SendAll(Socket s, const void *data, std::size_t length, long long stall_timeout_ms) {
    const char *p = static_cast<const char *>(data);
    std::size_t done = 0;
    while (done < length) {
        const long n = Send(s, p + done, length - done);
        if (n < 0) {
            if (!SendWouldBlock()) return -1;
            const int ready = WaitWritable(s, stall_timeout_ms);
            if (ready <= 0) {
                if (ready == 0) SetTimedOutError();
                return -1;
            }
            continue;
        }
        done += static_cast<std::size_t>(n);
    }
    return static_cast<long>(done);
}

}  // namespace vardex::net
