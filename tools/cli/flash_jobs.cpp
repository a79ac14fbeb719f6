#include "flash_jobs.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "confirm.h"
#include "interrupt.h"
#include "numbers.h"
#include "read_sink.h"
#include "sector_plan.h"
#include "sha256.h"
#include "vardex.h"

namespace vardex::cli {

namespace {

constexpr int kVerifyMismatch = 4;

std::string BareName(const std::string &path) { return std::filesystem::path(path).filename().string(); }

std::string RangeText(std::uint64_t start, std::uint64_t length) {
    return std::to_string(length) + " bytes at " + Hex32(start);
}

// A failed step: the library's verdict, and which step it was.
Outcome StepFailed(TargetContext &context, const std::string &command, const std::string &step, int result,
                   const char *message) {
    Outcome outcome = Judge(context.address, command, result, message);
    outcome.summary = step;
    return outcome;
}

int ProgramRegion(TargetContext &context, const FlashRun &run, std::uint64_t start, std::uint64_t length,
                  std::uint64_t total, bool silent, const std::string &path, char **message) {
    std::error_code ignored;
    std::string key = std::to_string(start) + ":" + std::to_string(length) + ":" + std::to_string(total) + ":" +
                      std::to_string(std::filesystem::file_size(path, ignored));
    SharedKeyGate::Hold hold = run.gates->rom_layout.Enter(key);
    return FlashWrite2(context.handle, static_cast<int>(start), static_cast<int>(length), static_cast<int>(total),
                       silent ? 1 : 0, path.c_str(), message);
}

int VerifyRegion(TargetContext &context, const FlashRun &run, const std::string &path, std::uint64_t start,
                 std::uint64_t length, char **message) {
    context.Stage("verify");
    SharedKeyGate::Hold hold = run.gates->verify_layout.Enter(std::to_string(start) + ":" + std::to_string(length));
    return Cmd_Verify2(context.handle, path.c_str(), static_cast<int>(start), static_cast<int>(length), 0, message);
}

std::optional<std::vector<std::uint8_t>> LoadFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool SaveFile(const std::string &path, const std::uint8_t *data, std::size_t length) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(data), static_cast<std::streamsize>(length));
    return static_cast<bool>(out.flush());
}

// Reads `range` into memory through a per-target file (FlashReadToMem's
// fixed file would be shared by every thread). nullopt: *failure says why.
std::optional<std::vector<std::uint8_t>> ReadBack(TargetContext &context, const FlashRun &run,
                                                  const std::string &command, Range range, Outcome *failure) {
    std::string path = run.work->File(context.address, "readback");
    char *message = nullptr;
    context.Stage("read back", range.length);
    int result = FlashRead2(context.handle, path.c_str(), static_cast<int>(range.start),
                            static_cast<int>(range.length), &message);
    if (result != 0) {
        *failure = StepFailed(context, command, "reading back " + RangeText(range.start, range.length) + " failed",
                              result, message);
        return std::nullopt;
    }
    auto data = LoadFile(path);
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    if (!data || data->size() != range.length) {
        *failure = Judge(context.address, command, -1, message);
        failure->summary = "read back " + std::to_string(data ? data->size() : 0) + " of " +
                           std::to_string(range.length) + " bytes";
        failure->advice = "the programmer sent less than asked for; run again";
        return std::nullopt;
    }
    return data;
}

void RemoveFile(const std::string &path) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
}

// Something on this host failed: `advice` says what.
Outcome HostFailure(TargetContext &context, const std::string &command, const std::string &advice) {
    Outcome outcome = Judge(context.address, command, 0, "");
    outcome.verdict = Verdict::kFailed;
    outcome.advice = advice;
    return outcome;
}

// Appends a host file to `sink` in 64 KiB blocks.
bool CopyInto(const std::string &path, ReadSink &sink, std::string *error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = "cannot read " + path;
        return false;
    }
    std::vector<std::uint8_t> block(64 * 1024);
    while (in) {
        in.read(reinterpret_cast<char *>(block.data()), static_cast<std::streamsize>(block.size()));
        if (!sink.Append(block.data(), static_cast<std::size_t>(in.gcount()), error)) return false;
    }
    return true;
}

std::string JoinMessages(const std::string &first, const std::string &second) {
    if (first.empty()) return second;
    if (second.empty()) return first;
    return first + "; " + second;
}

}  // namespace

std::string LargerImageQuestion(const std::string &image, const WritePlan &plan) {
    return BareName(image) + " is " + std::to_string(plan.programmed) + " bytes, larger than the region of " +
           std::to_string(plan.length) + " bytes at " + Hex32(plan.start) + ". Program all " +
           std::to_string(plan.programmed) + " bytes?";
}

std::string ReadDestination(const std::string &out, const std::string &address, bool many_targets) {
    return many_targets ? out + "." + address : out;
}

