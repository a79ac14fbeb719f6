/*
 * Erases, reads and verifies flash on one programmer, taking a FlashRun and giving an Outcome.
 * Erase and read first look up the note about bytes an interrupted write left behind, and attach
 * it to whatever outcome follows. A read goes from flash through a callback into a ReadSink, which
 * is opened first and committed last. A verify compares every byte with the image or, for a
 * sample, sends the file and lets the programmer check it. Ranges are taken to be in ascending
 * order without overlap, since spans and gaps are computed from neighbours.
 */
#include "flash_jobs.h"

#include <algorithm>
#include <optional>
#include <sstream>

#include "cli/planning/image_format.h"
#include "cli/planning/numbers.h"
#include "flash_windows.h"
#include "image_calls.h"
#include "job_steps.h"
#include "read_sink.h"
#include "vardex.h"

namespace vardex::cli {

ImageFormat OutputFormat(const Invocation &inv) {
    // A name that FormatFromName does not know is not reported here; the choice then falls to the
    // path, as when no format is given.
    if (!inv.format.empty()) {
        if (auto named = FormatFromName(inv.format)) return *named;
    }
    return FormatFromPath(inv.path);
}

// The programmer compares against a file it already has under this name, so the image must be sent
// first, as VerifyImage does.
int SampleVerify(TargetContext &context, const FlashRun &run, const std::string &name, Range range, char **message) {
    return Cmd_Verify2(context.handle, name.c_str(), static_cast<int>(range.start), static_cast<int>(range.length), 0,
                       message);
}

// For a region of 4096 bytes and 8192 to program, the question gives both sizes and asks about all
// 8192, so a yes covers the bytes past the region's end.
std::string LargerImageQuestion(const std::string &image, const WritePlan &plan) {
    return BareName(image) + " is " + std::to_string(plan.programmed) + " bytes, larger than the region of " +
           std::to_string(plan.length) + " bytes at " + Hex32(plan.start) + ". Program all " +
           std::to_string(plan.programmed) + " bytes?";
}

std::string ReadDestination(const std::string &out, const std::string &address, bool many_targets) {
    // With several programmers, "dump.bin" becomes "dump.bin.192.168.0.50", so they do not write
    // over each other's file. Standard output has no name to extend and stays "-".
    return many_targets && out != "-" ? out + "." + address : out;
}

namespace {

Outcome Erase(TargetContext &context, const FlashRun &run) {
    char *message = nullptr;
    // No ranges means the whole chip. Returning here also keeps front() and back() below from
    // being used on an empty vector.
    if (run.ranges.empty()) {
        context.Stage("erase chip");
        Outcome outcome = Judge(context.address, "erase", FlashErase(context.handle, &message), message);
        outcome.summary = "whole chip";
        return outcome;
    }
    Outcome outcome;
    for (const Range &range : run.ranges) {
        context.Stage("erase " + RangeText(range));
        int result =
            FlashErase2(context.handle, static_cast<int>(range.start), static_cast<int>(range.length), 0, &message);
        outcome = Judge(context.address, "erase", result, message);
        outcome.summary = RangeText(range);
        context.Said(outcome.message);
        // Counts sectors rounded up: with 4096-byte sectors, 4096 bytes give 1 and 4097 give 2.
        if (outcome.ok()) context.Erased((range.length + kSectorSize - 1) / kSectorSize);
        if (!outcome.ok()) {
            // A refusal can have other causes, so the alignment advice is given only when the
            // start or the length really is off a sector boundary.
            if (outcome.verdict == Verdict::kRefused && (range.start % kSectorSize || range.length % kSectorSize)) {
                outcome.advice = "erase ranges start and end on 4 KiB (0x1000) boundaries";
            }
            // The first failure ends the loop with its own outcome. Regions erased before it stay
            // erased, and later ones are not touched.
            break;
        }
    }
    // On success the last region's text would stand for all of them, so a count replaces it. After
    // a failure the summary keeps naming the region that failed.
    if (run.ranges.size() > 1 && outcome.ok()) outcome.summary = Plural(run.ranges.size(), "region", "regions");
    outcome.details["start"] = static_cast<Json::UInt64>(run.ranges.front().start);
    // The span from the first start to the last end, gaps included: 0x1000 bytes at 0 and at
    // 0x3000 give 0x4000, though 0x2000 were erased.
    outcome.details["length"] = static_cast<Json::UInt64>(run.ranges.back().end() - run.ranges.front().start);
    return outcome;
}

Outcome Read(TargetContext &context, const FlashRun &run) {
    const Invocation &inv = *run.inv;
    std::vector<Range> ranges = run.ranges;
    // Without a range the whole flash is read, from 0 to the size found by probing; if the probe
    // fails, no file is opened.
    if (ranges.empty()) {
        Outcome failure;
        auto size = ProbeFlashSize(context, run, &failure);
        if (!size) return failure;
        ranges.push_back({0, *size});
    }
    std::string destination = ReadDestination(inv.path, context.address, run.many_targets);
    ReadSink sink;
    std::string error;
    // Opened before the ranges are read, so a destination that cannot be used fails at once and
    // not after a long transfer.
    if (!sink.Open(destination, &error)) return HostFailure(context, "read", error);
    std::uint64_t total = 0;
    for (const Range &range : ranges) total += range.length;
    PhaseProgress progress(context, "read", total);
    ImageFormat format = OutputFormat(inv);
    std::vector<std::uint8_t> text_bytes;  // a text image is written once all has come
    // Between named regions, a binary file holds 0xFF (what an erased gap reads).
    std::uint64_t position = ranges.front().start;
    std::vector<std::uint8_t> gap;
    std::uint64_t origin = 0;
    for (const Range &range : ranges) {
        // The gap runs from the end of the previous range: 0x1000 to 0x3000 gives 0x2000 bytes. It
        // is 0 for the first range. Ranges out of order would make this unsigned subtraction wrap
        // to a huge size.
        gap.assign(range.start - position, 0xFF);
        if (!sink.Append(gap.data(), gap.size(), &error)) return HostFailure(context, "read", error);
        // Progress counts only bytes read, not gaps: after a first range of 0x1000 bytes, the
        // second starts at 0x1000 wherever it lies in the flash.
        progress.SetOrigin(origin);
        // Binary data goes to the sink piece by piece, so memory use does not grow with the flash;
        // text formats collect everything first. A false return carries a failed write back
        // through ReadFlashRange.
        auto keep = [&](std::uint64_t, const std::uint8_t *data, std::size_t length, std::string *why) {
            if (format == ImageFormat::Binary) return sink.Append(data, length, why);
            text_bytes.insert(text_bytes.end(), data, data + length);
            return true;
        };
        auto failure = ReadFlashRange(context, run, "read", range, kTransferWindow, progress, keep);
        if (failure) return *failure;
        position = range.end();
        origin += range.length;
    }
    if (format != ImageFormat::Binary) {
        std::ostringstream text;
        WriteImage(text, format, ranges.front().start, text_bytes);
        std::string image = text.str();
        if (!sink.Append(reinterpret_cast<const std::uint8_t *>(image.data()), image.size(), &error)) {
            return HostFailure(context, "read", error);
        }
    }
    // Reached only when every range was read and any text was written; each earlier return leaves
    // the sink uncommitted.
    if (!sink.Commit(&error)) return HostFailure(context, "read", error);
    Outcome outcome = Judge(context.address, "read", 0, "");
    // The bytes read from the flash; a text image's file is longer.
    outcome.summary = std::to_string(total) + " bytes from " + Hex32(ranges.front().start) + " into " +
                      (destination == "-" ? std::string("stdout") : destination);
    if (format != ImageFormat::Binary) outcome.summary += " (" + std::to_string(sink.size()) + " bytes of text)";
    outcome.bytes = total;
    outcome.details["file"] = destination;
    outcome.details["start"] = static_cast<Json::UInt64>(ranges.front().start);
    outcome.details["length"] = static_cast<Json::UInt64>(total);
    // Differs from length when the file holds more than flash data, such as the filler between
    // regions or the text form of an image.
    outcome.details["file_size"] = static_cast<Json::UInt64>(sink.size());
    outcome.details["sha256"] = sink.Digest();
    outcome.details["format"] = std::string(ImageFormatName(format));
    return outcome;
}

// Says what bytes saved by an interrupted write wait for this programmer:
// the outcome stands, the note goes beside it.
Outcome WithPendingNote(TargetContext &context, Outcome outcome, const std::string &note) {
    if (note.empty()) return outcome;
    outcome.summary = JoinMessages(outcome.summary, "note: " + note);
    outcome.details["pending_restore"] = note;
    return outcome;
}

}  // namespace

Outcome RunErase(TargetContext &context, const FlashRun &run) {
    // Looked up before the erase, so the note tells what was waiting when the command began, and
    // it is attached even when the erase fails.
    const std::string note = PendingRestoreNote(context);
    return WithPendingNote(context, Erase(context, run), note);
}

Outcome RunRead(TargetContext &context, const FlashRun &run) {
    const std::string note = PendingRestoreNote(context);
    return WithPendingNote(context, Read(context, run), note);
}

namespace {

// Every byte of the image against the flash (VardexVerifyImage): nullopt when
// the flash holds it exactly, else the failed outcome (a difference names its
// first address and the count, in details "first_difference" and
// "differing_bytes").
std::optional<Outcome> CompareWithImage(TargetContext &context, const FlashRun &run) {
    ImageCallTotals totals;
    const int result = CallOverImage(context, *run.image, VardexVerifyImage, VardexWriteOptions{}, "verify", &totals);
    if (result == VARDEX_OK) return std::nullopt;
    // Checked before the status is interpreted, so trouble with a file on this computer is not
    // blamed on the programmer.
    if (!totals.host_error.empty()) return HostFailure(context, "verify", totals.host_error);
    // Any status other than a mismatch means the comparison did not finish, so the outcome names
    // the range it was reading instead of a difference.
    if (result != VARDEX_VERIFY_FAILED) {
        return StepFailed(context, "verify",
                          "reading " + RangeText({totals.sum.step_start, totals.sum.step_length}) + " failed", result,
                          totals.last_message.c_str());
    }
    // Judge is given a success to fill in the common fields, then the verdict is changed to
    // failed: the calls worked, but the contents differ.
    Outcome outcome = Judge(context.address, "verify", 0, "");
    outcome.verdict = Verdict::kFailed;
    outcome.summary = totals.last_message;
    outcome.details["first_difference"] = static_cast<Json::UInt64>(totals.sum.first_difference);
    outcome.details["differing_bytes"] = static_cast<Json::UInt64>(totals.sum.bytes_differing);
    outcome.advice = "write the image again (the default write erases and programs only what differs)";
    return outcome;
}

// What was compared with what, on every verify result.
void AddVerifyDetails(Outcome &outcome, const FlashRun &run, Range whole) {
    outcome.details["start"] = static_cast<Json::UInt64>(whole.start);
    outcome.details["length"] = static_cast<Json::UInt64>(whole.length);
    outcome.details["file"] = run.inv->path;
    outcome.details["sha256"] = run.image_sha256;
}

Outcome VerifyImage(TargetContext &context, const FlashRun &run, Range whole) {
    const Invocation &inv = *run.inv;
    const std::vector<Range> &ranges = run.image->ranges();
    if (!inv.sample) {
        if (auto failure = CompareWithImage(context, run)) return *failure;
        Outcome outcome = Judge(context.address, "verify", 0, "");
        // One range is shown by its address. For several, the span would include gaps that were
        // not compared, so the byte and range counts are given instead.
        outcome.summary = (ranges.size() == 1 ? RangeText(whole) : std::to_string(run.image_size) + " bytes in " +
                                                                       std::to_string(ranges.size()) + " ranges") +
                          " match, every byte";
        outcome.bytes = run.image_size;
        outcome.details["verify"] = "full";
        return outcome;
    }
    char *message = nullptr;
    // The programmer's check works on its own copy of the file, so the image is sent first and a
    // failed transfer ends the verify.
    context.Stage("send " + BareName(inv.path), run.image_size);
    int result = SendFile(context.handle, inv.path.c_str(), &message);
    if (result != VARDEX_OK) return StepFailed(context, "verify", "sending the image failed", result, message);
    context.Stage("verify (the programmer's check)");
    result = SampleVerify(context, run, inv.path, whole, &message);
    Outcome outcome = Judge(context.address, "verify", result, message);
    outcome.summary = RangeText(whole) + (outcome.ok() ? " match at 3 sample windows" : "");
    outcome.bytes = run.image_size;
    // Marks the result as a sample, so a match at a few windows is not taken for the full
    // comparison above.
    outcome.details["verify"] = "sample";
    return outcome;
}

}  // namespace

Outcome RunVerify(TargetContext &context, const FlashRun &run) {
    const std::vector<Range> &ranges = run.image->ranges();
    // Needs an image with at least one range. The span reaches from the first start to the last
    // end, and the sampled check is asked about all of it.
    const Range whole{ranges.front().start, ranges.back().end() - ranges.front().start};
    Outcome outcome = VerifyImage(context, run, whole);
    // Added after VerifyImage returns, so failures carry the range, file and hash as well as
    // matches do.
    AddVerifyDetails(outcome, run, whole);
    return outcome;
}

}  // namespace vardex::cli
