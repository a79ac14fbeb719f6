// write: the library's safe write (VardexWriteImage) by default, or --no-diff
// / --erase, with the check the invocation asks for. Bytes an erase would
// lose are saved first in the tool's state directory.
#include <algorithm>
#include <optional>

#include "cli/planning/numbers.h"
#include "cli/planning/write_choices.h"
#include "common/state_dir.h"
#include "flash_jobs.h"
#include "flash_windows.h"
#include "image_calls.h"
#include "job_steps.h"
#include "vardex.h"

namespace vardex::cli {

namespace {

// Translates the tool's choice into the library's constant. A value outside the enum falls through
// to the full check, the strictest one.
int LibraryVerify(VerifyKind kind) {
    switch (kind) {
        case VerifyKind::kFull: return VARDEX_VERIFY_FULL;
        case VerifyKind::kTouched: return VARDEX_VERIFY_TOUCHED;
        case VerifyKind::kSample: return VARDEX_VERIFY_SAMPLE;
        case VerifyKind::kNone: return VARDEX_VERIFY_NONE;
    }
    return VARDEX_VERIFY_FULL;
}

// Keeps the tool's own erases apart from the library's, because WriteSummary reports them in
// different sentences; AddWriteDetails adds the two.
struct WriteCounts {
    std::uint64_t sectors_erased = 0;  // by --erase before the library's write
    ImageCallTotals library;
};

// --erase: the sectors of the region named go first (--length may exceed the image).
std::optional<Outcome> EraseFirst(TargetContext &context, const FlashRun &run, WriteCounts *counts) {
    // A binary region erases the sectors of the region named (--length may exceed the image).
    std::vector<Range> spans = run.binary_file && run.plan.erase ? std::vector<Range>{*run.plan.erase}
                                                                 : SectorSpans(run.image->ranges());
    // Spans are erased one by one, and the first failure ends the loop. Spans before it stay
    // erased and stay in the count, which RunWriteJob still reports.
    for (const Range &span : spans) {
        context.Stage("erase " + RangeText(span));
        char *message = nullptr;
        int result =
            FlashErase2(context.handle, static_cast<int>(span.start), static_cast<int>(span.length), 0, &message);
        if (result != VARDEX_OK) {
            return StepFailed(context, "write", "erasing " + RangeText(span) + " failed, nothing programmed", result,
                              message);
        }
        // Counted after success, so a span whose erase failed is not included.
        counts->sectors_erased += span.length / kSectorSize;
        context.Erased(span.length / kSectorSize);
        context.Said(CleanMessage(message));
    }
    // No outcome means no failure: the caller goes on to program.
    return std::nullopt;
}

// Puts together what was written, what changed and how it was checked, for example "4096 bytes at
// 0x00010000: 1 of 1 sector changed; erased 1, programmed 1, verified every byte". Used after
// success only.
std::string WriteSummary(const FlashRun &run, const WriteCounts &counts, bool compared) {
    const Invocation &inv = *run.inv;
    const std::vector<Range> &ranges = run.image->ranges();
    std::string text = ranges.size() == 1 ? RangeText(ranges[0])
                                          : std::to_string(run.image_size) + " bytes in " +
                                                std::to_string(ranges.size()) + " ranges";
    const VardexWriteResult &done = counts.library.sum;
    // Put in front, since the restored bytes went to flash before the image and are not part of
    // it.
    if (done.bytes_restored > 0) {
        text = "put back " + std::to_string(done.bytes_restored) + " bytes saved before an interrupted write; " + text;
    }
    if (compared) {
        text += ": " + std::to_string(done.sectors_changed) + " of " + Plural(done.sectors, "sector", "sectors") +
                " changed; erased " + std::to_string(done.sectors_erased) + ", programmed " +
                std::to_string(done.sectors_programmed);
    } else {
        // Without a comparison the library reports no changed sectors to quote, so the erase count
        // comes from EraseFirst.
        text += inv.erase ? ": erased " + Plural(counts.sectors_erased, "sector", "sectors") + ", programmed all"
                          : ": programmed all, nothing erased";
    }
    switch (inv.verify_kind) {
        case VerifyKind::kFull: text += ", verified every byte"; break;
        case VerifyKind::kTouched: text += ", verified every byte of the sectors erased or programmed"; break;
        case VerifyKind::kSample: text += ", checked by the programmer (3 sample windows per run)"; break;
        case VerifyKind::kNone: text += ", not verified"; break;
    }
    return text;
}

// Fills in the machine-readable details, after a failure too, so the counts show how far the write
// came. The image needs at least one range, because front() and back() are read unchecked.
void AddWriteDetails(Outcome &outcome, const FlashRun &run, const WriteCounts &counts, bool compared) {
    const Invocation &inv = *run.inv;
    const std::vector<Range> &ranges = run.image->ranges();
    outcome.details["start"] = static_cast<Json::UInt64>(ranges.front().start);
    // The distance from the first byte to the last, gaps included: ranges of 256 bytes at 4096 and
    // 12288 give 12544 - 4096 = 8448, not 512.
    outcome.details["length"] = static_cast<Json::UInt64>(ranges.back().end() - ranges.front().start);
    const VardexWriteResult &done = counts.library.sum;
    // One of the two sources may be zero; the sum serves the default write and --erase alike.
    const std::uint64_t erased = counts.sectors_erased + done.sectors_erased;
    outcome.details["erased"] = erased > 0;
    outcome.details["sectors_erased"] = static_cast<Json::UInt64>(erased);
    // The library's last phase begun (VARDEX_PHASE_*; after a failure, the failing one).
    outcome.details["phase"] = done.phase;
    outcome.details["verify"] = VerifyKindName(inv.verify_kind);
    // Says that a check was asked for; RunWriteJob turns it to false when the write failed.
    outcome.details["verified"] = inv.verify_kind != VerifyKind::kNone;
    outcome.details["bytes_verified"] = static_cast<Json::UInt64>(done.bytes_verified);
    outcome.details["bytes_saved"] = static_cast<Json::UInt64>(done.bytes_saved);
    outcome.details["bytes_restored"] = static_cast<Json::UInt64>(done.bytes_restored);
    if (compared) {
        outcome.details["sectors"] = static_cast<Json::UInt64>(done.sectors);
        outcome.details["changed_sectors"] = static_cast<Json::UInt64>(done.sectors_changed);
        outcome.details["sectors_programmed"] = static_cast<Json::UInt64>(done.sectors_programmed);
    } else {
        // Counted from the image's sector covers, where a sector shared by two ranges counts once:
        // 4000 bytes at 5000 touch 2 sectors.
        std::uint64_t sectors = 0;
        for (const Range &span : SectorSpans(ranges)) sectors += span.length / kSectorSize;
        outcome.details["sectors_programmed"] = static_cast<Json::UInt64>(sectors);
    }
    Json::Value runs(Json::arrayValue);
    // The address ranges programmed, which may be fewer than the image's when sectors already
    // matched.
    for (const Range &piece : counts.library.runs) {
        Json::Value item;
        item["start"] = static_cast<Json::UInt64>(piece.start);
        item["length"] = static_cast<Json::UInt64>(piece.length);
        runs.append(item);
    }
    outcome.details["runs"] = runs;
}

// The failed step of the library's write, as the user reads it.
Outcome LibraryFailure(TargetContext &context, const FlashRun &run, int result, const ImageCallTotals &totals) {
    const VardexWriteResult &done = totals.sum;
    // Tested first: the result is then -1 from CallOverImage, not a library code that Judge could
    // explain.
    if (!totals.host_error.empty()) return HostFailure(context, "write", totals.host_error);
    // The check ran and found differing bytes. It is judged as 0 because the calls themselves
    // worked, and the verdict is then set to failed. A verify failure without a count of differing
    // bytes is treated as a failed step below.
    if (result == VARDEX_VERIFY_FAILED && done.bytes_differing > 0) {
        Outcome outcome = Judge(context.address, "write", 0, "");
        outcome.verdict = Verdict::kFailed;
        outcome.summary = totals.last_message;
        outcome.details["first_difference"] = static_cast<Json::UInt64>(done.first_difference);
        outcome.details["differing_bytes"] = static_cast<Json::UInt64>(done.bytes_differing);
        outcome.advice = run.inv->no_diff ? "programming only clears bits: was the region erased? write without "
                                            "--no-diff erases what needs it"
                                          : "write the image again (the default write erases and programs only "
                                            "what differs)";
        return outcome;
    }
    // The step fields describe the last call, which is the failing one because CallOverImage stops
    // there.
    const Range step{done.step_start, done.step_length};
    std::string what;
    switch (done.phase) {
        case VARDEX_PHASE_RESTORING: what = "putting back saved bytes at " + RangeText(step); break;
        case VARDEX_PHASE_READING_BACK: what = "reading " + RangeText(step); break;
        case VARDEX_PHASE_ERASING: what = "erasing " + RangeText(step); break;
        case VARDEX_PHASE_PROGRAMMING: what = "programming " + RangeText(step); break;
        case VARDEX_PHASE_VERIFYING: what = "verifying " + RangeText(step); break;
        default: what = "the write"; break;
    }
    // With no differing bytes to show, a failed verify is passed to Judge as a refusal.
    Outcome outcome = StepFailed(context, "write", what + " failed", result == VARDEX_VERIFY_FAILED ? VARDEX_REFUSED : result,
                                 totals.last_message.c_str());
    // Added to Judge's advice rather than replacing it, so the user sees both the cause and what
    // happens to the saved bytes.
    if (done.bytes_saved > 0) {
        outcome.advice = JoinMessages(outcome.advice, "the bytes its erase would lose are saved: the next write to "
                                                      "this programmer puts them back first");
    }
    return outcome;
}

// An image that ends beyond the flash is refused before the first erase or
// program, not after its first part went in. The default write of an image
// that one library call takes reads it all back before it changes anything:
// a programmer that refuses that read has refused the write whole.
std::optional<Outcome> CheckReach(TargetContext &context, const FlashRun &run, bool compared) {
    const std::vector<Range> &ranges = run.image->ranges();
    // True when the first and last byte fall in the same 1 MiB piece: 0xff000 with 0x1000 bytes
    // ends at 0xfffff, so both divide to 0; one byte more reaches 0x100000, which is piece 1 and a
    // second call.
    const bool one_call = ranges.size() == 1 && ranges[0].start / kPieceLimit == (ranges[0].end() - 1) / kPieceLimit;
    if (compared && one_call) return std::nullopt;
    // The last byte, not the end. The ranges are in address order and not empty, so the last range
    // holds it.
    std::uint64_t last_address = run.image->ranges().back().end() - 1;
    if (run.inv->erase && run.binary_file && run.plan.erase) {
        // The region to erase may reach further than the image, and the erase comes first.
        last_address = std::max(last_address, run.plan.erase->end() - 1);
    }
    return RefuseBeyondFlash(context, run, last_address, "write");
}

}  // namespace

// Checks the reach, erases if asked, runs the library's write and then builds one outcome for
// success and failure. `failure` carries the first fault through these steps, and each later step
// runs only while it is empty.
Outcome RunWriteJob(TargetContext &context, const FlashRun &run) {
    const Invocation &inv = *run.inv;
    // The default write reads and compares; --no-diff and --erase both program without comparing.
    const bool compared = !inv.no_diff && !inv.erase;
    WriteCounts counts;
    std::optional<Outcome> failure = CheckReach(context, run, compared);
    if (failure) return *failure;
    if (inv.erase) failure = EraseFirst(context, run, &counts);
    if (!failure) {
        std::string state_error;
        const std::string journal = tools::StateDirectory(&state_error);
        // Only the default write insists on the directory. It excludes --erase, so at this point
        // nothing has been erased and the message below holds.
        if (journal.empty() && compared) {
            return HostFailure(context, "write", "no state directory to keep the bytes an erase would lose (" +
                                                     state_error + "); nothing was written");
        }
        VardexWriteOptions options{};
        options.mode = compared ? VARDEX_WRITE_DIFF : VARDEX_WRITE_NO_DIFF;
        options.verify = LibraryVerify(inv.verify_kind);
        options.total = static_cast<unsigned>(run.plan.total);
        // Points into `journal`, which must outlive the call below.
        options.journal_dir = journal.empty() ? nullptr : journal.c_str();
        const int result = CallOverImage(context, *run.image, VardexWriteImage, options, "write", &counts.library);
        if (result != VARDEX_OK) failure = LibraryFailure(context, run, result, counts.library);
    }
    Outcome outcome = failure ? *failure : Judge(context.address, "write", 0, "");
    if (!failure) outcome.summary = WriteSummary(run, counts, compared);
    const VardexWriteResult &done = counts.library.sum;
    // Traffic both ways: bytes programmed plus bytes read back.
    outcome.bytes = done.bytes_programmed + done.bytes_read_back;
    // AddWriteDetails may write the same names, so the failure's own details are kept here and put
    // back over them afterwards.
    Json::Value failed_details = outcome.details;
    AddWriteDetails(outcome, run, counts, compared);
    for (const auto &name : failed_details.getMemberNames()) outcome.details[name] = failed_details[name];
    // Last, so that neither the chosen check nor the restored details can leave it true after a
    // failure.
    if (failure) outcome.details["verified"] = false;
    return outcome;
}

}  // namespace vardex::cli
