#include "programmer.h"

#include <chrono>
#include <thread>

#include "raw_socket.h"

namespace vardex::bench {

namespace {

// The benchmark's own part of 127.0.0.0/8; addresses in use are skipped.
constexpr int kFirstHost = 10;
constexpr int kLastHost = 250;
constexpr const char *kAddressPrefix = "127.0.77.";

std::string NextAddress() {
    static int next = kFirstHost;
    for (; next <= kLastHost; ++next) {
        const std::string address = kAddressPrefix + std::to_string(next);
        if (!AddressInUse(address)) {
            ++next;
            return address;
        }
    }
    return {};
}

}  // namespace

std::unique_ptr<Programmer> Programmer::Sim(const std::vector<std::string> &options) {
    return Start(VARDEX_SIM_BINARY, options);
}

std::unique_ptr<Programmer> Programmer::TrivialPeer() { return Start(VARDEX_TRIVIAL_PEER_BINARY, {}); }

std::unique_ptr<Programmer> Programmer::Start(const std::string &binary, const std::vector<std::string> &options) {
    for (std::string address = NextAddress(); !address.empty(); address = NextAddress()) {
        std::vector<std::string> argv = {binary, "--listen", address};
        argv.insert(argv.end(), options.begin(), options.end());
        auto programmer = std::unique_ptr<Programmer>(new Programmer);
        // Each is a separate process, as a real box is a separate machine, so what the
        // benchmark measures of itself is the client's alone.
        programmer->process_ = std::make_unique<test::ChildProcess>(argv, test::ChildOptions{"", {}, test::NullDevice()});
        programmer->address_ = address;
        // Up once it accepts a connection; an address taken meanwhile ends it.
        for (int attempt = 0; attempt < 500 && programmer->process_->Running(); ++attempt) {
            if (Accepts(address)) return programmer;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    return nullptr;
}

}  // namespace vardex::bench
