/*
 * Writes an image to flash, checks it, and keeps the bytes around it that share its sectors. A
 * diff run reads the covering sectors, lays the image over them, plans the changes, saves what the
 * erases would lose, then erases, programs and verifies. The other modes skip the reading and the
 * saving. Saved bytes must reach the journal before the first erase and leave it only after being
 * read back from the flash; a run that finds some waiting restores them first. A status other than
 * 0 ends the run, and the report shows the phase and range it had reached.
 */
#include "files/safe_write.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

#include "commands/commands.h"
#include "files/flows.h"
#include "files/sector_plan.h"
#include "files/write_journal.h"

namespace vardex::files {

using session::Session;

namespace {

// Bytes per read command: the programmer's file of one read stays well inside
// a transfer's 64 MiB.
constexpr std::uint64_t kReadPiece = 8u << 20;
// Touched sectors this close are read back as one range: a read command and
// its download's first exchange cost more than 8 KiB of bytes between them.
constexpr std::uint64_t kReadBridge = 8 * 1024;
// Bytes per erase command, so that a long erase shows progress.
constexpr std::uint64_t kErasePiece = 64 * 1024;
// The flash size "rom.layout" describes when the caller gives none.
constexpr std::uint64_t kDefaultTotal = 16u << 20;
// The library's addresses and lengths are int: the image ends at 2^31 at most.
constexpr std::uint64_t kAddressLimit = 1ull << 31;
// FlashWriteMEM's image on the programmer, which the sample check compares with.
constexpr const char *kMemoryImageName = "flash_image.bin";

// Pads to eight digits but does not cut longer values: 4096 becomes 0x00001000. The buffer leaves
// room for 13 digits after the prefix.
std::string Hex(std::uint64_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08llX", static_cast<unsigned long long>(value));
    return text;
}

// The end shown is inclusive, so the range must not be empty: start 0x1000 with length 0x100 reads
// 0x00001000..0x000010FF.
std::string RangeText(Range range) { return Hex(range.start) + ".." + Hex(range.end() - 1); }

// The caller's phase progress, fed by the session's chunk progress while a
// phase moves bytes; the caller's own chunk handler keeps its calls.
class PhaseProgress {
public:
    // The session's present handler is read in the initializers, before the body replaces it; the
    // other way round, OnChunk would end up calling itself.
    PhaseProgress(Session &session, const SafeWriteOptions &options, int *phase_out)
        : session_(session), phase_out_(phase_out), fn_(options.progress), user_(options.progress_user),
          chunk_fn_(session.progress_fn()), chunk_user_(session.progress_user()) {
        session_.SetProgressHandler(OnChunk, this);
    }
    // The session outlives this object and holds a pointer to it, so the earlier handler has to go
    // back on every way out.
    ~PhaseProgress() { session_.SetProgressHandler(chunk_fn_, chunk_user_); }
    PhaseProgress(const PhaseProgress &) = delete;
    PhaseProgress &operator=(const PhaseProgress &) = delete;

    // Starts a phase and reports 0 bytes at once, so the caller hears of it before the first
    // transfer. The phase is also written to the report, where it stays after a failure.
    void Begin(WritePhase phase, std::uint64_t total, std::uint64_t sectors = 0) {
        phase_ = phase;
        *phase_out_ = static_cast<int>(phase);
        total_ = total;
        sectors_ = static_cast<unsigned>(sectors);
        Report(0);
    }
    // The next transfer's chunks count from `base` bytes of the phase; only
    // those of a transfer of `size` bytes count (not the layout's upload); 0: none.
    void Expect(std::uint64_t base, std::uint64_t size) {
        base_ = base;
        size_ = size;
    }
    // Capped at the phase's total, so the caller never sees more than 100 percent.
    void Report(std::uint64_t done) {
        if (fn_) fn_(user_, static_cast<int>(phase_), std::min(done, total_), total_, sectors_);
    }

private:
    // Static because the session takes a plain function with a user pointer, which carries the
    // object.
    static void OnChunk(void *user, unsigned long long done, unsigned long long total) {
        auto *self = static_cast<PhaseProgress *>(user);
        if (self->chunk_fn_) self->chunk_fn_(self->chunk_user_, done, total);
        // A transfer is recognised by its total. After Expect(8192, 4096), a call with done 1024
        // of 4096 reports 9216, while one with another total reaches only the caller's own
        // handler.
        if (self->size_ != 0 && total == self->size_) self->Report(self->base_ + std::min<std::uint64_t>(done, self->size_));
    }

