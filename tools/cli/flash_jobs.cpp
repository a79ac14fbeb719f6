#include "flash_jobs.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <sstream>

#include "confirm.h"
#include "diff_write.h"
#include "flash_compare.h"
#include "flash_windows.h"
#include "image_format.h"
#include "interrupt.h"
#include "numbers.h"
#include "read_sink.h"
#include "vardex.h"

namespace vardex::cli {

namespace {

std::string BareName(const std::string &path) { return std::filesystem::path(path).filename().string(); }

std::string RangeText(Range range) { return std::to_string(range.length) + " bytes at " + Hex32(range.start); }

std::string Plural(std::uint64_t n, const char *one, const char *many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// A failed step: the library's verdict, and which step it was.
Outcome StepFailed(TargetContext &context, const std::string &command, const std::string &step, int result,
                   const char *message) {
    Outcome outcome = Judge(context.address, command, result, message);
    outcome.summary = step;
    return outcome;
}

// Something on this host failed: `advice` says what.
Outcome HostFailure(TargetContext &context, const std::string &command, const std::string &advice) {
    Outcome outcome = Judge(context.address, command, 0, "");
    outcome.verdict = Verdict::kFailed;
    outcome.advice = advice;
    return outcome;
}

std::string JoinMessages(const std::string &first, const std::string &second) {
    if (first.empty()) return second;
    if (second.empty()) return first;
    return first + "; " + second;
}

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
            if (result != VARDEX_OK) return StepFailed(context, "write", "programming " + RangeText(piece) + " failed", result, message);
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

}  // namespace

ImageFormat OutputFormat(const Invocation &inv) {
    if (!inv.format.empty()) {
        if (auto named = FormatFromName(inv.format)) return *named;
    }
    return FormatFromPath(inv.path);
}

int ProgramFromMemory(TargetContext &context, const FlashRun &run, Range range, const std::uint8_t *data,
                      char **message) {
    return FlashWriteMEM(context.handle, static_cast<int>(range.start), static_cast<int>(range.length),
                         static_cast<int>(run.plan.total), reinterpret_cast<const char *>(data), message);
}

int SampleVerify(TargetContext &context, const FlashRun &run, const std::string &name, Range range, char **message) {
    return Cmd_Verify2(context.handle, name.c_str(), static_cast<int>(range.start), static_cast<int>(range.length), 0,
                       message);
}

std::string LargerImageQuestion(const std::string &image, const WritePlan &plan) {
    return BareName(image) + " is " + std::to_string(plan.programmed) + " bytes, larger than the region of " +
           std::to_string(plan.length) + " bytes at " + Hex32(plan.start) + ". Program all " +
           std::to_string(plan.programmed) + " bytes?";
}

std::string ReadDestination(const std::string &out, const std::string &address, bool many_targets) {
    return many_targets && out != "-" ? out + "." + address : out;
}

Outcome RunErase(TargetContext &context, const FlashRun &run) {
    char *message = nullptr;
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
        if (!outcome.ok()) {
            if (outcome.verdict == Verdict::kRefused && (range.start % kSectorSize || range.length % kSectorSize)) {
                outcome.advice = "erase ranges start and end on 4 KiB (0x1000) boundaries";
            }
            break;
        }
    }
    if (run.ranges.size() > 1 && outcome.ok()) outcome.summary = Plural(run.ranges.size(), "region", "regions");
    outcome.details["start"] = static_cast<Json::UInt64>(run.ranges.front().start);
    outcome.details["length"] = static_cast<Json::UInt64>(run.ranges.back().end() - run.ranges.front().start);
    return outcome;
}

Outcome RunWriteJob(TargetContext &context, const FlashRun &run) {
    const Invocation &inv = *run.inv;
    bool compared = !inv.no_diff && !inv.erase;
    WriteCounts counts;
    std::string messages;
    std::optional<Outcome> failure;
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

Outcome RunRead(TargetContext &context, const FlashRun &run) {
    const Invocation &inv = *run.inv;
    std::vector<Range> ranges = run.ranges;
    if (ranges.empty()) {
        Outcome failure;
        auto size = ProbeFlashSize(context, run, &failure);
        if (!size) return failure;
        ranges.push_back({0, *size});
    }
    std::string destination = ReadDestination(inv.path, context.address, run.many_targets);
    ReadSink sink;
    std::string error;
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
        gap.assign(range.start - position, 0xFF);
        if (!sink.Append(gap.data(), gap.size(), &error)) return HostFailure(context, "read", error);
        progress.SetOrigin(origin);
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
    if (!sink.Commit(&error)) return HostFailure(context, "read", error);
    Outcome outcome = Judge(context.address, "read", 0, "");
    outcome.summary = std::to_string(sink.size()) + " bytes from " + Hex32(ranges.front().start) + " into " +
                      (destination == "-" ? std::string("stdout") : destination);
    outcome.bytes = total;
    outcome.details["file"] = destination;
    outcome.details["start"] = static_cast<Json::UInt64>(ranges.front().start);
    outcome.details["length"] = static_cast<Json::UInt64>(sink.size());
    outcome.details["sha256"] = sink.Digest();
    outcome.details["format"] = std::string(ImageFormatName(format));
    return outcome;
}

Outcome RunVerify(TargetContext &context, const FlashRun &run) {
    const Invocation &inv = *run.inv;
    const std::vector<Range> &ranges = run.image->ranges();
    Range whole{ranges.front().start, ranges.back().end() - ranges.front().start};
    if (!inv.sample) {
        if (auto failure = CompareWithImage(context, run, "verify", *run.image, nullptr)) return *failure;
        Outcome outcome = Judge(context.address, "verify", 0, "");
        outcome.summary = (ranges.size() == 1 ? RangeText(whole) : std::to_string(run.image_size) + " bytes in " +
                                                                       std::to_string(ranges.size()) + " ranges") +
                          " match, every byte";
        outcome.bytes = run.image_size;
        outcome.details["verify"] = "full";
        return outcome;
    }
    char *message = nullptr;
    context.Stage("send " + BareName(inv.path), run.image_size);
    int result = SendFile(context.handle, inv.path.c_str(), &message);
    if (result != VARDEX_OK) return StepFailed(context, "verify", "sending the image failed", result, message);
    context.Stage("verify (the programmer's check)");
    result = SampleVerify(context, run, inv.path, whole, &message);
    Outcome outcome = Judge(context.address, "verify", result, message);
    outcome.summary = RangeText(whole) + (outcome.ok() ? " match at 3 sample windows" : "");
    outcome.bytes = run.image_size;
    outcome.details["verify"] = "sample";
    return outcome;
}

}  // namespace vardex::cli
