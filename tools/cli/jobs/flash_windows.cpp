/*
 * Reads flash through files in the run's private directory and turns the library's answers into
 * outcomes. ReadFlashRange splits a range into windows, checks that each landed whole, and passes
 * it on in blocks, while PhaseProgress shifts each window's progress onto one bar. The other two
 * functions learn about the flash size from one-byte reads, which works because a refused address
 * answers kBadArgument. That answer has to be kept apart from other failures, which say nothing
 * about the size.
 */
#include "flash_windows.h"

#include <filesystem>
#include <fstream>
#include <vector>

#include "cli/planning/numbers.h"
#include "flash_run.h"
#include "job_steps.h"
#include "vardex.h"

namespace vardex::cli {

namespace {

// The programmer's answer to a range outside its flash.
constexpr int kBadArgument = 2;
// One past the addresses the library can name.
constexpr std::uint64_t kAddressLimit = kLargestAddress + 1;

}  // namespace

// Opens the stage, then takes over the handle's progress handler with a pointer to this object.
// The object must therefore outlive the transfers it shows and stay at the same address.
PhaseProgress::PhaseProgress(TargetContext &context, const std::string &phase, std::uint64_t total)
    : context_(context), total_(total) {
    context_.Stage(phase, total);
    if (context_.handle && context_.progress) VardexSetProgressHandler(context_.handle, ForwardProgress, this);
}

// Gives the handler back to the target's own progress sink, under the same condition as the
// constructor, so the library keeps no pointer to a destroyed object.
PhaseProgress::~PhaseProgress() {
    if (context_.handle && context_.progress) {
        VardexSetProgressHandler(context_.handle, ForwardProgress, context_.progress);
    }
}

void PhaseProgress::Stage(const std::string &label, unsigned long long expected) {
    if (context_.progress) context_.progress->Stage(label, expected);
}

// The library's own total covers one window and is ignored in favour of the phase's total. With
// origin 65536, base 8192 and 1024 bytes done, the bar stands at 74752.
void PhaseProgress::Transfer(unsigned long long done, unsigned long long) {
    if (context_.progress) context_.progress->Transfer(origin_ + base_ + done, total_);
}

namespace {

Outcome ShortReadBack(TargetContext &context, const std::string &command, const char *message, std::uint64_t got,
                      Range piece) {
    // The library reported success, so Judge gets 0 and the verdict has to be set to failed by
    // hand.
    Outcome failure = Judge(context.address, command, 0, message);
    failure.verdict = Verdict::kFailed;
    failure.summary = "got " + std::to_string(got) + " of " + RangeText(piece);
    failure.advice = "the programmer sent less than asked for; is the range inside the flash?";
    return failure;
}

}  // namespace

// Stops at the first failure, and blocks consumed before it are not taken back. The window must be
// above zero, since the offset advances by the piece length.
std::optional<Outcome> ReadFlashRange(TargetContext &context, const FlashRun &run, const std::string &command,
                                      Range range, std::uint64_t window, PhaseProgress &progress,
                                      const BlockConsumer &consume) {
    std::string landing = run.work->File(context.address, "window");
    std::vector<std::uint8_t> block(kBlockSize);
    std::uint64_t offset = 0;
    while (offset < range.length) {
        // The last piece takes what is left: a range of 0x2800 bytes with a 0x1000 window is read
        // as 0x1000, 0x1000 and 0x800.
        Range piece{range.start + offset, std::min(window, range.length - offset)};
        // Set before the call, because progress arrives while FlashRead2 is running.
        progress.SetBase(offset);
        char *message = nullptr;
        int result = FlashRead2(context.handle, landing.c_str(), static_cast<int>(piece.start),
                                static_cast<int>(piece.length), &message);
        if (result != VARDEX_OK) {
            Outcome failure = Judge(context.address, command, result, message);
            failure.summary = "reading " + RangeText(piece) + " failed";
            return failure;
        }
        context.Said(CleanMessage(message));
        // A short read-back fails before any of it is consumed, so consumers
        // only ever see the whole window (sector-sized blocks stay whole).
        std::error_code size_error;
        const std::uintmax_t landed = std::filesystem::file_size(landing, size_error);
        // A file whose size cannot be read counts as zero bytes landed, and surplus bytes are not
        // counted.
        std::uint64_t got = size_error ? 0 : std::min<std::uint64_t>(landed, piece.length);
        if (got < piece.length) {
            std::filesystem::remove(landing, size_error);
            return ShortReadBack(context, command, message, got, piece);
        }
        std::ifstream in(landing, std::ios::binary);
        got = 0;
        while (in && got < piece.length) {
            std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), piece.length - got));
            in.read(reinterpret_cast<char *>(block.data()), static_cast<std::streamsize>(want));
            // The count comes from gcount because a read that hits the end of the file sets the
            // fail state yet may still deliver bytes; those are consumed before the loop ends.
            std::size_t n = static_cast<std::size_t>(in.gcount());
            std::string error;
            // A consumer that returns false ends the read, and its error text becomes the advice
            // the user sees.
            if (n && !consume(piece.start + got, block.data(), n, &error)) {
                Outcome failure = Judge(context.address, command, 0, "");
                failure.verdict = Verdict::kFailed;
                failure.advice = error;
                return failure;
            }
            got += n;
        }
        // Closed before removal, since Windows does not delete a file that is still open this way.
        in.close();
        std::error_code ignored;
        std::filesystem::remove(landing, ignored);
        // Catches a stream that failed midway although the file had the right size.
        if (got != piece.length) return ShortReadBack(context, command, message, got, piece);
        offset += piece.length;
    }
    progress.SetBase(range.length);
    return std::nullopt;
}

