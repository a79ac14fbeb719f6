#include "diff_write.h"

#include <algorithm>

#include "cli/jobs/flash_jobs.h"
#include "cli/jobs/flash_windows.h"
#include "cli/jobs/job_steps.h"
#include "cli/planning/numbers.h"
#include "vardex.h"

namespace vardex::cli {

namespace {

// Read-back windows of the comparison: small, so that the bar moves while
// runs are programmed in between.
constexpr std::uint64_t kCompareWindow = 1u << 20;

// Changed sectors waiting to be programmed as one run.
class PendingRun {
public:
    PendingRun(TargetContext &context, const FlashRun &run, bool sample_verify, PhaseProgress &progress,
               WriteCounts &counts)
        : context_(context), run_(run), sample_verify_(sample_verify), progress_(progress), counts_(counts) {}

    bool empty() const { return wanted_.empty(); }
    std::uint64_t size() const { return wanted_.size(); }
    std::uint64_t end() const { return start_ + wanted_.size(); }

    void Add(std::uint64_t address, const std::uint8_t *wanted, bool erase) {
        if (wanted_.empty()) start_ = address;
        wanted_.insert(wanted_.end(), wanted, wanted + kSectorSize);
        erase_.push_back(erase);
    }

    // Erases what needs it, programs the run, has it checked when asked.
    std::optional<Outcome> Flush() {
        if (wanted_.empty()) return std::nullopt;
        progress_.Pause();
        std::optional<Outcome> failure = EraseWhatNeedsIt();
        if (!failure) failure = Program();
        progress_.Unlabel();
        progress_.Resume();
        counts_.sectors_changed += erase_.size();
        counts_.bytes_programmed += wanted_.size();
        counts_.runs.push_back({start_, wanted_.size()});
        if (last_message_) counts_.message = *last_message_;
        wanted_.clear();
        erase_.clear();
        return failure;
    }

private:
    std::optional<Outcome> EraseWhatNeedsIt() {
        for (std::size_t i = 0; i < erase_.size();) {
            if (!erase_[i]) {
                ++i;
                continue;
            }
            std::size_t j = i;
            while (j < erase_.size() && erase_[j]) ++j;
            Range piece{start_ + i * kSectorSize, (j - i) * kSectorSize};
            progress_.Relabel("write: erasing " + RangeText(piece));
            char *message = nullptr;
            int result = FlashErase2(context_.handle, static_cast<int>(piece.start), static_cast<int>(piece.length),
                                     0, &message);
            if (result != VARDEX_OK) {
                return StepFailed(context_, "write", "erasing " + RangeText(piece) + " failed", result, message);
            }
            counts_.sectors_erased += j - i;
            i = j;
        }
        return std::nullopt;
    }

    std::optional<Outcome> Program() {
        Range piece{start_, wanted_.size()};
        progress_.Relabel("write: programming " + RangeText(piece));
        char *message = nullptr;
        int result = ProgramFromMemory(context_, run_, piece, wanted_.data(), &message);
        if (result != VARDEX_OK) {
            return StepFailed(context_, "write", "programming " + RangeText(piece) + " failed", result, message);
        }
        last_message_ = CleanMessage(message);
        if (!sample_verify_) return std::nullopt;
        progress_.Relabel("write: the programmer checks " + RangeText(piece));
        result = SampleVerify(context_, run_, kMemoryImageName, piece, &message);
        if (result != VARDEX_OK) {
            return StepFailed(context_, "write", "checking " + RangeText(piece) + " failed", result, message);
        }
        last_message_ = CleanMessage(message);
        return std::nullopt;
    }

    TargetContext &context_;
    const FlashRun &run_;
    bool sample_verify_;
    PhaseProgress &progress_;
    WriteCounts &counts_;
    std::uint64_t start_ = 0;
    std::vector<std::uint8_t> wanted_;
    std::vector<bool> erase_;  // per sector
    std::optional<std::string> last_message_;
};

// Compares the read-back block by block with what the flash must hold and
// hands the sectors that differ to the pending run.
class BlockComparer {
public:
    BlockComparer(const ImageSource &image, PendingRun &pending, WriteCounts &counts)
        : image_(image), pending_(pending), counts_(counts) {}

    // false when the image cannot be read (*error) or a run failed (failure()).
    bool Block(std::uint64_t address, const std::uint8_t *old, std::size_t length, std::string *error) {
        wanted_.assign(old, old + length);
        if (!image_.Overlay(address, wanted_.data(), length, error)) return false;
        counts_.sectors += SectorCover({address, length}).length / kSectorSize;
        std::uint64_t at = address;  // the sectors before it are handled
        for (const Range &changed : ChangedSectorRuns(address, wanted_.data(), old, length)) {
            if (changed.start > at && (failure_ = pending_.Flush())) return false;
            for (std::uint64_t sector = changed.start; sector < changed.end(); sector += kSectorSize) {
                bool continues = pending_.end() == sector && pending_.size() < kRunLimit;
                if (!pending_.empty() && !continues && (failure_ = pending_.Flush())) return false;
                const std::uint8_t *bytes = wanted_.data() + (sector - address);
                pending_.Add(sector, bytes, NeedsErase(old + (sector - address), bytes, kSectorSize));
            }
            at = changed.end();
        }
        if (at < address + length && (failure_ = pending_.Flush())) return false;
        return true;
    }
    const std::optional<Outcome> &failure() const { return failure_; }

private:
    const ImageSource &image_;
    PendingRun &pending_;
    WriteCounts &counts_;
    std::vector<std::uint8_t> wanted_;
    std::optional<Outcome> failure_;  // a failed erase or program
};

}  // namespace

bool NeedsErase(const std::uint8_t *old, const std::uint8_t *wanted, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) {
        if (wanted[i] & ~old[i]) return true;
    }
    return false;
}

std::vector<Range> SectorSpans(const std::vector<Range> &ranges) {
    std::vector<Range> spans;
    for (const Range &range : ranges) {
        Range cover = SectorCover(range);
        if (!spans.empty() && spans.back().end() >= cover.start) {
            spans.back().length = std::max(spans.back().end(), cover.end()) - spans.back().start;
        } else {
            spans.push_back(cover);
        }
    }
    return spans;
}

std::optional<Outcome> DiffWrite(TargetContext &context, const FlashRun &run, const ImageSource &image,
                                 bool sample_verify, WriteCounts *counts) {
    std::vector<Range> spans = SectorSpans(image.ranges());
    std::uint64_t total = 0;
    for (const Range &span : spans) total += span.length;
    PhaseProgress progress(context, "write: compare, erase, program", total);
    PendingRun pending(context, run, sample_verify, progress, *counts);
    BlockComparer comparer(image, pending, *counts);
    std::uint64_t origin = 0;
    for (const Range &span : spans) {
        progress.SetOrigin(origin);
        auto consume = [&comparer](std::uint64_t address, const std::uint8_t *old, std::size_t length,
                                   std::string *error) { return comparer.Block(address, old, length, error); };
        auto failure = ReadFlashRange(context, run, "write", span, kCompareWindow, progress, consume);
        if (comparer.failure()) return comparer.failure();
        if (failure) return failure;
        if (auto flushed = pending.Flush()) return flushed;
        origin += span.length;
    }
    return std::nullopt;
}

}  // namespace vardex::cli