    Session &session_;
    int *phase_out_;
    WriteProgressFn fn_;
    void *user_;
    session::ProgressFn chunk_fn_;
    void *chunk_user_;
    WritePhase phase_ = WritePhase::kReadingBack;
    std::uint64_t total_ = 0, base_ = 0, size_ = 0;
    unsigned sectors_ = 0;
};

// The ranges must come in ascending order without overlap, since the gap is an unsigned
// difference. Two ranges of 0x1000 bytes at 0x0000 and 0x3000 lie 0x2000 apart, exactly the limit,
// and become one of 0x4000; a next one at 0x7000 has a gap of 0x3000 and stays apart.
std::vector<Range> Bridged(const std::vector<Range> &ranges) {
    std::vector<Range> bridged;
    for (const Range &range : ranges) {
        if (!bridged.empty() && range.start - bridged.back().end() <= kReadBridge) {
            bridged.back().length = range.end() - bridged.back().start;
        } else {
            bridged.push_back(range);
        }
    }
    return bridged;
}

// The state of a single run, made for one call of Run or RunVerifyOnly. It keeps references and
// pointers to the session, image data, options and report, which must all outlive it. Verify
// depends on expected_, expected_from_, full_ and touched_, so each mode sets them before it
// returns.
class SafeWriter {
public:
    SafeWriter(Session &session, Range image, const std::uint8_t *data, const SafeWriteOptions &options,
               SafeWriteReport &report, char **message)
        : session_(session), image_(image), data_(data), options_(options), report_(report), message_(message),
          progress_(session, options, &report.phase),
          journal_(options.journal_dir, session.address()) {
        // An image that ends past the default raises the total to its own end: one ending at 24
        // MiB gives 24 MiB, one ending at 1 MiB gives 16 MiB.
        total_ = options.total ? options.total : std::max(kDefaultTotal, image.end());
    }

    int Run() {
        std::vector<SavedBytes> waiting;
        std::string error;
        // A journal that cannot be read stops the run, since going on could erase around bytes it
        // still holds.
        if (!journal_.Load(&waiting, &error)) return session_.Refuse(error + "; nothing was sent", message_);
        if (!waiting.empty()) {
            // Restoring comes before the write reads the flash. Otherwise the sectors would be
            // read back with the bytes still lost, and the diff would take that state as the one
            // to keep.
            if (int status = Restore(waiting)) return status;
            restored_text_ = report_.bytes_restored > 0
                                 ? "first put back " + std::to_string(report_.bytes_restored) +
                                       " bytes saved before an interrupted write (" + SavedRangesText(waiting) + "); "
                                 : "found the bytes saved before an interrupted write (" + SavedRangesText(waiting) +
                                       ") still on the flash; ";
        }
        int status = options_.mode == WriteMode::kDiff ? WriteDifferences() : WriteWhole();
        // For kSample and kNone this returns 0 without reading anything.
        if (status == 0) status = Verify(options_.verify);
        // Reached only when the write and its check passed. After any earlier failure the journal
        // stays, and the next run puts its bytes back.
        if (status == 0 && !saved_.empty()) status = CheckAndDrop(saved_);
        // The summary replaces the message only on success; a failed step has already left its own
        // reason there.
        if (status == 0) session_.SetMessage((restored_text_ + Summary()).c_str());
        session_.PointAtMessage(message_);
        return status;
    }

