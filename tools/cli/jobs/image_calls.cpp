/*
 * Runs one library call over a whole image, piece by piece, and keeps running totals and progress
 * for the user. CallOverImage fills a buffer for each piece and hands it to the given call, while
 * a PhaseBar receives the library's callbacks and updates the bar, the tally and the list of
 * programmed runs. Both write to the same ImageCallTotals: the callbacks during a call, Add after
 * it. The erase count depends on that order. A separate query words the note about a restore that
 * is still pending.
 */
#include "image_calls.h"

#include <algorithm>

#include "cli/runs/outcome.h"
#include "cli/runs/progress.h"
#include "common/state_dir.h"
#include "job_steps.h"

namespace vardex::cli {

namespace {


// The sector count is used for erasing alone, and a phase not listed here still gets a usable
// label.
std::string PhaseName(int phase, unsigned sectors) {
    switch (phase) {
        case VARDEX_PHASE_RESTORING: return "putting back saved bytes";
        case VARDEX_PHASE_READING_BACK: return "reading back";
        case VARDEX_PHASE_ERASING: return "erasing " + Plural(sectors, "sector", "sectors");
        case VARDEX_PHASE_PROGRAMMING: return "programming";
        case VARDEX_PHASE_VERIFYING: return "verifying";
    }
    return "working";
}

// The library's phases on the programmer's bar; the handle's chunk progress
// is off meanwhile, so each phase's bar counts its own bytes and its time
// left comes from its own rate (the programmer's busy time included).
class PhaseBar {
public:
    PhaseBar(TargetContext &context, std::string prefix, ImageCallTotals &totals)
        : context_(context), prefix_(std::move(prefix)), totals_(totals) {
        if (context_.handle) VardexSetProgressHandler(context_.handle, nullptr, nullptr);
    }
    ~PhaseBar() {
        // Without a progress sink there is nothing to restore, and the handler stays cleared.
        if (context_.handle && context_.progress) VardexSetProgressHandler(context_.handle, ForwardProgress, context_.progress);
    }
    // The library holds a pointer to this object during the calls, and a copy's destructor would
    // switch the handler back too early.
    PhaseBar(const PhaseBar &) = delete;
    PhaseBar &operator=(const PhaseBar &) = delete;

