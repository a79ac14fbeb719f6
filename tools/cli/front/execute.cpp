/*
 * Takes a parsed invocation to its exit status. Execute hands host-only commands to their local
 * function and the rest to RunCommand, which turns a UsageProblem into a printed error. In
 * between, RunPreparedCommand lets the prepare step fill a FlashRun, opens the report, and runs
 * the job on the targets with that shared FlashRun.
 */
#include "execute.h"

#include <iostream>
#include <optional>

#include "cli/jobs/flash_jobs.h"
#include "cli/runs/confirm.h"
#include "cli/runs/interrupt.h"
#include "cli/runs/output.h"
#include "cli/runs/report.h"
#include "cli/runs/run_display.h"
#include "cli/runs/target_run.h"
#include "cli/runs/usage_error.h"
#include "command_table.h"
#include "common/terminal.h"
#include "vardex.h"

namespace vardex::cli {

namespace {

// Gives one result per target, so a cancelled gang run still accounts for each programmer.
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
    const CommandEntry *entry = FindCommand(inv.command);
    // A host-only command has no job, so it is refused here if it comes straight through
    // RunCommand.
    if (!entry || !entry->job) throw UsageProblem("unknown command " + inv.command);
    // The library traces socket trouble to stderr; the result lines say it better.
    VardexSetTraceHandler(inv.trace ? nullptr : DiscardTrace, nullptr);
    // `read -` keeps stdout for the data.
    bool data_on_stdout = inv.command == "read" && inv.path == "-";
    Printer printer(data_on_stdout ? std::cerr : std::cout, inv.json);
    Confirmer confirmer(inv.yes ? Confirmer::Mode::kAssumeYes : tools::CanAsk() ? Confirmer::Mode::kAsk
                                                                          : Confirmer::Mode::kRefuse,
                        std::cin, std::cerr);
    NotifyHandlerScope questions(&confirmer);
    WorkDir work;
    if (!work.ok()) throw UsageProblem("cannot create a temporary directory");
    FlashRun run;
    run.inv = &inv;
    run.work = &work;
    run.many_targets = inv.targets.size() > 1;
    if (entry->prepare) {
        // A returned value means cancelled, even if its text is empty; nullopt means go on. No job
        // has run yet.
        if (auto cancelled = entry->prepare(inv, confirmer, run)) return PrintCancelled(printer, inv, *cancelled);
    }

    ReportedImage image;
    // Read only after prepare, which receives `run` to fill in.
    if (entry->needs_image) image = {inv.path, run.image_size, run.image_sha256};
    RunReport report(inv.report_path, image, inv);
    if (!report.ok()) throw UsageProblem("cannot append to the report file " + inv.report_path);
    if (run.image) {
        const std::vector<Range> &ranges = run.image->ranges();
        // Reports one span from the first start to the last end, gaps included: 0x0-0x1000 and
        // 0x3000-0x4000 give start 0 and length 0x4000. The ranges must be in ascending order.
        report.SetRegion(ranges.front().start, ranges.back().end() - ranges.front().start);
    } else if (!run.ranges.empty()) {
        report.SetRegion(run.ranges.front().start, run.ranges.back().end() - run.ranges.front().start);
    }

    // Holds `run` by reference, so `run` and `work` must outlive the workers.
    TargetJob job = [entry, &run](TargetContext &t) { return entry->job(t, run); };
    std::unique_ptr<RunDisplay> display = MakeRunDisplay(printer, inv.targets, DisplayModeOf(inv.progress));
    RunResult result = RunOnTargets(inv.targets, inv.command, {inv.timeout_seconds, inv.window}, *display, job,
                                    [&report](const Outcome &o) { report.Append(o); });
    int status = kExitOk;
    // A single target keeps the status of its own verdict; with several, one that is not ok makes
    // the whole run kExitRefused.
    if (inv.targets.size() == 1) {
        status = ExitStatusOf(result.outcomes[0].verdict);
    } else {
        for (const Outcome &o : result.outcomes) {
            if (!o.ok()) status = kExitRefused;
        }
    }
    const std::string report_failure = report.Failure();
    if (!report_failure.empty()) {
        // The record is part of what the run promised: without it the run failed.
        std::cerr << "vardex: " << report_failure << "\n";
        // Replaces only a success, so an earlier failure keeps its more telling status.
        if (status == kExitOk) status = kExitRefused;
    }
    if (result.abandoned) {  // a worker may still be inside the library
        // Removed by hand because EndProcess doesn't return, so the destructor of `work` won't
        // run.
        work.Remove();
        EndProcess(status);
    }
    return status;
}

}  // namespace

int RunCommand(const Invocation &inv) {
    try {
        return RunPreparedCommand(inv);
    } catch (const UsageProblem &usage) {
        ReportUsageError(inv.command, usage.what() + HelpPointer(inv.command), inv.json);
        return kExitUsage;
    }
}

int Execute(const Invocation &inv) {
    const CommandEntry *entry = FindCommand(inv.command);
    // Passes Execute itself along, which is how the demo runs its steps as full commands.
    if (entry && entry->local) return entry->local(inv, Execute);
    return RunCommand(inv);
}

}  // namespace vardex::cli