    // Only the check: the flash against the image, every byte.
    int RunVerifyOnly() {
        // The image alone is expected, from its own first address, as in a whole write without
        // erase. The journal is neither loaded nor dropped on this path.
        expected_.assign(data_, data_ + image_.length);
        expected_from_ = image_.start;
        full_ = image_;
        const int status = Verify(VerifyKind::kFull);
        if (status == 0) session_.SetMessage(("verified " + std::to_string(report_.bytes_verified) + " bytes").c_str());
        session_.PointAtMessage(message_);
        return status;
    }

private:
    // ---- steps ----
    int WriteDifferences() {
        cover_ = SectorCover(image_);
        std::vector<std::uint8_t> flash(cover_.length);
        progress_.Begin(WritePhase::kReadingBack, cover_.length);
        if (int status = ReadBack(cover_, flash.data(), 0)) return status;
        report_.bytes_read_back = cover_.length;
        // Starting from what was read makes every byte outside the image one that must stay as it
        // is; the image is then laid over the copy.
        expected_ = flash;
        // Offsets count from the start of the cover: with a cover from 0x1000, an image at 0x1100
        // begins at expected_[0x100].
        std::copy(data_, data_ + image_.length, expected_.begin() + static_cast<long>(image_.start - cover_.start));
        expected_from_ = cover_.start;
        full_ = cover_;
        const SectorPlan plan = PlanSectors(cover_.start, expected_.data(), flash.data(), cover_.length, kRunLimit);
        report_.sectors = plan.sectors;
        report_.sectors_changed = plan.changes.size();
        touched_ = plan.program_runs;
        // Must come before Erase: once a sector is erased, this process's memory would be the only
        // place left with the bytes around the image.
        if (int status = SaveWhatEraseLoses(plan, flash)) return status;
        if (int status = Erase(plan.erase_runs)) return status;
        return Program(plan.program_runs);
    }

    // --no-diff and --erase: the whole image as it stands.
    int WriteWhole() {
        // Neither whole mode reads the flash first. With kErase the full cover is erased, so bytes
        // around the image are expected to be 0xFF and are verified as such; otherwise nothing is
        // erased and only the image's own range is expected and checked.
        cover_ = SectorCover(image_);
        report_.sectors = cover_.length / kSectorSize;
        if (options_.mode == WriteMode::kErase) {
            if (int status = Erase({cover_})) return status;
            expected_.assign(cover_.length, 0xFF);
            std::copy(data_, data_ + image_.length, expected_.begin() + static_cast<long>(image_.start - cover_.start));
            expected_from_ = cover_.start;
            full_ = cover_;
            touched_ = {cover_};
        } else {
            expected_.assign(data_, data_ + image_.length);
            expected_from_ = image_.start;
            full_ = image_;
            touched_ = {image_};
        }
        std::vector<Range> runs;
        // Cuts the image into runs of at most kRunLimit bytes; the last one takes what remains.
        for (std::uint64_t at = image_.start; at < image_.end(); at += kRunLimit)
            runs.push_back({at, std::min(kRunLimit, image_.end() - at)});
        const int status = Program(runs);
        report_.sectors_programmed = cover_.length / kSectorSize;
        return status;
    }

    // Before a sector is erased, the bytes of it outside the image go to the journal.
    int SaveWhatEraseLoses(const SectorPlan &plan, const std::vector<std::uint8_t> &flash) {
        for (const SectorChange &change : plan.changes) {
            // A sector that is only programmed keeps its other bytes, so only erased ones need
            // saving.
            if (!change.erase) continue;
            for (const Range &kept : KeptOutside(image_, change.address)) {
                const auto from = flash.begin() + static_cast<long>(kept.start - cover_.start);
                saved_.push_back({kept.start, std::vector<std::uint8_t>(from, from + static_cast<long>(kept.length))});
                report_.bytes_saved += kept.length;
            }
        }
        // Without a journal the bytes are still collected and counted in the report, but nothing
        // is written to disk.
        if (saved_.empty() || !journal_.enabled()) return 0;
        std::string error;
        if (!journal_.Save(saved_, &error)) return session_.Refuse(error + "; nothing was erased", message_);
        return 0;
    }