Outcome RunErase(TargetContext &context, const FlashRun &run) {
    const Invocation &inv = *run.inv;
    char *message = nullptr;
    if (!inv.length) {
        context.Stage("erase chip");
        Outcome outcome = Judge(context.address, "erase", FlashErase(context.handle, &message), message);
        outcome.summary = "whole chip";
        return outcome;
    }
    std::uint64_t start = inv.start.value_or(0);
    context.Stage("erase");
    int result = FlashErase2(context.handle, static_cast<int>(start), static_cast<int>(*inv.length), 0, &message);
    Outcome outcome = Judge(context.address, "erase", result, message);
    outcome.summary = RangeText(start, *inv.length);
    outcome.details["start"] = static_cast<Json::UInt64>(start);
    outcome.details["length"] = static_cast<Json::UInt64>(*inv.length);
    if (outcome.verdict == Verdict::kRefused && (start % kSectorSize || *inv.length % kSectorSize)) {
        outcome.advice = "erase ranges start and end on 4 KiB (0x1000) boundaries";
    }
    return outcome;
}

Outcome RunWrite(TargetContext &context, const FlashRun &run) {
    const Invocation &inv = *run.inv;
    const WritePlan &plan = run.plan;
    char *message = nullptr;
    if (plan.erase) {
        context.Stage("erase");
        int result = FlashErase2(context.handle, static_cast<int>(plan.erase->start),
                                 static_cast<int>(plan.erase->length), 0, &message);
        if (result != 0) {
            return StepFailed(context, "write", "erasing " + RangeText(plan.erase->start, plan.erase->length) +
                              " failed, nothing programmed", result, message);
        }
    }
    context.Stage("upload " + BareName(inv.path), plan.programmed);
    int result;
    if (plan.whole_image) {
        result = FlashWrite(context.handle, inv.path.c_str(), &message);
    } else {
        SetPendingQuestion(kLargerImageKey, LargerImageQuestion(inv.path, plan));
        result = ProgramRegion(context, run, plan.start, plan.length, plan.total, false, inv.path, &message);
    }
    if (result == kRefusedBeforeSending && !plan.whole_image) {
        Outcome outcome = Judge(context.address, "write", result, message);
        outcome.verdict = Verdict::kCancelled;
        outcome.message.clear();
        outcome.advice = "not programmed: the image is larger than --length; pass --yes or a larger --length";
        return outcome;
    }
    Outcome outcome = Judge(context.address, "write", result, message);
    outcome.summary = RangeText(plan.start, plan.programmed) + (plan.erase ? ", erased first" : "");
    outcome.bytes = plan.programmed;
    outcome.details["start"] = static_cast<Json::UInt64>(plan.start);
    outcome.details["length"] = static_cast<Json::UInt64>(plan.programmed);
    outcome.details["erased"] = plan.erase.has_value();
    if (!outcome.ok() || !inv.verify) return outcome;

    std::string written = outcome.message;
    result = VerifyRegion(context, run, inv.path, plan.start, plan.programmed, &message);
    Outcome verified = Judge(context.address, "write", result, message);
    verified.summary = outcome.summary + (verified.ok() ? ", verified (3 sample windows)" : ", verify failed");
    verified.message = JoinMessages(written, verified.message);
    verified.bytes = outcome.bytes;
    verified.details = outcome.details;
    verified.details["verified"] = verified.ok();
    if (verified.status == kVerifyMismatch && !plan.erase) {
        verified.advice = "programming only clears bits: was the region erased? add --erase, or use --auto";
    }
    return verified;
}

Outcome RunAutoWrite(TargetContext &context, const FlashRun &run) {
    const WritePlan &write = run.plan;
    Range region = write.programmed_range();
    Outcome failure;
    auto flash = ReadBack(context, run, "write", SectorCover(region), &failure);
    if (!flash) return failure;
    AutoWritePlan plan = PlanAutoWrite(region, run.image->data(), *flash);

    std::string path = run.work->File(context.address, "auto");
    std::string messages;
    std::uint64_t programmed = 0;
    for (const Range &piece : plan.runs) {
        char *message = nullptr;
        if (!SaveFile(path, plan.wanted.data() + (piece.start - plan.cover.start), piece.length)) {
            failure = Judge(context.address, "write", -1, "");
            failure.summary = "cannot write " + path;
            return failure;
        }
        std::string where = RangeText(piece.start, piece.length);
        context.Stage("erase " + Hex32(piece.start));
        int result = FlashErase2(context.handle, static_cast<int>(piece.start), static_cast<int>(piece.length), 0,
                                 &message);
        if (result != 0) return StepFailed(context, "write", "erasing " + where + " failed", result, message);
        context.Stage("program " + Hex32(piece.start), piece.length);
        result = ProgramRegion(context, run, piece.start, piece.length, write.total, true, path, &message);
        if (result != 0) return StepFailed(context, "write", "programming " + where + " failed", result, message);
        result = VerifyRegion(context, run, path, piece.start, piece.length, &message);
        if (result != 0) return StepFailed(context, "write", "verifying " + where + " failed", result, message);
        messages = CleanMessage(message);
        programmed += piece.length;
    }
    std::error_code ignored;
    std::filesystem::remove(path, ignored);

    Outcome outcome = Judge(context.address, "write", 0, messages.c_str());
    std::uint64_t sectors = plan.cover.length / kSectorSize;
    outcome.summary = RangeText(region.start, region.length) + ": " + std::to_string(plan.changed_sectors) + " of " +
                      std::to_string(sectors) + " sectors changed";
    if (!plan.runs.empty()) {
        outcome.summary += "; erased, programmed and verified " + std::to_string(programmed) + " bytes in " +
                           std::to_string(plan.runs.size()) + (plan.runs.size() == 1 ? " run" : " runs");
    }
    outcome.bytes = plan.cover.length + programmed;
    outcome.details["start"] = static_cast<Json::UInt64>(region.start);
    outcome.details["length"] = static_cast<Json::UInt64>(region.length);
    outcome.details["sectors"] = static_cast<Json::UInt64>(sectors);
    outcome.details["changed_sectors"] = static_cast<Json::UInt64>(plan.changed_sectors);
    Json::Value runs(Json::arrayValue);
    for (const Range &piece : plan.runs) {
        Json::Value item;
        item["start"] = static_cast<Json::UInt64>(piece.start);
        item["length"] = static_cast<Json::UInt64>(piece.length);
        runs.append(item);
    }
    outcome.details["runs"] = runs;
    return outcome;
}

