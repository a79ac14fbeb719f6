/*
 * Shows a run in one of three ways, chosen by MakeRunDisplay from the mode and the number of
 * targets. The threads working on the targets push progress into the sinks and report through
 * Finished; Done then closes the display. The sinks belong to the display, so it must outlive
 * every thread that still holds one. Only the board has a thread of its own, which reads the rows
 * on a timer, so progress updates there just change state under the row's lock.
 */
#include "run_display.h"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include "cli/planning/visible_text.h"
#include "common/terminal.h"
#include "output.h"
#include "plain_progress.h"

namespace vardex::cli {

namespace {

class SingleDisplay : public RunDisplay {
public:
    SingleDisplay(Printer &printer, bool live) : printer_(printer), bar_(printer), live_(live) {}
    ProgressSink *Sink(std::size_t) override { return live_ ? &bar_ : nullptr; }
    void Finished(std::size_t, const Outcome &outcome) override {
        // The bar's line has to end first, or the result would be printed into it.
        bar_.Finish();
        printer_.Result(outcome);
    }
    // The only result line is already out, and one target needs no table.
    void Done(const std::vector<Outcome> &) override {}

private:
    Printer &printer_;
    TerminalBar bar_;
    bool live_;
};

// No bars: each result line as it comes, then (several programmers) the
// table; with `lines`, progress lines for logs on stderr.
class PlainDisplay : public RunDisplay {
public:
    PlainDisplay(Printer &printer, const std::vector<std::string> &targets, bool lines) : printer_(printer) {
        // Without lines sinks_ stays empty, so Sink returns null for every index.
        if (!lines) return;
        for (const std::string &target : targets) sinks_.push_back(std::make_unique<PlainProgress>(printer, target));
        table_ = targets.size() > 1;
    }
    ProgressSink *Sink(std::size_t index) override { return index < sinks_.size() ? sinks_[index].get() : nullptr; }
    void Finished(std::size_t, const Outcome &outcome) override { printer_.Result(outcome); }
    void Done(const std::vector<Outcome> &outcomes) override {
        if (table_) printer_.Table(outcomes);
    }
    void SetTable(bool table) { table_ = table; }

private:
    Printer &printer_;
    std::vector<std::unique_ptr<PlainProgress>> sinks_;
    bool table_ = true;
};

// One programmer's live line.
class BoardRow : public ProgressSink {
public:
    // Gives the row something to show until the first real step starts.
    explicit BoardRow(std::string target) : target_(std::move(target)) { meter_.Stage("connecting", 0); }
    void Stage(const std::string &label, unsigned long long expected) override {
        std::lock_guard<std::mutex> lock(mutex_);
        meter_.Stage(label, expected);
    }
    void Transfer(unsigned long long done, unsigned long long total) override {
        std::lock_guard<std::mutex> lock(mutex_);
        // The result is not needed: a repeated end costs nothing when drawing runs on a timer.
        meter_.Update(done, total);
    }
    void Relabel(const std::string &label) override {
        std::lock_guard<std::mutex> lock(mutex_);
        meter_.Relabel(label);
    }
    // Once final_ is set, Text shows it in place of the meter, so late progress from the target no
    // longer appears.
    void Finish(const Outcome &outcome) {
        std::lock_guard<std::mutex> lock(mutex_);
        final_ = std::string(VerdictName(outcome.verdict));
        if (!outcome.ok() && !outcome.message.empty()) final_ += " — " + VisibleText(outcome.message);
    }
    std::string Text(int width) {
        std::lock_guard<std::mutex> lock(mutex_);
        // Pads targets to 16 columns so the bars line up: 9 characters get 7 spaces, while 16 or
        // more get a single one.
        std::string head = target_ + std::string(target_.size() < 16 ? 16 - target_.size() : 1, ' ');
        int rest = width - static_cast<int>(head.size());
        std::string body = !final_.empty() ? final_ : meter_.Text(rest);
        // A row must not wrap, for Draw moves the cursor up by exactly one line per row.
        return (head + body).substr(0, static_cast<std::size_t>(width));
    }

private:
    std::mutex mutex_;
    std::string target_;
    std::string final_;
    TransferMeter meter_;
};

// Several programmers on a terminal: a block of live lines on stderr, redrawn
// a few times a second; at the end it gives way to the result lines and the
// table on stdout.
class BoardDisplay : public RunDisplay {
public:
    BoardDisplay(Printer &printer, const std::vector<std::string> &targets) : printer_(printer) {
        for (const std::string &target : targets) rows_.push_back(std::make_unique<BoardRow>(target));
        // Started last, when rows_ is complete; the vector never changes afterwards, so the
        // threads may index it without a lock.
        drawer_ = std::thread([this] { DrawLoop(); });
    }
    // Destroying a thread that is still joinable would end the process; after Done this second
    // Stop does nothing.
    ~BoardDisplay() override { Stop(); }
    ProgressSink *Sink(std::size_t index) override { return rows_[index].get(); }
    void Finished(std::size_t index, const Outcome &outcome) override { rows_[index]->Finish(outcome); }
    void Done(const std::vector<Outcome> &outcomes) override {
        // Joining the drawer first ensures no redraw lands after the erase or between the results.
        Stop();
        if (tools::StdoutIsTerminal()) Erase();  // the result lines below take its place
        for (const Outcome &outcome : outcomes) printer_.Result(outcome);
        printer_.Table(outcomes);
    }

private:
    void DrawLoop() {
        std::unique_lock<std::mutex> lock(mutex_);
        while (!stop_) {
            // Drawing happens unlocked, so Stop can set the flag even while the terminal is slow.
            lock.unlock();
            Draw();
            lock.lock();
            wake_.wait_for(lock, std::chrono::milliseconds(150), [this] { return stop_; });
        }
    }
    void Stop() {
        {
            // Setting the flag under the lock keeps the drawer from missing the wake-up between
            // its check and its sleep.
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        if (drawer_.joinable()) drawer_.join();
    }
    void Draw() {
        // One column stays free so that a full row does not touch the terminal's edge and wrap.
        int width = tools::TerminalWidth() - 1;
        // Each draw leaves the cursor on the line below the block. With 3 rows the next one moves
        // up 3 lines to the first row; the first draw has nothing to go back over.
        std::string block = drawn_ ? "\x1b[" + std::to_string(rows_.size()) + "A" : "";
        for (auto &row : rows_) block += "\r\x1b[K" + row->Text(width) + "\n";
        // The text is complete before the printer is locked, so no row's lock is held while
        // writing.
        printer_.Locked([&] {
            std::fputs(block.c_str(), stderr);
            std::fflush(stderr);
        });
        drawn_ = true;
    }
    void Erase() {
        if (!drawn_) return;
        // Moves to the block's first row and clears from there to the end of the screen.
        std::string up = "\x1b[" + std::to_string(rows_.size()) + "A\r\x1b[J";
        printer_.Locked([&] {
            std::fputs(up.c_str(), stderr);
            std::fflush(stderr);
        });
        drawn_ = false;
    }

    Printer &printer_;
    std::vector<std::unique_ptr<BoardRow>> rows_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    // Needs no lock: the drawer uses it while running, and Done only after joining it.
    bool drawn_ = false;
    std::thread drawer_;
};

}  // namespace

std::unique_ptr<RunDisplay> MakeRunDisplay(Printer &printer, const std::vector<std::string> &targets,
                                           DisplayMode mode) {
    if (mode == DisplayMode::kBar) {
        if (targets.size() == 1) return std::make_unique<SingleDisplay>(printer, true);
        return std::make_unique<BoardDisplay>(printer, targets);
    }
    auto display = std::make_unique<PlainDisplay>(printer, targets, mode == DisplayMode::kPlain);
    // Replaces the table setting left by the constructor, which differs when lines are off; a
    // single target never gets a table.
    display->SetTable(targets.size() > 1);
    return display;
}

DisplayMode DisplayModeOf(ProgressMode mode) {
    switch (mode) {
        // A console that cannot move the cursor gets plain lines in place of the bar.
        case ProgressMode::kAuto:
            if (!tools::StderrIsTerminal()) return DisplayMode::kNone;
            return tools::StderrTakesTerminalSequences() ? DisplayMode::kBar : DisplayMode::kPlain;
        case ProgressMode::kBar:
            // A bar asked for explicitly is kept even when stderr is redirected, where auto would
            // show nothing; only a terminal without cursor control falls back to lines.
            return tools::StderrIsTerminal() && !tools::StderrTakesTerminalSequences() ? DisplayMode::kPlain
                                                                                       : DisplayMode::kBar;
        case ProgressMode::kPlain: return DisplayMode::kPlain;
        case ProgressMode::kNone: return DisplayMode::kNone;
    }
    return DisplayMode::kNone;
}

}  // namespace vardex::cli
