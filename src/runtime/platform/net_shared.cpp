// The socket code that is the same on every OS, on top of each backend's calls.
#include "runtime/platform/net_backend.h"

#include <cstring>

namespace vardex::net {

// Four decimal numbers 0..255 joined by dots, as inet_pton reads them: no sign,
// no leading zero, nothing before or after.
int ParseIpv4(const char *text, std::uint32_t *address_be) {
    if (text == nullptr || address_be == nullptr) return 0;
    std::uint8_t bytes[4];
    const char *p = text;
    for (int part = 0; part < 4; ++part) {
        if (part > 0 && *p++ != '.') return 0;
        if (*p < '0' || *p > '9') return 0;
        unsigned value = 0;
        int digits = 0;
        for (; *p >= '0' && *p <= '9'; ++p, ++digits) {
            if (digits == 1 && value == 0) return 0;  // a leading zero
            value = value * 10 + static_cast<unsigned>(*p - '0');
            if (value > 255) return 0;
        }
        bytes[part] = static_cast<std::uint8_t>(value);
    }
    if (*p != '\0') return 0;
    std::memcpy(address_be, bytes, sizeof bytes);  // network order is the order of the text
    return 1;
}

long SendAll(Socket s, const void *data, std::size_t length, const Deadline &deadline) {
    const char *p = static_cast<const char *>(data);
    std::size_t done = 0;
    while (done < length) {
        const long n = Send(s, p + done, length - done);
        if (n < 0) {
            if (!SendWouldBlock()) return -1;
            const int ready = WaitWritable(s, deadline);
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

long SendAll(Socket s, const void *data, std::size_t length, long long timeout_ms) {
    return SendAll(s, data, length, Deadline::InMs(timeout_ms));
}

int WaitReadable(Socket s, long long timeout_ms) { return WaitReadable(s, Deadline::InMs(timeout_ms)); }

}  // namespace vardex::net
