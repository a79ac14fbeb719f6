/*
 * Turns the stage labels a job announces into seconds per step. Stage and Relabel charge the
 * elapsed time to the running step under mutex_, then pass the call on to the display once the
 * lock is released, so a slow display does not hold up Steps. Steps charges the time so far and
 * leaves the step running.
 */
#include "step_clock.h"

namespace vardex::cli::production {

std::string StepOfStage(const std::string &label) {
    // The first word found names the step: "write: reading back" is the
    // read-back, "write: erasing 3 sectors" the erase.
    struct Word {
        const char *word, *step;
    };
    // Table order decides, not position in the label: "program: verify" is "verify" because
    // "verif" stands above "program".
    static const Word kSteps[] = {
        {"connect", "connect"}, {"flash size", "connect"},  {"putting back", "restore"}, {"reading back", "read back"},
        {"read back", "read back"}, {"compar", "read back"}, {"verif", "verify"},        {"check", "verify"},
        {"eras", "erase"},      {"program", "program"},     {"upload", "program"},       {"send", "program"},
        {"read", "read back"},
    };
    for (const Word &w : kSteps) {
        if (label.find(w.word) != std::string::npos) return w.step;
    }
    // With no known word the label's first word is the step: "reset: pin" gives "reset". Without a
    // space or colon, the whole label is.
    std::size_t end = label.find_first_of(" :");
    return label.substr(0, end);
}

void StepClock::Close(Clock::time_point now) {
    if (current_.empty()) return;
    double seconds = std::chrono::duration<double>(now - since_).count();
    for (records::StepTime &step : steps_) {
        if (step.step == current_) {
            step.seconds += seconds;
            // Moving since_ on keeps a second Close, after Steps was polled, from counting the
            // same time twice.
            since_ = now;
            return;
        }
    }
    steps_.push_back({current_, seconds});
    since_ = now;
}

void StepClock::Stage(const std::string &label, unsigned long long expected) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        Clock::time_point now = Clock::now();
        Close(now);
        current_ = StepOfStage(label);
        since_ = now;
    }
    if (display_) display_->Stage(label, expected);
}

void StepClock::Transfer(unsigned long long done, unsigned long long total) {
    if (display_) display_->Transfer(done, total);
}

void StepClock::Relabel(const std::string &label) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        std::string step = StepOfStage(label);
        if (step != current_) {
            Clock::time_point now = Clock::now();
            Close(now);
            current_ = step;
        }
    }
    if (display_) display_->Relabel(label);
}

std::vector<records::StepTime> StepClock::Steps() {
    std::lock_guard<std::mutex> lock(mutex_);
    Close(Clock::now());
    return steps_;
}

}  // namespace vardex::cli::production
