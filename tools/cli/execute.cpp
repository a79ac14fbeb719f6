#include "execute.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>

#include "command_table.h"
#include "confirm.h"
#include "flash_jobs.h"
#include "numbers.h"
#include "output.h"
#include "read_sink.h"
#include "report.h"
#include "run_display.h"
#include "sha256.h"
#include "target_run.h"
#include "terminal.h"
#include "usage_error.h"
#include "vardex.h"

namespace vardex::cli {

namespace {

struct Usage {
    std::string reason;
};

std::uint64_t ImageSize(const std::string &path) {
    std::error_code error;
    std::uint64_t size = std::filesystem::file_size(path, error);
    if (error) throw Usage{"cannot read " + path + ": " + error.message()};
    if (size == 0) throw Usage{path + " is empty: nothing to send"};
    if (size > kLargestTransfer) {
        throw Usage{path + " is " + std::to_string(size) + " bytes; one transfer holds at most " +
                    std::to_string(kLargestTransfer)};
    }
    return size;
}

std::shared_ptr<const std::vector<std::uint8_t>> LoadImage(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    auto data = std::make_shared<std::vector<std::uint8_t>>(std::istreambuf_iterator<char>(in),
                                                            std::istreambuf_iterator<char>());
    if (!in.eof() && !in) throw Usage{"cannot read " + path};
    return data;
}

std::string RangesText(const std::vector<Range> &ranges) {
    std::string text;
    for (const Range &r : ranges) {
        text += (text.empty() ? "" : " and ") + Hex32(r.start) + ".." + Hex32(r.end() - 1);
    }
    return text;
}

// Checks what can be checked before connecting and asks the questions.
// Returns the advice for a "cancelled" result when a question was answered no.
std::optional<std::string> PrepareFlashRun(const Invocation &inv, Confirmer &confirmer, FlashRun &run) {
    const std::string &c = inv.command;
    if (c == "send") ImageSize(inv.path);  // the library cannot send an empty file
    if ((c == "read" || c == "erase") && inv.start && !inv.length) {
        throw Usage{"--start needs --length (without both, " + c + " takes the whole flash)"};
    }
    if (c == "read") {
        for (const std::string &target : inv.targets) {
            std::string refusal = ReadSink::Refusal(ReadDestination(inv.path, target, run.many_targets));
            if (!refusal.empty()) throw Usage{refusal};
        }
    }
    if (c == "read" && inv.length && *inv.length > kLargestTransfer) {
        throw Usage{"one read holds at most " + std::to_string(kLargestTransfer) + " bytes"};
    }
    if (c == "verify") {
        run.image_size = ImageSize(inv.path);
        if (inv.length && *inv.length > run.image_size) {
            throw Usage{"--length is longer than the image (" + std::to_string(run.image_size) + " bytes)"};
        }
        if (inv.full) run.image = LoadImage(inv.path);
    }
    if (c != "write") return std::nullopt;

    run.image_size = ImageSize(inv.path);
    std::string error;
    auto plan = PlanWrite({run.image_size, inv.start, inv.length, inv.total, inv.erase, inv.auto_write}, &error);
    if (!plan) throw Usage{error};
    run.plan = *plan;
    if (inv.auto_write) run.image = LoadImage(inv.path);
    if (plan->image_larger_than_region &&
        !confirmer.Ask(kLargerImageKey, LargerImageQuestion(inv.path, *plan))) {
        return "not programmed: the image is larger than --length; pass --yes or a larger --length";
    }
    if (!plan->erased_outside.empty() &&
        !confirmer.Ask("erase outside", "--erase clears whole 4 KiB sectors: " + RangesText(plan->erased_outside) +
                                            " would be erased although the image does not cover it. Erase anyway?")) {
        return "not erased: whole 4 KiB sectors would clear " + RangesText(plan->erased_outside) +
               ", outside the image; align the region to 4 KiB, use --auto (it keeps those bytes), or pass --yes";
    }
    return std::nullopt;
}

int PrintCancelled(Printer &printer, const Invocation &inv, const std::string &advice) {
    for (const std::string &target : inv.targets) {
        Outcome outcome;
        outcome.target = target;
        outcome.command = inv.command;
        outcome.verdict = Verdict::kCancelled;
        outcome.advice = advice;
        printer.Result(outcome);
    }
    return kExitUsage;
}

void DiscardTrace(const wchar_t *, void *) {}

int RunPreparedCommand(const Invocation &inv) {
    // The library traces socket trouble to stderr; the result lines say it better.
    VardexSetTraceHandler(inv.trace ? nullptr : DiscardTrace, nullptr);
    Printer printer(std::cout, inv.json);
    Confirmer confirmer(inv.yes ? Confirmer::Mode::kAssumeYes : CanAsk() ? Confirmer::Mode::kAsk
                                                                          : Confirmer::Mode::kRefuse,
                        std::cin, std::cerr);
    NotifyHandlerScope questions(&confirmer);
    WorkDir work;
    if (!work.ok()) throw Usage{"cannot create a temporary directory"};
    LayoutGates gates;
    FlashRun run;
    run.inv = &inv;
    run.work = &work;
    run.gates = &gates;
    run.many_targets = inv.targets.size() > 1;
    if (auto cancelled = PrepareFlashRun(inv, confirmer, run)) return PrintCancelled(printer, inv, *cancelled);

    ReportedImage image;
    const CommandEntry *entry = FindCommand(inv.command);
    if (!entry || !entry->job) throw Usage{"unknown command " + inv.command};
    if (entry->needs_image) {
        image = {inv.path, run.image_size, Sha256HexOfFile(inv.path)};
    }
    RunReport report(inv.report_path, image);
    if (!report.ok()) throw Usage{"cannot append to the report file " + inv.report_path};

    TargetJob job = [entry, &run](TargetContext &t) { return entry->job(t, run); };
    bool live = !inv.no_progress && StderrIsTerminal();
    std::unique_ptr<RunDisplay> display = MakeRunDisplay(printer, inv.targets, live);
    RunResult result = RunOnTargets(inv.targets, inv.command, inv.timeout_seconds, *display, job,
                                    [&report](const Outcome &o) { report.Append(o); });
    int status = kExitOk;
    if (inv.targets.size() == 1) {
        status = ExitStatusOf(result.outcomes[0].verdict);
    } else {
        for (const Outcome &o : result.outcomes) {
            if (!o.ok()) status = kExitRefused;
        }
    }
    if (result.abandoned) {  // a worker may still be inside the library
        work.Remove();
        EndProcess(status);
    }
    return status;
}

}  // namespace

int RunCommand(const Invocation &inv) {
    try {
        return RunPreparedCommand(inv);
    } catch (const Usage &usage) {
        ReportUsageError(inv.command, usage.reason + HelpPointer(inv.command), inv.json);
        return kExitUsage;
    }
}

int Execute(const Invocation &inv) {
    const CommandEntry *entry = FindCommand(inv.command);
    if (entry && entry->local) return entry->local(inv);
    return RunCommand(inv);
}

}  // namespace vardex::cli