    static void OnPhase(void *user, int phase, unsigned long long done, unsigned long long total, unsigned sectors) {
        auto *self = static_cast<PhaseBar *>(user);
        ProgressSink *sink = self->context_.progress;
        // Erased so far: the finished calls' sectors and this call's bytes done.
        if (phase == VARDEX_PHASE_ERASING && self->context_.tally) {
            // Assigned rather than added, since `done` is cumulative within a call: with 3 sectors
            // from finished calls and two sectors' worth of bytes done, the tally is 5. This comes
            // before the sink check so that it also counts when no bar is shown.
            self->context_.tally->sectors_erased = self->totals_.sum.sectors_erased + done / VARDEX_SECTOR_SIZE;
        }
        if (sink == nullptr) return;
        // Zero bytes done also opens a stage, so the same phase starting again for the next piece
        // gets a fresh bar.
        if (done == 0 || phase != self->phase_) {
            self->phase_ = phase;
            sink->Stage(self->prefix_ + ": " + PhaseName(phase, sectors), total);
        }
        sink->Transfer(done, total);
    }
    static void OnProgrammed(void *user, unsigned long long start, unsigned long long length) {
        auto *self = static_cast<PhaseBar *>(user);
        self->totals_.runs.push_back({start, length});
        const unsigned long long first = start / VARDEX_SECTOR_SIZE;
        // Rounds outwards so that partly touched sectors count. With 4 KiB sectors, 0x200 bytes at
        // 0x1F00 touch sectors 1 and 2: first is 1, end is 3, and 2 are reported.
        const unsigned long long end = (start + length + VARDEX_SECTOR_SIZE - 1) / VARDEX_SECTOR_SIZE;
        self->context_.Programmed(end - first);
    }

private:
    TargetContext &context_;
    std::string prefix_;
    ImageCallTotals &totals_;
    int phase_ = 0;
};

// Counters add up across calls, while the verify result, phase, step and first difference are
// those of the latest call. After a failure they thus describe the piece that failed.
void Add(ImageCallTotals &totals, const VardexWriteResult &one) {
    VardexWriteResult &sum = totals.sum;
    sum.verify = one.verify;
    sum.phase = one.phase;
    sum.sectors += one.sectors;
    sum.sectors_changed += one.sectors_changed;
    sum.sectors_erased += one.sectors_erased;
    sum.sectors_programmed += one.sectors_programmed;
    sum.bytes_programmed += one.bytes_programmed;
    sum.bytes_read_back += one.bytes_read_back;
    sum.bytes_verified += one.bytes_verified;
    sum.bytes_saved += one.bytes_saved;
    sum.bytes_restored += one.bytes_restored;
    sum.first_difference = one.first_difference;
    sum.bytes_differing += one.bytes_differing;
    sum.step_start = one.step_start;
    sum.step_length = one.step_length;
}

}  // namespace

// Stops at the first piece that does not succeed and returns its result; pieces already done stay
// done and remain in the totals. The options are taken by value, so the callbacks set here do not
// reach the caller's copy.
int CallOverImage(TargetContext &context, const ImageSource &image, ImageCall call, VardexWriteOptions options,
                  const std::string &phase_prefix, ImageCallTotals *totals) {
    PhaseBar bar(context, phase_prefix, *totals);
    options.size = sizeof options;
    options.progress = PhaseBar::OnPhase;
    options.programmed = PhaseBar::OnProgrammed;
    options.progress_user = &bar;
    std::vector<std::uint8_t> bytes;
    for (const Range &range : image.ranges()) {
        for (std::uint64_t at = range.start; at < range.end();) {
            // The next multiple of kPieceLimit above `at`, so a piece is never empty and never
            // crosses one. If the limit were 0x10000, a range 0x18000 to 0x35000 would be cut at
            // 0x20000 and 0x30000.
            const std::uint64_t boundary = (at / kPieceLimit + 1) * kPieceLimit;
            const Range piece{at, std::min(boundary, range.end()) - at};
            // Bytes that the overlay does not set keep 0xFF, the value of erased flash.
            bytes.assign(piece.length, 0xFF);
            // A failure to read the image is told apart by host_error, and the library is not
            // called for this piece.
            if (!image.Overlay(piece.start, bytes.data(), bytes.size(), &totals->host_error)) return VARDEX_REFUSED;
            VardexWriteResult one{};
            one.size = sizeof one;
            char *message = nullptr;
            const int result = call(context.handle, static_cast<unsigned>(piece.start), bytes.data(),
                                    static_cast<unsigned>(piece.length), &options, &one, &message);
            // Added before the result is checked, so a failed call's work is counted too.
            Add(*totals, one);
            totals->last_message = CleanMessage(message);
            context.Said(totals->last_message);
            if (result != VARDEX_OK) return result;
            // Joins messages of successful calls only; a failing call's text is left in
            // last_message.
            totals->messages = JoinMessages(totals->messages, totals->last_message);
            if (totals->sum.bytes_differing == 0) totals->sum.first_difference = 0;
            at = piece.end();
        }
    }
    return VARDEX_OK;
}

// Returns an empty string when there is no state directory, no handle or nothing pending. The
// advice to repeat the write is added for result 1 alone; other results return the library's
// message as it is.
std::string PendingRestoreNote(TargetContext &context) {
    std::string error;
    const std::string journal = tools::StateDirectory(&error);
    if (journal.empty() || context.handle == nullptr) return {};
    unsigned long long bytes = 0;
    char *message = nullptr;
    const int result = VardexPendingRestore(context.handle, journal.c_str(), &bytes, &message);
    if (result == 0) return {};
    const std::string text = CleanMessage(message);
    return result == 1 ? text + " (run the same write again to finish it)" : text;
}

}  // namespace vardex::cli
