/*
 * Draws a live progress bar on stderr and, while the meter reports waiting, a line with the
 * waiting time. Transfer counts arrive through ForwardProgress and redraw the bar, while a ticker
 * thread started by the first Stage refreshes the waiting line. Both sides share the meter and the
 * drawn_ flag under the bar's mutex, and take the Printer's lock inside it. Finish ends the
 * drawing for good and joins the ticker.
 */
#include "progress.h"

#include <algorithm>
#include <cstdio>

#include "common/terminal.h"
#include "output.h"

namespace vardex::cli {

void ForwardProgress(void *user, unsigned long long done, unsigned long long total) {
    if (user) static_cast<ProgressSink *>(user)->Transfer(done, total);
}

namespace {

std::string ClockText(double seconds) {
    // Rounds to the nearest second, so 3599.5 becomes 3600 and moves to the hour form, "1:00:00".
    long long s = static_cast<long long>(seconds + 0.5);
    char text[32];
    if (s >= 3600) std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
    else std::snprintf(text, sizeof text, "%lld:%02lld", s / 60, s % 60);
    return text;
}

}  // namespace

std::string ProgressText(const std::string &label, unsigned long long done, unsigned long long total,
                         double elapsed_seconds, int width) {
    // The first moments of a transfer give no useful rate; a finished one gives its own.
    bool finished = total > 0 && done >= total;
    // 1000000 bytes finished in 0.1 s show 10.0 MB/s, while an unfinished transfer at 0.1 s shows
    // no rate. The test for more than zero seconds prevents a division by zero.
    double rate = elapsed_seconds >= 0.25 || (finished && elapsed_seconds > 0)
                      ? static_cast<double>(done) / elapsed_seconds : 0;
    char tail[96];
    if (total == 0) {
        std::snprintf(tail, sizeof tail, "  %.1f MB  %.1f MB/s", static_cast<double>(done) / 1e6, rate / 1e6);
        if (rate == 0) std::snprintf(tail, sizeof tail, "  %.1f MB", static_cast<double>(done) / 1e6);
        return (label + tail).substr(0, static_cast<std::size_t>(width));
    }
    // Keeps the unsigned total - done below from wrapping when more arrives than was announced.
    if (done > total) done = total;
    int percent = static_cast<int>(done * 100 / total);
    std::string left = rate > 0 ? ClockText(static_cast<double>(total - done) / rate) + " left" : "";
    if (rate > 0) std::snprintf(tail, sizeof tail, " %3d%%  %5.1f MB/s  %s", percent, rate / 1e6, left.c_str());
    else std::snprintf(tail, sizeof tail, " %3d%%", percent);
    // Room for the longest usual tail, so that the bar keeps its length when the rate appears.
    constexpr int kTailRoom = sizeof(" 100%  999.9 MB/s  0:00 left") - 1;
    // A longer tail, such as one with hours left, takes its real size and shortens the bar instead
    // of being cut off.
    int tail_room = std::max(kTailRoom, static_cast<int>(std::string(tail).size()));
    // The 3 is for " [" and "]": width 79, a 6-character label and the usual 28 leave a bar of 42.
    int bar = width - static_cast<int>(label.size()) - tail_room - 3;
    std::string text = label;
    if (bar >= 10) {
        // Rounds down, so the bar fills only at the very end: 42 cells at 45 of 100 bytes give 18.
        int filled = static_cast<int>(static_cast<unsigned long long>(bar) * done / total);
        std::string inside(static_cast<std::size_t>(bar), ' ');
        for (int i = 0; i < filled; ++i) inside[static_cast<std::size_t>(i)] = '=';
        if (filled < bar && filled > 0) inside[static_cast<std::size_t>(filled)] = '>';
        text += " [" + inside + "]";
    }
    text += tail;
    return text.substr(0, static_cast<std::size_t>(width));
}

double TransferMeter::SecondsSince(Clock::time_point then) {
    return std::chrono::duration<double>(Clock::now() - then).count();
}

void TransferMeter::Stage(const std::string &label, unsigned long long expected) {
    label_ = label;
    expected_ = expected;
    active_ = false;
    stage_started_ = Clock::now();
}

bool TransferMeter::Update(unsigned long long done, unsigned long long total) {
    if (total == 0) total = expected_;
    // Must be read before the counts are overwritten, as complete() looks at the old ones.
    bool finished = active_ && complete();
    // A repeated final report changes nothing; false tells TerminalBar not to draw the finished
    // bar a second time.
    if (finished && done == done_ && total == total_) return false;
    auto now = Clock::now();
    // After a finished transfer a different count opens a new one, even if it did not go back and
    // the total is the same.
    if (!active_ || finished || done < done_ || total != total_) started_ = now;
    done_ = done;
    total_ = total;
    last_update_ = now;
    active_ = true;
    return true;
}

std::string TransferMeter::BarText(int width) const {
    // A finished transfer keeps the rate it ended with.
    auto end = moving() ? Clock::now() : last_update_;
    return ProgressText(label_, done_, total_, std::chrono::duration<double>(end - started_).count(), width);
}

std::string TransferMeter::Text(int width) const {
    if (waiting()) {
        return (label_ + ": waiting for the programmer " + ClockText(SecondsSince(idle_since())))
            .substr(0, static_cast<std::size_t>(width));
    }
    return active_ ? BarText(width) : label_.substr(0, static_cast<std::size_t>(width));
}

void TerminalBar::Stage(const std::string &label, unsigned long long expected) {
    std::lock_guard<std::mutex> lock(mutex_);
    // After Finish nothing is drawn and no new ticker can start.
    if (finished_) return;
    Clear();
    meter_.Stage(label, expected);
    // Started once and reused by later stages; the thread waits for mutex_, which is held here,
    // before it looks at the meter.
    if (!ticker_.joinable()) ticker_ = std::thread([this] { TickLoop(); });
}

void TerminalBar::Transfer(unsigned long long done, unsigned long long total) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (finished_ || !meter_.Update(done, total)) return;
    // The meter has already taken the count, so a small transfer is tracked though not drawn.
    if (meter_.total() > 0 && meter_.total() < kSmallestShown) return;  // layout files: gone in a blink
    auto now = Clock::now();
    if (meter_.complete()) {
        Draw(true);
    } else if (!drawn_ || now - last_draw_ >= std::chrono::milliseconds(100)) {
        Draw(false);
        last_draw_ = now;
    }
}