Outcome RunWriteJob(TargetContext &context, const FlashRun &run) {
    return run.inv->auto_write ? RunAutoWrite(context, run) : RunWrite(context, run);
}

Outcome RunRead(TargetContext &context, const FlashRun &run) {
    const Invocation &inv = *run.inv;
    std::string destination = ReadDestination(inv.path, context.address, run.many_targets);
    ReadSink sink;
    std::string error;
    if (!sink.Open(destination, &error)) return HostFailure(context, "read", error);
    // The library downloads into a file of its own; the bare name is also
    // the programmer's name for the read.
    std::string landing = run.work->File(context.address, "read");
    char *message = nullptr;
    int result;
    std::uint64_t start = inv.start.value_or(0);
    if (inv.length) {
        context.Stage("read", *inv.length);
        result = FlashRead2(context.handle, landing.c_str(), static_cast<int>(start), static_cast<int>(*inv.length),
                            &message);
    } else {
        context.Stage("read flash");
        result = FlashRead(context.handle, landing.c_str(), &message);
    }
    Outcome outcome = Judge(context.address, "read", result, message);
    if (outcome.ok() && !CopyInto(landing, sink, &error)) return HostFailure(context, "read", error);
    RemoveFile(landing);
    if (outcome.ok() && inv.length && sink.size() != *inv.length) {
        outcome.verdict = Verdict::kFailed;
        outcome.summary = "got " + std::to_string(sink.size()) + " of " + std::to_string(*inv.length) + " bytes";
        outcome.advice = "the programmer sent less than asked for; is the range inside the flash?";
    }
    if (outcome.ok() && !sink.Commit(&error)) return HostFailure(context, "read", error);
    if (!outcome.ok()) return outcome;
    outcome.summary = std::to_string(sink.size()) + " bytes from " + Hex32(start) + " into " + destination;
    outcome.bytes = sink.size();
    outcome.details["file"] = destination;
    outcome.details["start"] = static_cast<Json::UInt64>(start);
    outcome.details["length"] = static_cast<Json::UInt64>(sink.size());
    outcome.details["sha256"] = sink.Digest();
    return outcome;
}

Outcome RunVerify(TargetContext &context, const FlashRun &run) {
    const Invocation &inv = *run.inv;
    std::uint64_t start = inv.start.value_or(0);
    std::uint64_t length = inv.length.value_or(run.image_size);
    char *message = nullptr;
    if (inv.full) {
        Outcome failure;
        auto flash = ReadBack(context, run, "verify", {start, length}, &failure);
        if (!flash) return failure;
        Outcome outcome = Judge(context.address, "verify", 0, "");
        outcome.bytes = length;
        for (std::uint64_t i = 0; i < length; ++i) {
            if ((*flash)[i] == (*run.image)[i]) continue;
            std::uint64_t differing = 0;
            for (std::uint64_t j = i; j < length; ++j) differing += (*flash)[j] != (*run.image)[j];
            outcome.verdict = Verdict::kFailed;
            outcome.summary = "differs at " + Hex32(start + i) + " (" + std::to_string(differing) + " bytes differ)";
            outcome.details["first_difference"] = static_cast<Json::UInt64>(start + i);
            outcome.advice = "program the image again (write --auto rewrites only the sectors that differ)";
            return outcome;
        }
        outcome.summary = RangeText(start, length) + " match, every byte";
        return outcome;
    }
    context.Stage("send " + BareName(inv.path), run.image_size);
    int result = SendFile(context.handle, inv.path.c_str(), &message);
    if (result != 0) return StepFailed(context, "verify", "sending the image failed", result, message);
    result = VerifyRegion(context, run, inv.path, start, length, &message);
    Outcome outcome = Judge(context.address, "verify", result, message);
    outcome.summary = RangeText(start, length) + (outcome.ok() ? " match at 3 sample windows" : "");
    outcome.bytes = run.image_size;
    return outcome;
}

}  // namespace vardex::cli
