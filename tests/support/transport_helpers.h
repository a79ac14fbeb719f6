// What the transport tests share: a client whose socket they can look at and
// one small request frame.
#pragma once

#include <cstdint>
#include <vector>

#include "protocol/frame.h"
#include "support/scripted_programmer.h"
#include "transport/client.h"

namespace vardex::test {

inline constexpr long long kShortWaitUs = 200 * 1000;
inline constexpr long long kLongWaitUs = 5LL * 1000 * 1000;
inline const char *const kRequest = "FF FF 00 0C 00 09 00 00 00 00 5A A5";

// Lets the tests look at the socket the client made.
class InspectableClient : public TCPClient {
public:
    vardex::net::Socket descriptor() const { return socket_; }
};

inline int SendRequest(TCPClient &client) {
    const std::vector<std::uint8_t> request = FromHex(kRequest);
    return client.Send(reinterpret_cast<const char *>(request.data()), static_cast<int>(request.size()), 0);
}

}  // namespace vardex::test