void TerminalBar::Relabel(const std::string &label) {
    std::lock_guard<std::mutex> lock(mutex_);
    meter_.Relabel(label);
}

void TerminalBar::TickLoop() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!finished_) {
        // Releases mutex_ while sleeping, so transfers can go on. It may return on a timeout, a
        // notification or for no reason, hence the fresh look at finished_.
        wake_.wait_for(lock, std::chrono::milliseconds(250));
        if (finished_ || !meter_.waiting()) continue;
        std::string text = meter_.Text(tools::TerminalWidth() - 1);
        printer_.Locked([&] {
            std::fprintf(stderr, "\r%s\x1b[K", text.c_str());
            std::fflush(stderr);
        });
        // Marks the waiting line as unfinished, so that Clear wipes it before the next stage or at
        // the end.
        drawn_ = true;
    }
}

// The caller holds mutex_, as for Clear. With keep the line ends in a line feed and drawn_ becomes
// false, so a later Clear leaves the finished bar alone.
void TerminalBar::Draw(bool keep) {
    std::string text = meter_.BarText(tools::TerminalWidth() - 1);
    printer_.Locked([&] {
        // \r goes back to the line's start, and the escape sequence erases what a longer earlier
        // text left on the right.
        std::fprintf(stderr, "\r%s\x1b[K%s", text.c_str(), keep ? "\n" : "");
        std::fflush(stderr);
    });
    drawn_ = !keep;
}

void TerminalBar::Clear() {
    if (!drawn_) return;
    printer_.Locked([] {
        std::fprintf(stderr, "\r\x1b[K");
        std::fflush(stderr);
    });
    drawn_ = false;
}

void TerminalBar::Finish() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        Clear();
        // Set under the mutex, so that the ticker cannot miss it between its check and its wait.
        finished_ = true;
    }
    wake_.notify_all();
    // Joined outside the locked block: the ticker needs mutex_ to wake up and leave its loop, so
    // joining under it would deadlock. A second call finds nothing to join.
    if (ticker_.joinable()) ticker_.join();
}

}  // namespace vardex::cli