    // Runs have to be whole sectors, because the report counts them by dividing lengths by the
    // sector size. With no runs the phase is not even announced.
    int Erase(const std::vector<Range> &runs) {
        std::uint64_t bytes = 0;
        for (const Range &run : runs) bytes += run.length;
        if (bytes == 0) return 0;
        progress_.Begin(WritePhase::kErasing, bytes, bytes / kSectorSize);
        std::uint64_t done = 0;
        for (const Range &run : runs) {
            // A run of 0x18000 bytes at 0x10000 goes out as 0x10000 bytes at 0x10000 and 0x8000
            // bytes at 0x20000.
            for (std::uint64_t at = run.start; at < run.end(); at += kErasePiece) {
                const std::uint64_t length = std::min(kErasePiece, run.end() - at);
                // Recorded before the command, so that after a failure the report names the piece
                // that was being erased.
                Step({at, length});
                int status = commands::EraseRange(session_, static_cast<int>(at), static_cast<int>(length), message_);
                if (status != 0) return status;
                report_.sectors_erased += length / kSectorSize;
                done += length;
                progress_.Report(done);
            }
        }
        return 0;
    }

    // Each run from the expected bytes, checked by the programmer when asked.
    int Program(const std::vector<Range> &runs) {
        std::uint64_t bytes = 0;
        for (const Range &run : runs) bytes += run.length;
        if (bytes == 0) return 0;
        progress_.Begin(WritePhase::kProgramming, bytes);
        std::uint64_t done = 0;
        for (const Range &run : runs) {
            // A run counts once it is programmed: on a slow chip the programming,
            // not the upload, takes the time, and the phase's rate must include it.
            progress_.Expect(done, 0);
            Step(run);
            const char *bytes_at = reinterpret_cast<const char *>(Expected(run.start));
            // The total is capped because it is passed as an int: an image ending at 0x80000000
            // makes total_ 2147483648, one more than an int holds, and 0x7fffffff is passed
            // instead.
            int status = ProgramRegionFromMemory(session_, static_cast<int>(run.start), static_cast<int>(run.length),
                                                 static_cast<int>(std::min<std::uint64_t>(total_, 0x7fffffff)),
                                                 bytes_at, message_);
            if (status != 0) return status;
            // The sample check compares with the image kept on the programmer, so it follows each
            // run directly instead of waiting for Verify.
            if (options_.verify == VerifyKind::kSample) {
                status = VerifySampledRegion(session_, kMemoryImageName, static_cast<int>(run.start),
                                             static_cast<int>(run.length), message_);
                if (status != 0) return status;
            }
            // The caller is told of a run only after it was programmed and, with kSample, also
            // passed its check.
            if (options_.programmed) options_.programmed(options_.progress_user, run.start, run.length);
            report_.bytes_programmed += run.length;
            // Diff runs are counted here; for the whole modes WriteWhole sets the number from the
            // cover, as their runs follow the image and need not be whole sectors.
            if (options_.mode == WriteMode::kDiff) report_.sectors_programmed += run.length / kSectorSize;
            done += run.length;
            progress_.Report(done);
        }
        return 0;
    }

