// A fresh random 127.a.b.c for every fuzz input: connections closed by the
// thousand linger in TIME_WAIT, and spread over addresses they never use up
// the client's ports.
#pragma once

#include <random>
#include <string>

inline std::string RandomLoopbackAddress() {
    static std::mt19937 rng(std::random_device{}());
    std::uniform_int_distribution<int> octet(1, 254);
    return "127." + std::to_string(octet(rng)) + "." + std::to_string(octet(rng)) + "." + std::to_string(octet(rng));
}
