// Progress of the library's transfers, fed by VardexSetProgressHandler: a bar
// with percent, MB/s and time left, on stderr, only on a terminal.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace vardex::cli {

class Printer;

// Receives one programmer's progress. Stage() starts a step (upload, read
// back ...); `expected` is the step's size when the library gives none.
class ProgressSink {
public:
    virtual ~ProgressSink() = default;
    virtual void Stage(const std::string &label, unsigned long long expected) = 0;
    virtual void Transfer(unsigned long long done, unsigned long long total) = 0;
    // The step goes on under another name (erasing, programming ...), its bar unchanged.
    virtual void Relabel(const std::string &) {}
};

// The VardexProgressFn that forwards to the ProgressSink in `user`.
void ForwardProgress(void *user, unsigned long long done, unsigned long long total);

// "label [=======>     ]  45%  12.3 MB/s  0:04 left" in at most `width`
// columns; without a total, the bytes so far and the rate.
std::string ProgressText(const std::string &label, unsigned long long done, unsigned long long total,
                         double elapsed_seconds, int width);

// Tracks the transfers of one step: a new transfer starts when the count
// goes back or the total changes, or after one finished.
class TransferMeter {
public:
    void Stage(const std::string &label, unsigned long long expected);
    void Relabel(const std::string &label) { label_ = label; }
    // false when the update only repeats the end of the transfer that just
    // finished (a download ends with an empty chunk that reports it again).
    bool Update(unsigned long long done, unsigned long long total);
    // The bar while data moves, and as it ended (its rate frozen); once
    // nothing has moved for a second, "label: waiting for the programmer 0:12";
    // before anything moved, the label.
    std::string Text(int width) const;
    // The bar alone.
    std::string BarText(int width) const;
    bool complete() const { return total_ > 0 && done_ >= total_; }
    bool moving() const { return active_ && !complete(); }
    // Nothing has moved for a second: the programmer is busy (erasing, programming ...).
    bool waiting() const { return !moving() && SecondsSince(idle_since()) >= 1.0; }
    unsigned long long total() const { return total_; }

private:
    using Clock = std::chrono::steady_clock;
    Clock::time_point idle_since() const { return active_ ? last_update_ : stage_started_; }
    static double SecondsSince(Clock::time_point then);
    std::string label_;
    unsigned long long expected_ = 0, done_ = 0, total_ = 0;
    Clock::time_point stage_started_ = Clock::now(), started_ = stage_started_, last_update_ = stage_started_;
    bool active_ = false;
};

// One bar on stderr for a single programmer; a finished bar stays on screen.
// Transfers below 16 KiB (the layout files) are not shown. While the
// programmer works without moving data, a line says so and counts the time.
class TerminalBar : public ProgressSink {
public:
    explicit TerminalBar(Printer &printer) : printer_(printer) {}
    ~TerminalBar() override { Finish(); }
    void Stage(const std::string &label, unsigned long long expected) override;
    void Transfer(unsigned long long done, unsigned long long total) override;
    void Relabel(const std::string &label) override;
    // Ends the current line and draws nothing more (before the result line).
    void Finish();

private:
    static constexpr unsigned long long kSmallestShown = 16 * 1024;
    void Draw(bool keep);  // mutex_ held
    void Clear();          // mutex_ held
    void TickLoop();
    using Clock = std::chrono::steady_clock;
    Printer &printer_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::thread ticker_;  // started by the first Stage
    bool finished_ = false;
    TransferMeter meter_;
    Clock::time_point last_draw_{};
    bool drawn_ = false;
};

}  // namespace vardex::cli
