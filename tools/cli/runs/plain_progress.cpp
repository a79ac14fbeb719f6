/*
 * Prints progress as separate lines instead of redrawing one. Stage resets the last printed step,
 * Transfer prints when a higher 10% step is reached, and both write through the Printer's lock
 * while holding their own.
 */
#include "plain_progress.h"

#include <cstdio>

#include "output.h"

namespace vardex::cli {

void PlainProgress::Stage(const std::string &label, unsigned long long expected) {
    std::lock_guard<std::mutex> lock(mutex_);
    label_ = label;
    expected_ = expected;
    shown_tenths_ = -1;
    if (label != "connecting") Line(label_);
}

void PlainProgress::Transfer(unsigned long long done, unsigned long long total) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (total == 0) total = expected_;
    // This also keeps a zero total out of the division below.
    if (total < kSmallestShown || done > total) return;
    // Rounds down: 450000 of 1000000 gives 4, printed as "40%".
    int tenths = static_cast<int>(done * 10 / total);
    if (tenths <= shown_tenths_ || (tenths == 0 && done < total)) return;
    shown_tenths_ = tenths;
    Line(label_ + " " + std::to_string(tenths * 10) + "%");
}

void PlainProgress::Line(const std::string &text) {
    std::string line = target_ + ": " + text + "\n";
    printer_.Locked([&] {
        std::fputs(line.c_str(), stderr);
        std::fflush(stderr);
    });
}

}  // namespace vardex::cli