    // Turns the kind into ranges to read; kSample and kNone give none, so no phase begins.
    int Verify(VerifyKind kind) {
        report_.verify = kind;
        std::vector<Range> ranges;
        if (kind == VerifyKind::kFull) ranges = {full_};
        // Bridging may take in untouched sectors between two runs. They can be compared as well,
        // because in a diff expected_ covers them with the bytes read earlier.
        if (kind == VerifyKind::kTouched) ranges = Bridged(touched_);
        std::uint64_t bytes = 0;
        for (const Range &range : ranges) bytes += range.length;
        if (bytes == 0) return 0;
        progress_.Begin(WritePhase::kVerifying, bytes);
        std::uint64_t done = 0;
        std::vector<std::uint8_t> flash;
        for (const Range &range : ranges) {
            flash.resize(range.length);
            if (int status = ReadBack(range, flash.data(), done)) return status;
            // Does not stop at a difference: all ranges are read, so the message can give the full
            // count beside the first address.
            Compare(range.start, flash.data(), Expected(range.start), range.length);
            done += range.length;
        }
        report_.bytes_verified = bytes;
        if (report_.bytes_differing == 0) return 0;
        session_.SetMessage(("differs at " + Hex(report_.first_difference) + " (" +
                             std::to_string(report_.bytes_differing) +
                             (report_.bytes_differing == 1 ? " byte differs)" : " bytes differ)"))
                                .c_str());
        session_.PointAtMessage(message_);
        return kVerifyFailed;
    }

    // ---- the journal ----
    // Puts saved bytes back where the flash lost them, checks them, drops the journal.
    int Restore(const std::vector<SavedBytes> &saved) {
        // Grouped so that each sector is read, erased and programmed once, however many entries it
        // has. The map holds pointers into saved, which must stay unchanged until the loop is
        // done.
        std::map<std::uint64_t, std::vector<const SavedBytes *>> by_sector;
        for (const SavedBytes &entry : saved) {
            const std::uint64_t sector = entry.address / kSectorSize * kSectorSize;
            // Every entry is checked before the first command goes out, so the refusal's "nothing
            // was sent" holds. With sectors of 4096 bytes, 0x20 bytes saved at 0x1FF0 would end at
            // 0x2010, past 0x2000, and be refused.
            if (entry.bytes.empty() || entry.address + entry.bytes.size() > sector + kSectorSize) {
                return session_.Refuse(journal_.path() + ": saved bytes cross a sector; nothing was sent", message_);
            }
            by_sector[sector].push_back(&entry);
        }
        progress_.Begin(WritePhase::kRestoring, by_sector.size() * kSectorSize);
        std::uint64_t done = 0;
        std::vector<std::uint8_t> flash(kSectorSize), wanted;
        for (const auto &[sector, entries] : by_sector) {
            progress_.Expect(done, kSectorSize);
            if (int status = ReadBack({sector, kSectorSize}, flash.data(), done)) return status;
            // Only the saved bytes are replaced; the rest of the sector is written back as it was
            // found, including what the interrupted write had already programmed.
            wanted = flash;
            std::uint64_t bytes = 0;
            for (const SavedBytes *entry : entries) {
                std::copy(entry->bytes.begin(), entry->bytes.end(), wanted.begin() + static_cast<long>(entry->address - sector));
                bytes += entry->bytes.size();
            }
            // A sector that still holds its saved bytes is left alone and not counted, which is
            // how Run can tell "put back" from "still on the flash".
            if (wanted != flash) {
                Step({sector, kSectorSize});
                if (NeedsErase(flash.data(), wanted.data(), kSectorSize)) {
                    int status = commands::EraseRange(session_, static_cast<int>(sector), kSectorSize, message_);
                    if (status != 0) return status;
                }
                int status = ProgramRegionFromMemory(session_, static_cast<int>(sector), kSectorSize,
                                                     static_cast<int>(std::min<std::uint64_t>(total_, 0x7fffffff)),
                                                     reinterpret_cast<const char *>(wanted.data()), message_);
                if (status != 0) return status;
                report_.bytes_restored += bytes;
            }
            done += kSectorSize;
            progress_.Report(done);
        }
        // The journal goes only after all sectors are done. A restore that stops halfway finds the
        // same entries next time and skips the sectors already right.
        return CheckAndDrop(saved);
    }

