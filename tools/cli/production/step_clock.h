// Times each step of a unit's run (connect, read back, erase, program,
// verify) from the stages the flash job announces, and passes every
// progress report on to the display's sink.
#pragma once

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "cli/production/records/unit_record.h"
#include "cli/runs/progress.h"

namespace vardex::cli::production {

class StepClock : public ProgressSink {
public:
    // `display` may be null.
    explicit StepClock(ProgressSink *display) : display_(display) {}

    void Stage(const std::string &label, unsigned long long expected) override;
    void Transfer(unsigned long long done, unsigned long long total) override;
    void Relabel(const std::string &label) override;

    // The steps so far, the current one ending now. A step seen twice adds up.
    std::vector<records::StepTime> Steps();

private:
    using Clock = std::chrono::steady_clock;
    void Close(Clock::time_point now);  // mutex_ held

    ProgressSink *display_;
    std::mutex mutex_;
    std::vector<records::StepTime> steps_;
    std::string current_;
    Clock::time_point since_ = Clock::now();
};

// The step a stage label belongs to: "erase 4096 bytes at ..." is "erase",
// "program: upload boot.bin" is "program", "read back ..." is "read back".
std::string StepOfStage(const std::string &label);

}  // namespace vardex::cli::production
