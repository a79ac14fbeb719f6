// --progress=plain: for logs, a line on stderr when a step starts, at every
// 10% of its transfer, and at its end ("127.0.0.1: read 40%"). Transfers
// below 16 KiB (the layout files) are not shown.
#pragma once

#include <mutex>
#include <string>

#include "progress.h"

namespace vardex::cli {

class Printer;

class PlainProgress : public ProgressSink {
public:
    PlainProgress(Printer &printer, std::string target) : printer_(printer), target_(std::move(target)) {}
    void Stage(const std::string &label, unsigned long long expected) override;
    void Transfer(unsigned long long done, unsigned long long total) override;

private:
    static constexpr unsigned long long kSmallestShown = 16 * 1024;
    void Line(const std::string &text);
    Printer &printer_;
    std::string target_;
    std::mutex mutex_;
    std::string label_;
    unsigned long long expected_ = 0;
    int shown_tenths_ = -1;  // the last 10% step printed
};

}  // namespace vardex::cli
