// The library writes "rom.layout" and "verify.layout" into the current
// directory and uploads them from there, so two programmers may use them at
// the same time only when both need the same contents. Holders of the same
// key share the gate; a holder of another key waits until it is free.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>

namespace vardex::cli {

class SharedKeyGate {
public:
    class Hold {
    public:
        explicit Hold(SharedKeyGate *gate) : gate_(gate) {}
        Hold(Hold &&other) noexcept : gate_(other.gate_) { other.gate_ = nullptr; }
        Hold &operator=(Hold &&) = delete;
        ~Hold() {
            if (gate_) gate_->Leave();
        }

    private:
        SharedKeyGate *gate_;
    };

    Hold Enter(const std::string &key);

private:
    void Leave();

    std::mutex mutex_;
    std::condition_variable freed_;
    std::string key_;
    int holders_ = 0;
};

// The gates of the two layout files, shared by every programmer of a run.
struct LayoutGates {
    SharedKeyGate rom_layout;
    SharedKeyGate verify_layout;
};

}  // namespace vardex::cli