    // Reads the saved bytes back; drops the journal when the flash holds them all.
    int CheckAndDrop(const std::vector<SavedBytes> &saved) {
        if (!journal_.enabled()) return 0;
        std::vector<std::uint8_t> flash;
        for (const SavedBytes &entry : saved) {
            flash.resize(entry.bytes.size());
            const Range range{entry.address, entry.bytes.size()};
            // Read without progress, since these bytes are not part of the current phase's total.
            if (int status = ReadBack(range, flash.data(), 0, false)) return status;
            // On a mismatch the journal is kept, so the only good copy of the bytes is not lost.
            if (flash != entry.bytes) {
                session_.SetMessage(("the bytes saved for " + RangeText(range) + " did not stay on the flash; they " +
                                     "wait in " + journal_.path()).c_str());
                session_.PointAtMessage(message_);
                return kVerifyFailed;
            }
        }
        std::string error;
        if (!journal_.Drop(&error)) return session_.Refuse(error, message_);
        return 0;
    }

    // ---- helpers ----
    void Step(Range range) {
        report_.step_start = range.start;
        report_.step_length = range.length;
    }

    // Into memory, in pieces; `shown` counts it in the phase's progress from `base` on.
    int ReadBack(Range range, std::uint8_t *into, std::uint64_t base, bool shown = true) {
        // A range of 20 MiB is read as 8, 8 and 4 MiB, each piece landing at its own offset in the
        // buffer, which must hold the whole range.
        for (std::uint64_t offset = 0; offset < range.length; offset += kReadPiece) {
            const Range piece{range.start + offset, std::min(kReadPiece, range.length - offset)};
            progress_.Expect(base + offset, shown ? piece.length : 0);
            Step(piece);
            std::size_t received = 0;
            int status = ReadRangeIntoMemory(session_, into + offset, static_cast<unsigned>(piece.start),
                                             static_cast<int>(piece.length), &received, message_);
            if (status != 0) return status;
            // A short answer can come with status 0. Treating it as an error keeps the unfilled
            // rest of the buffer from being compared or saved as flash contents.
            if (received < piece.length) {
                return session_.Refuse("reading " + RangeText(piece) + ": the programmer sent " +
                                           std::to_string(received) + " of " + std::to_string(piece.length) +
                                           " bytes; is the range inside the flash?",
                                       message_);
            }
            if (shown) progress_.Report(base + offset + piece.length);
        }
        return 0;
    }

    // The address must lie within expected_, which begins at expected_from_; nothing is checked
    // here.
    const std::uint8_t *Expected(std::uint64_t address) const { return expected_.data() + (address - expected_from_); }

    void Compare(std::uint64_t address, const std::uint8_t *flash, const std::uint8_t *expected, std::uint64_t length) {
        for (std::uint64_t i = 0; i < length; ++i) {
            if (flash[i] == expected[i]) continue;
            // The count runs on across calls, so the address is stored only for the first
            // difference of the whole verify.
            if (report_.bytes_differing++ == 0) report_.first_difference = address + i;
        }
    }

    // Reads the counters the steps have filled in, so it belongs after Verify.
    std::string Summary() const {
        std::string text;
        if (options_.mode == WriteMode::kDiff) {
            text = std::to_string(report_.sectors_changed) + " of " + std::to_string(report_.sectors) +
                   " sectors changed: erased " + std::to_string(report_.sectors_erased) + ", programmed " +
                   std::to_string(report_.sectors_programmed);
        } else {
            text = "erased " + std::to_string(report_.sectors_erased) + " sectors, programmed " +
                   std::to_string(report_.bytes_programmed) + " bytes";
        }
        switch (options_.verify) {
            case VerifyKind::kFull:
            case VerifyKind::kTouched: text += "; verified " + std::to_string(report_.bytes_verified) + " bytes"; break;
            case VerifyKind::kSample: text += "; checked by the programmer (3 sample windows per run)"; break;
            case VerifyKind::kNone: text += "; not verified"; break;
        }
        return text;
    }

