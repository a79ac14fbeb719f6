/*
 * Turns raw byte counts into a one-line progress bar on stderr. ForwardProgress hands each count
 * to a sink; TerminalBar passes it to its TransferMeter, which keeps the start time of the current
 * transfer, and ProgressText lays out label, counts and elapsed time within the given width. Stage
 * comes before a step's counts, because it sets the label and the fallback size. Drawing runs
 * under the Printer's lock, and drawn_ tells whether an unfinished bar occupies the terminal line.
 */
#include "progress.h"

#include <cstdio>

#include "output.h"
#include "terminal.h"

namespace vardex::cli {

void ForwardProgress(void *user, unsigned long long done, unsigned long long total) {
    if (user) static_cast<ProgressSink *>(user)->Transfer(done, total);
}

namespace {

std::string Clock(double seconds) {
    // Adding 0.5 rounds to the nearest second: 59.6 becomes 60 and prints as "1:00", 3725 prints
    // as "1:02:05".
    long long s = static_cast<long long>(seconds + 0.5);
    char text[32];
    if (s >= 3600) std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
    else std::snprintf(text, sizeof text, "%lld:%02lld", s / 60, s % 60);
    return text;
}

}  // namespace

std::string ProgressText(const std::string &label, unsigned long long done, unsigned long long total,
                         double elapsed_seconds, int width) {
    // The first moments of a transfer give no useful rate.
    double rate = elapsed_seconds >= 0.25 ? static_cast<double>(done) / elapsed_seconds : 0;
    char tail[96];
    if (total == 0) {
        std::snprintf(tail, sizeof tail, "  %.1f MB  %.1f MB/s", static_cast<double>(done) / 1e6, rate / 1e6);
        if (rate == 0) std::snprintf(tail, sizeof tail, "  %.1f MB", static_cast<double>(done) / 1e6);
        return (label + tail).substr(0, static_cast<std::size_t>(width));
    }
    // Without this clamp the unsigned total - done below would wrap round to a huge time left.
    if (done > total) done = total;
    int percent = static_cast<int>(done * 100 / total);
    std::string left = rate > 0 ? Clock(static_cast<double>(total - done) / rate) + " left" : "";
    if (rate > 0) std::snprintf(tail, sizeof tail, " %3d%%  %5.1f MB/s  %s", percent, rate / 1e6, left.c_str());
    else std::snprintf(tail, sizeof tail, " %3d%%", percent);
    // The 4 covers " [" and "]" plus a spare column: width 79, a 6-character label and a
    // 28-character tail leave 41.
    int bar = width - static_cast<int>(label.size()) - static_cast<int>(std::string(tail).size()) - 4;
    std::string text = label;
    if (bar >= 10) {
        int filled = static_cast<int>(static_cast<unsigned long long>(bar) * done / total);
        std::string inside(static_cast<std::size_t>(bar), ' ');
        for (int i = 0; i < filled; ++i) inside[static_cast<std::size_t>(i)] = '=';
        // The arrow head needs a free cell after the '=' run, so an empty bar and a full one have
        // none.
        if (filled < bar && filled > 0) inside[static_cast<std::size_t>(filled)] = '>';
        text += " [" + inside + "]";
    }
    text += tail;
    return text.substr(0, static_cast<std::size_t>(width));
}

void TransferMeter::Stage(const std::string &label, unsigned long long expected) {
    label_ = label;
    expected_ = expected;
    active_ = false;
}

void TransferMeter::Update(unsigned long long done, unsigned long long total) {
    if (total == 0) total = expected_;
    // Compared before done_ and total_ are overwritten; restarting the clock keeps an earlier
    // transfer's time out of the new rate.
    if (!active_ || done < done_ || total != total_) started_ = Clock::now();
    done_ = done;
    total_ = total;
    active_ = true;
}

std::string TransferMeter::Text(int width) const {
    double elapsed = std::chrono::duration<double>(Clock::now() - started_).count();
    return ProgressText(label_, done_, total_, elapsed, width);
}

void TerminalBar::Stage(const std::string &label, unsigned long long expected) {
    Clear();
    meter_.Stage(label, expected);
}

void TerminalBar::Transfer(unsigned long long done, unsigned long long total) {
    meter_.Update(done, total);
    if (meter_.total() > 0 && meter_.total() < kSmallestShown) return;  // layout files: gone in a blink
    auto now = Clock::now();
    // The final count is drawn whatever the 100 ms limit says, and Reset makes the next count
    // start a new clock.
    if (meter_.complete()) {
        Draw(true);
        meter_.Reset();
    } else if (!drawn_ || now - last_draw_ >= std::chrono::milliseconds(100)) {
        Draw(false);
        last_draw_ = now;
    }
}

void TerminalBar::Draw(bool keep) {
    // One column stays free so that the cursor does not wrap, after which \r would no longer reach
    // the bar's start.
    std::string text = meter_.Text(TerminalWidth() - 1);
    printer_.Locked([&] {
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

}  // namespace vardex::cli
