/*
 * Admits holders of one key at a time, counting them under the mutex until the last one leaves.
 */
#include "shared_key_gate.h"

namespace vardex::cli {

SharedKeyGate::Hold SharedKeyGate::Enter(const std::string &key) {
    std::unique_lock<std::mutex> lock(mutex_);
    // A key left from earlier holders does not matter once the count is zero.
    freed_.wait(lock, [&] { return holders_ == 0 || key_ == key; });
    key_ = key;
    ++holders_;
    return Hold(this);
}

void SharedKeyGate::Leave() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        --holders_;
    }
    // Wakes all waiters, since several may want the same key and can enter together.
    freed_.notify_all();
}

}  // namespace vardex::cli
