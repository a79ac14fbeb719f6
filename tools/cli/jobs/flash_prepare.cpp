/*
 * Checks a command line against its image and destinations before connecting, and asks the
 * questions that destructive steps need. A bad combination throws UsageProblem, a declined
 * question returns the text for the cancelled result, and nullopt lets the run go on. Write and
 * verify first pass through Load, which fills the image fields of the shared FlashRun; read and
 * erase fill its ranges instead, where an empty list stands for the whole flash. The send check
 * looks at the file alone and stores nothing.
 */
#include "flash_prepare.h"

#include <filesystem>

#include "cli/planning/flash_range.h"
#include "cli/planning/image_loading.h"
#include "cli/planning/numbers.h"
#include "common/host_path.h"
#include "cli/runs/usage_error.h"
#include "read_sink.h"

namespace vardex::cli {

namespace {

// Addresses the library can name.
constexpr std::uint64_t kChipLimit = kLargestAddress + 1;

// The end of a range is one past its last byte, so one is taken off to show an inclusive address:
// start 0x1000 with length 0x1000 ends at 0x1FFF. The ranges must not be empty for this to hold.
std::string RangesText(const std::vector<Range> &ranges) {
    std::string text;
    for (const Range &r : ranges) {
        text += (text.empty() ? "" : " and ") + Hex32(r.start) + ".." + Hex32(r.end() - 1);
    }
    return text;
}

std::vector<Range> RegionRanges(const Invocation &inv) {
    std::vector<Range> ranges;
    for (const NamedRegion &region : inv.regions) ranges.push_back(region.range);
    return ranges;
}

// The bytes of `spans` that `ranges` (inside them, sorted) leave out.
std::vector<Range> Uncovered(const std::vector<Range> &spans, const std::vector<Range> &ranges) {
    std::vector<Range> gaps;
    for (const Range &span : spans) {
        // The first byte of the span not yet accounted for. With a span 0x0000 to 0x2000 and
        // ranges 0x100 to 0x200 and 0x1000 to 0x1800, the gaps start at 0x0, 0x200 and 0x1800,
        // with lengths 0x100, 0xE00 and 0x800. An unsorted list would report covered bytes as
        // gaps.
        std::uint64_t at = span.start;
        for (const Range &r : ranges) {
            if (r.end() <= span.start || r.start >= span.end()) continue;
            if (r.start > at) gaps.push_back({at, r.start - at});
            at = std::max(at, r.end());
        }
        if (at < span.end()) gaps.push_back({at, span.end() - at});
    }
    return gaps;
}

// Fills the image fields of the run and returns the loaded description, whose file_size the
// callers still need. With named regions the run holds the clipped image, while the returned copy
// keeps the unclipped one, so callers take ranges from run.image. The digest stays that of the
// image as loaded, even when clipped.
LoadedImage Load(const Invocation &inv, std::optional<std::uint64_t> binary_length, FlashRun &run) {
    std::string error;
    auto loaded = LoadImage(inv, kChipLimit, binary_length, &error);
    if (!loaded) throw UsageProblem(error);
    run.image = loaded->image;
    if (!inv.regions.empty()) {
        run.image = ClippedImage(loaded->image, RegionRanges(inv));
        if (run.image->ranges().empty()) throw UsageProblem("the image holds nothing inside the named regions");
        loaded->binary_file = false;  // only parts of the file go out
    }
    run.binary_file = loaded->binary_file;
    run.image_size = run.image->size();
    run.image_sha256 = loaded->sha256;
    return *loaded;
}

}  // namespace

// Builds the write plan first, then asks about --erase, because the second question needs the
// plan's ranges. Declining the first question returns before the second is asked.
std::optional<std::string> PrepareWrite(const Invocation &inv, Confirmer &confirmer, FlashRun &run) {
    if (!inv.regions.empty() && inv.total) throw UsageProblem("--total describes a --start region; not with --region");
    LoadedImage loaded = Load(inv, std::nullopt, run);
    const std::vector<Range> &ranges = run.image->ranges();
    if (run.binary_file) {
        std::string error;
        auto plan = PlanWrite({loaded.file_size, inv.start, inv.length, inv.total, inv.erase, inv.auto_write}, &error);
        if (!plan) throw UsageProblem(error);
        run.plan = *plan;
        // Sector erasing rules out treating the write as a whole image, whatever PlanWrite found.
        run.plan.whole_image = plan->whole_image && !inv.erase;
        if (plan->image_larger_than_region &&
            !confirmer.Ask(kLargerImageKey, LargerImageQuestion(inv.path, *plan))) {
            return "not programmed: the image is larger than --length; pass --yes or a larger --length";
        }
    } else {
        if (inv.length) throw UsageProblem("--length bounds a binary image at --start; not with this image");
        run.plan.start = ranges.front().start;
        run.plan.programmed = run.image_size;
        // The length runs from the first byte to the last and so includes the gaps between ranges:
        // 0x1000 to 0x1100 plus 0x3000 to 0x3100 gives 0x2100. The programmed count above comes
        // from the image size instead.
        run.plan.length = ranges.back().end() - ranges.front().start;
        std::uint64_t end = ranges.back().end();
        // An image that ends exactly at --total still fits, since the end is exclusive.
        if (inv.total && *inv.total < end) {
            throw UsageProblem("the image ends at " + Hex32(end) + ", beyond --total " + Hex32(*inv.total));
        }
        // Without --total the default is used, raised to the image's end when the image reaches
        // further.
        run.plan.total = inv.total.value_or(std::max(kDefaultTotal, end));
    }
    if (inv.erase) {
        // PlanWrite has already worked out the bytes outside a binary image. For other images they
        // are what the sector spans hold beyond the image's own ranges, including gaps between
        // ranges. An image that fills its sectors leaves the list empty and no question is asked.
        std::vector<Range> outside =
            run.binary_file ? run.plan.erased_outside : Uncovered(SectorSpans(ranges), ranges);
        if (!outside.empty() &&
            !confirmer.Ask("erase outside", "--erase clears whole 4 KiB sectors: " + RangesText(outside) +
                                                " would be erased although the image does not cover it. "
                                                "Erase anyway?")) {
            return "not erased: whole 4 KiB sectors would clear " + RangesText(outside) +
                   ", outside the image; align the region to 4 KiB, write without --erase (it keeps those bytes), "
                   "or pass --yes";
        }
    }
    return std::nullopt;
}

// Unlike write, this hands --length to Load, so the bound applies while a binary image is loaded.
std::optional<std::string> PrepareVerify(const Invocation &inv, Confirmer &, FlashRun &run) {
    LoadedImage loaded = Load(inv, inv.length, run);
    if (loaded.binary_file && inv.length && *inv.length > loaded.file_size) {
        throw UsageProblem("--length is longer than the image (" + std::to_string(loaded.file_size) + " bytes)");
    }
    if (inv.sample && !run.binary_file) {
        throw UsageProblem("--sample sends IMAGE as it stands: it needs a binary image file and no --region");
    }
    // The size of the file counts here, not the part that --length selects, because the sampled
    // check sends the file whole.
    if (inv.sample && loaded.file_size > kLargestTransfer) {
        throw UsageProblem("--sample sends IMAGE in one transfer, at most " + std::to_string(kLargestTransfer) +
                           " bytes; the default verify takes any size");
    }
    return std::nullopt;
}

std::optional<std::string> PrepareRead(const Invocation &inv, Confirmer &, FlashRun &run) {
    if (inv.start && !inv.length) {
        throw UsageProblem("--start needs --length (without both, read takes the whole flash)");
    }
    if (inv.path == "-" && run.many_targets) throw UsageProblem("read - takes one programmer: stdout holds one stream");
    // Every destination is tried before connecting, so one refused file stops the run before any
    // programmer has been read.
    for (const std::string &target : inv.targets) {
        std::string refusal = ReadSink::Refusal(ReadDestination(inv.path, target, run.many_targets));
        if (!refusal.empty()) throw UsageProblem(refusal);
    }
    if (inv.length) run.ranges.push_back({inv.start.value_or(0), *inv.length});
    // Regions replace the --length range rather than adding to it. With neither, the list stays
    // empty and means the whole flash.
    if (!inv.regions.empty()) run.ranges = RegionRanges(inv);
    ImageFormat format = OutputFormat(inv);
    if (format != ImageFormat::Binary) {
        if (run.ranges.size() > 1) {
            throw UsageProblem("a " + std::string(ImageFormatName(format)) +
                               " file holds one range here: read the regions one at a time, or as bin");
        }
        // The flash size is unknown before connecting, so a whole read is judged by the largest
        // end the library can name. An end of exactly 4 GiB passes, as its last byte is at
        // 0xFFFFFFFF.
        std::uint64_t end = run.ranges.empty() ? kChipLimit : run.ranges.front().end();
        if (end > (1ull << 32)) throw UsageProblem("HEX and S-record reach 4 GiB at most");
    }
    return std::nullopt;
}

std::optional<std::string> PrepareErase(const Invocation &inv, Confirmer &confirmer, FlashRun &run) {
    // A lone --start would leave the ranges empty and so turn into a whole-chip erase; it has to
    // be refused before the ranges are looked at.
    if (inv.start && !inv.length) {
        throw UsageProblem("--start needs --length (without both, erase takes the whole flash)");
    }
    if (inv.length) run.ranges.push_back({inv.start.value_or(0), *inv.length});
    if (!inv.regions.empty()) run.ranges = RegionRanges(inv);
    // Nothing but the answer stands between this and every byte of every chip.
    if (run.ranges.empty()) {
        const std::string chips = inv.targets.size() == 1 ? "the whole flash at " + inv.targets[0]
                                                          : "the whole flash of " + std::to_string(inv.targets.size()) +
                                                                " programmers";
        // One question covers all the programmers of the run, and an erase limited to ranges never
        // gets here.
        if (!confirmer.Ask(kWholeChipEraseKey, "Erase " + chips + "? Every byte becomes 0xFF.")) {
            return "not erased: erasing the whole flash needs --yes (or a yes on a terminal); "
                   "--start and --length or --region erase a part";
        }
    }
    return std::nullopt;
}

std::optional<std::string> PrepareSend(const Invocation &inv, Confirmer &, FlashRun &) {
    std::error_code error;
    std::uint64_t size = std::filesystem::file_size(tools::HostPath(inv.path), error);
    // The error must be looked at before the size: on failure file_size returns the largest value
    // of its type, which would read as an oversized file.
    if (error) throw UsageProblem("cannot read " + inv.path + ": " + error.message());
    // The library cannot send an empty file.
    if (size == 0) throw UsageProblem(inv.path + " is empty: nothing to send");
    if (size > kLargestTransfer) {
        throw UsageProblem(inv.path + " is " + std::to_string(size) + " bytes; one transfer holds at most " +
                           std::to_string(kLargestTransfer));
    }
    return std::nullopt;
}

}  // namespace vardex::cli
