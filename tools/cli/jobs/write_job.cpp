// write: the default compare-and-program, or --no-diff / --erase, then the
// check the invocation asks for.
#include <algorithm>
#include <optional>

#include "cli/runs/confirm.h"
#include "cli/diff_write.h"
#include "cli/flash_compare.h"
#include "flash_jobs.h"
#include "flash_windows.h"
#include "job_steps.h"
#include "cli/planning/numbers.h"
#include "vardex.h"

namespace vardex::cli {

namespace {

const char *VerifyName(VerifyKind kind) {
    switch (kind) {
        case VerifyKind::kFull: return "full";
        case VerifyKind::kSample: return "sample";
        case VerifyKind::kNone: return "none";
    }
    return "full";
}

// Programs the image as it stands, without reading back: from the file in
// one transfer when it fits, otherwise piece by piece from memory.
std::optional<Outcome> ProgramAll(TargetContext &context, const FlashRun &run, WriteCounts *counts,
                                  std::string *messages) {
    const Invocation &inv = *run.inv;
    const WritePlan &plan = run.plan;
    bool sample = inv.verify_kind == VerifyKind::kSample;
    char *message = nullptr;
    if (run.binary_file && run.image_size <= kLargestTransfer) {
        context.Stage("program: upload " + BareName(inv.path), plan.programmed);
        int result;
        if (plan.whole_image) {
            result = FlashWrite(context.handle, inv.path.c_str(), &message);
        } else {
            SetPendingQuestion(kLargerImageKey, LargerImageQuestion(inv.path, plan));
            result = FlashWrite2(context.handle, static_cast<int>(plan.start), static_cast<int>(plan.length),
                                 static_cast<int>(plan.total), 0, inv.path.c_str(), &message);
        }
        if (result == VARDEX_REFUSED && !plan.whole_image) {
            Outcome outcome = Judge(context.address, "write", result, message);
            outcome.verdict = Verdict::kCancelled;
            outcome.message.clear();
            outcome.advice = "not programmed: the image is larger than --length; pass --yes or a larger --length";
            return outcome;
        }
        if (result != VARDEX_OK) return StepFailed(context, "write", "programming failed", result, message);
        *messages = CleanMessage(message);
        counts->bytes_programmed = plan.programmed;
        counts->runs.push_back(plan.programmed_range());
        if (!sample) return std::nullopt;
        context.Stage("verify (the programmer's check)");
        result = SampleVerify(context, run, inv.path, plan.programmed_range(), &message);
        *messages = JoinMessages(*messages, CleanMessage(message));
        if (result != VARDEX_OK) return StepFailed(context, "write", "the programmer's check failed", result, message);
        return std::nullopt;
    }
    PhaseProgress progress(context, "program", run.image_size);
    std::vector<std::uint8_t> piece_bytes;
    std::uint64_t done = 0;
    for (const Range &range : run.image->ranges()) {
        for (std::uint64_t offset = 0; offset < range.length; offset += kRunLimit) {
            Range piece{range.start + offset, std::min(kRunLimit, range.length - offset)};
            piece_bytes.assign(piece.length, 0xFF);
            std::string error;
            if (!run.image->Overlay(piece.start, piece_bytes.data(), piece_bytes.size(), &error)) {
                return HostFailure(context, "write", error);
            }
            progress.Pause();
            int result = ProgramFromMemory(context, run, piece, piece_bytes.data(), &message);
            if (result == VARDEX_OK && sample) result = SampleVerify(context, run, kMemoryImageName, piece, &message);
            progress.Resume();
            if (result != VARDEX_OK) {
                return StepFailed(context, "write", "programming " + RangeText(piece) + " failed", result, message);
            }
            done += piece.length;
            progress.Transfer(done, run.image_size);
            counts->bytes_programmed += piece.length;
            counts->runs.push_back(piece);
        }
    }
    *messages = CleanMessage(message);
    return std::nullopt;
}

std::optional<Outcome> EraseFirst(TargetContext &context, const FlashRun &run, WriteCounts *counts) {
    // A binary region erases the sectors of the region named (--length may exceed the image).
    std::vector<Range> spans = run.binary_file && run.plan.erase ? std::vector<Range>{*run.plan.erase}
                                                                 : SectorSpans(run.image->ranges());
    for (const Range &span : spans) {
        context.Stage("erase " + RangeText(span));
        char *message = nullptr;
        int result =
            FlashErase2(context.handle, static_cast<int>(span.start), static_cast<int>(span.length), 0, &message);
        if (result != VARDEX_OK) {
            return StepFailed(context, "write", "erasing " + RangeText(span) + " failed, nothing programmed", result,
                              message);
        }
        counts->sectors_erased += span.length / kSectorSize;
    }
    return std::nullopt;
}

std::string WriteSummary(const FlashRun &run, const WriteCounts &counts, bool compared) {
    const Invocation &inv = *run.inv;
    const std::vector<Range> &ranges = run.image->ranges();
    std::string text = ranges.size() == 1 ? RangeText(ranges[0])
                                          : std::to_string(run.image_size) + " bytes in " +
                                                std::to_string(ranges.size()) + " ranges";
    if (compared) {
        text += ": " + std::to_string(counts.sectors_changed) + " of " + Plural(counts.sectors, "sector", "sectors") +
                " changed; erased " + std::to_string(counts.sectors_erased) + ", programmed " +
                std::to_string(counts.sectors_changed);
    } else {
        text += inv.erase ? ": erased " + Plural(counts.sectors_erased, "sector", "sectors") + ", programmed all"
                          : ": programmed all, nothing erased";
    }
    switch (inv.verify_kind) {
        case VerifyKind::kFull: text += ", verified every byte"; break;
        case VerifyKind::kSample: text += ", checked by the programmer (3 sample windows per run)"; break;
        case VerifyKind::kNone: text += ", not verified"; break;
    }
    return text;
}

void AddWriteDetails(Outcome &outcome, const FlashRun &run, const WriteCounts &counts, bool compared) {
    const Invocation &inv = *run.inv;
    const std::vector<Range> &ranges = run.image->ranges();
    outcome.details["start"] = static_cast<Json::UInt64>(ranges.front().start);
    outcome.details["length"] = static_cast<Json::UInt64>(ranges.back().end() - ranges.front().start);
    outcome.details["erased"] = counts.sectors_erased > 0;
    outcome.details["sectors_erased"] = static_cast<Json::UInt64>(counts.sectors_erased);
    outcome.details["verify"] = VerifyName(inv.verify_kind);
    outcome.details["verified"] = inv.verify_kind != VerifyKind::kNone;
    if (compared) {
        outcome.details["sectors"] = static_cast<Json::UInt64>(counts.sectors);
        outcome.details["changed_sectors"] = static_cast<Json::UInt64>(counts.sectors_changed);
        outcome.details["sectors_programmed"] = static_cast<Json::UInt64>(counts.sectors_changed);
    } else {
        std::uint64_t sectors = 0;
        for (const Range &span : SectorSpans(ranges)) sectors += span.length / kSectorSize;
        outcome.details["sectors_programmed"] = static_cast<Json::UInt64>(sectors);
    }
    Json::Value runs(Json::arrayValue);
    for (const Range &piece : counts.runs) {
        Json::Value item;
        item["start"] = static_cast<Json::UInt64>(piece.start);
        item["length"] = static_cast<Json::UInt64>(piece.length);
        runs.append(item);
    }
    outcome.details["runs"] = runs;
}

// The default write reads its first MiB back before it changes anything: a
// programmer that refuses that read has refused the write whole.
constexpr std::uint64_t kFirstReadBack = 1u << 20;

// An image that ends beyond the flash is refused before the first erase or
// program, not after its first part went in.
std::optional<Outcome> CheckReach(TargetContext &context, const FlashRun &run, bool compared) {
    const std::vector<Range> spans = SectorSpans(run.image->ranges());
    if (compared && spans.size() == 1 && spans[0].length <= kFirstReadBack) return std::nullopt;
    std::uint64_t last_address = run.image->ranges().back().end() - 1;
    if (run.inv->erase && run.binary_file && run.plan.erase) {
        last_address = std::max(last_address, run.plan.erase->end() - 1);
    }
    return RefuseBeyondFlash(context, run, last_address, "write");
}

}  // namespace

Outcome RunWriteJob(TargetContext &context, const FlashRun &run) {
    const Invocation &inv = *run.inv;
    bool compared = !inv.no_diff && !inv.erase;
    WriteCounts counts;
    std::string messages;
    std::optional<Outcome> failure = CheckReach(context, run, compared);
    if (failure) return *failure;
    if (compared) {
        failure = DiffWrite(context, run, *run.image, inv.verify_kind == VerifyKind::kSample, &counts);
        messages = counts.message;
    } else {
        if (inv.erase) failure = EraseFirst(context, run, &counts);
        if (!failure) failure = ProgramAll(context, run, &counts, &messages);
    }
    if (!failure && inv.verify_kind == VerifyKind::kFull) {
        failure = CompareWithImage(context, run, "write", *run.image, nullptr);
        if (failure && failure->verdict == Verdict::kFailed && failure->details.isMember("first_difference") &&
            !compared && !inv.erase) {
            failure->advice = "programming only clears bits: was the region erased? write without --no-diff "
                              "erases what needs it";
        }
    }
    Outcome outcome = failure ? *failure : Judge(context.address, "write", 0, messages.c_str());
    if (!failure) outcome.summary = WriteSummary(run, counts, compared);
    outcome.bytes = counts.bytes_programmed + (compared ? counts.sectors * kSectorSize : 0);
    Json::Value failed_details = outcome.details;
    AddWriteDetails(outcome, run, counts, compared);
    for (const auto &name : failed_details.getMemberNames()) outcome.details[name] = failed_details[name];
    if (failure) outcome.details["verified"] = false;
    return outcome;
}

}  // namespace vardex::cli
