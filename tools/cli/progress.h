// Progress of the library's transfers, fed by VardexSetProgressHandler: a bar
// with percent, MB/s and time left, on stderr, only on a terminal.
#pragma once

#include <chrono>
#include <string>

namespace vardex::cli {

class Printer;

// Receives one programmer's progress. Stage() starts a step (upload, read
// back ...); `expected` is the step's size when the library gives none.
class ProgressSink {
public:
    virtual ~ProgressSink() = default;
    virtual void Stage(const std::string &label, unsigned long long expected) = 0;
    virtual void Transfer(unsigned long long done, unsigned long long total) = 0;
};

// The VardexProgressFn that forwards to the ProgressSink in `user`.
void ForwardProgress(void *user, unsigned long long done, unsigned long long total);

// "label [=======>     ]  45%  12.3 MB/s  0:04 left" in at most `width`
// columns; without a total, the bytes so far and the rate.
std::string ProgressText(const std::string &label, unsigned long long done, unsigned long long total,
                         double elapsed_seconds, int width);

// Tracks the transfers of one step: a new transfer starts when the count
// goes back or the total changes.
class TransferMeter {
public:
    void Stage(const std::string &label, unsigned long long expected);
    void Update(unsigned long long done, unsigned long long total);
    std::string Text(int width) const;
    bool complete() const { return total_ > 0 && done_ >= total_; }
    bool active() const { return active_; }
    unsigned long long total() const { return total_; }
    void Reset() { active_ = false; }

private:
    using Clock = std::chrono::steady_clock;
    std::string label_;
    unsigned long long expected_ = 0, done_ = 0, total_ = 0;
    Clock::time_point started_ = Clock::now();
    bool active_ = false;
};

// One bar on stderr for a single programmer; a finished bar stays on screen.
// Transfers below 16 KiB (the layout files) are not shown.
class TerminalBar : public ProgressSink {
public:
    explicit TerminalBar(Printer &printer) : printer_(printer) {}
    void Stage(const std::string &label, unsigned long long expected) override;
    void Transfer(unsigned long long done, unsigned long long total) override;
    // Ends the current bar (before a result line is printed).
    void Clear();

private:
    static constexpr unsigned long long kSmallestShown = 16 * 1024;
    void Draw(bool keep);
    using Clock = std::chrono::steady_clock;
    Printer &printer_;
    TransferMeter meter_;
    Clock::time_point last_draw_{};
    bool drawn_ = false;
};

}  // namespace vardex::cli