// A binary search over sectors. For a 1 MiB flash it ends with sector 255 readable and 256 not,
// and returns 256 * 4096 = 1048576.
std::optional<std::uint64_t> ProbeFlashSize(TargetContext &context, const FlashRun &run, Outcome *failure) {
    std::string landing = run.work->File(context.address, "probe");
    // Invariant: sector `low` is readable, sector `high` is not.
    std::uint64_t low = 0, high = kAddressLimit / kSectorSize;
    // Gives three answers: true for readable, false for beyond the flash, and false with `ok`
    // cleared when the read failed for another reason and the failure is filled in.
    auto readable = [&](std::uint64_t sector, bool *ok) {
        char *message = nullptr;
        int result = FlashRead2(context.handle, landing.c_str(), static_cast<int>(sector * kSectorSize), 1, &message);
        if (result != 0 && result != kBadArgument) {
            *failure = Judge(context.address, "read", result, message);
            failure->summary = "finding the flash size failed";
            *ok = false;
        }
        return result == VARDEX_OK;
    };
    bool ok = true;
    context.Stage("flash size", 0);
    // Establishes the lower half of the invariant. If `ok` is still true after a refusal, the
    // failure has not been written yet and is filled in here.
    if (!readable(0, &ok)) {
        if (ok) {
            *failure = Judge(context.address, "read", kBadArgument, "");
            failure->summary = "the programmer refuses to read address 0";
        }
        return std::nullopt;
    }
    while (high - low > 1) {
        std::uint64_t middle = low + (high - low) / 2;
        bool can = readable(middle, &ok);
        // Has to come before the bounds move, or a failed read would be taken for the end of the
        // flash.
        if (!ok) return std::nullopt;
        (can ? low : high) = middle;
    }
    std::error_code ignored;
    std::filesystem::remove(landing, ignored);
    // The upper bound never moved, so every sector asked for was readable, up to the last one
    // below the limit. The limit itself was assumed and not tried, so it cannot be given as the
    // size.
    if (high == kAddressLimit / kSectorSize) {
        *failure = Judge(context.address, "read", VARDEX_OK, "");
        failure->verdict = Verdict::kFailed;
        failure->summary = "the flash reaches past " + Hex32(kAddressLimit - 1) +
                           ", the largest address the library can name";
        failure->advice = "read it in parts with --start and --length";
        return std::nullopt;
    }
    return high * kSectorSize;
}

std::optional<Outcome> RefuseBeyondFlash(TargetContext &context, const FlashRun &run, std::uint64_t last_address,
                                         const std::string &command) {
    const std::string landing = run.work->File(context.address, "reach");
    context.Stage("flash size", 0);
    char *message = nullptr;
    const int result = FlashRead2(context.handle, landing.c_str(), static_cast<int>(last_address), 1, &message);
    std::error_code ignored;
    // Removed whatever the result, as only the answer matters and not the byte.
    std::filesystem::remove(landing, ignored);
    if (result == VARDEX_OK) return std::nullopt;
    Outcome failure = Judge(context.address, command, result, message);
    // Only this answer shows that the address is outside the flash; other results get a summary
    // that blames the request.
    if (result == kBadArgument) {
        failure.summary = "the image reaches " + Hex32(last_address) + ", beyond the flash; nothing was written";
    } else {
        failure.summary = "asking for the flash's byte at " + Hex32(last_address) + " failed; nothing was written";
    }
    return failure;
}

}  // namespace vardex::cli