    Session &session_;
    const Range image_;
    const std::uint8_t *data_;
    const SafeWriteOptions &options_;
    SafeWriteReport &report_;
    char **message_;
    // Lives as long as the writer, so the session gets its handler back after an early return as
    // well.
    PhaseProgress progress_;
    WriteJournal journal_;
    std::uint64_t total_ = 0;
    Range cover_;
    std::vector<std::uint8_t> expected_;  // what the flash must hold from expected_from_ on
    std::uint64_t expected_from_ = 0;
    Range full_;                          // what the full verify reads: the sectors touched, the image in --no-diff
    std::vector<Range> touched_;          // the sectors erased or programmed (the image in --no-diff)
    std::vector<SavedBytes> saved_;       // bytes outside the image of the sectors this run erases
    // Opens the final message; stays empty when no saved bytes were waiting.
    std::string restored_text_;
};

}  // namespace

int SafeWrite(Session &session, std::uint32_t start, const std::uint8_t *data, std::uint32_t length,
              const SafeWriteOptions &options, SafeWriteReport *report, char **message) {
    *report = SafeWriteReport{};
    report->verify = options.verify;
    if (data == nullptr || length == 0) return session.Refuse("no image (null data or length 0); nothing was sent", message);
    // Added in 64 bits, so a start near 0xFFFFFFFF cannot wrap to a small end. An image ending
    // exactly at 0x80000000 is still accepted.
    if (std::uint64_t{start} + length > kAddressLimit) {
        return session.Refuse("the image ends past 0x80000000, the library's address limit; nothing was sent",
                              message);
    }
    SafeWriter writer(session, {start, length}, data, options, *report, message);
    return writer.Run();
}

int VerifyImage(Session &session, std::uint32_t start, const std::uint8_t *data, std::uint32_t length,
                const SafeWriteOptions &options, SafeWriteReport *report, char **message) {
    *report = SafeWriteReport{};
    if (data == nullptr || length == 0) return session.Refuse("no image (null data or length 0); nothing was sent", message);
    if (std::uint64_t{start} + length > kAddressLimit) {
        return session.Refuse("the image ends past 0x80000000, the library's address limit; nothing was sent",
                              message);
    }
    // The writer keeps a reference to its options, so this changed copy has to live until
    // RunVerifyOnly returns.
    SafeWriteOptions verify_only = options;
    verify_only.journal_dir.clear();
    SafeWriter writer(session, {start, length}, data, verify_only, *report, message);
    return writer.RunVerifyOnly();
}

// Looks only at the journal on the host and sends no request; the session supplies the address
// that selects the journal and carries the message. Returns 1 when bytes are waiting, 0 when none
// are, or the refusal when the journal cannot be loaded.
int PendingRestore(Session &session, const std::string &journal_dir, std::uint64_t *bytes, char **message) {
    *bytes = 0;
    const WriteJournal journal(journal_dir, session.address());
    std::vector<SavedBytes> saved;
    std::string error;
    if (!journal.Load(&saved, &error)) return session.Refuse(error, message);
    // Cleared first so that, with nothing waiting, the caller does not get the text of an earlier
    // call.
    session.SetMessage("");
    for (const SavedBytes &entry : saved) *bytes += entry.bytes.size();
    if (!saved.empty()) {
        session.SetMessage((std::to_string(*bytes) + " bytes saved before an interrupted write wait in " +
                            journal.path() + " (" + SavedRangesText(saved) +
                            "); the next safe write to this programmer puts them back first")
                               .c_str());
    }
    session.PointAtMessage(message);
    return saved.empty() ? 0 : 1;
}

}  // namespace vardex::files
