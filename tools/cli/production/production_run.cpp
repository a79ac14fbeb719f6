/*
 * Runs a planned job on its sites, cycle by cycle, and ties each write to the record and the
 * per-unit values. RunPlanned opens the store, then builds one UnitRecorder and one UnitDataRun
 * that last through all the cycles. RunOnTargets gets a job that begins the site's row, prepares
 * the unit's values and only then writes, and a callback that finishes the row with the outcome.
 * Once the values or the record give out, no further cycle is started.
 */
#include "production_run.h"

#include <iostream>
#include <memory>
#include <sstream>

#include "cli/jobs/flash_jobs.h"
#include "cli/runs/confirm.h"
#include "cli/runs/output.h"
#include "cli/runs/run_display.h"
#include "cli/runs/target_run.h"
#include "cli/runs/usage_error.h"
#include "cli/runs/work_dir.h"
#include "common/host_name.h"
#include "cli/production/unit_data/unit_data_run.h"
#include "job_plan.h"
#include "unit_recorder.h"
#include "vardex.h"

namespace vardex::cli::production {

namespace {

// Stands in as the library's trace handler when the invocation does not ask for a trace, and drops
// what it is given.
void DiscardTrace(const wchar_t *, void *) {}

RunIdentity IdentityOf(const JobPlan &plan, const Invocation &inv) {
    RunIdentity identity;
    identity.job_name = plan.job.name;
    identity.job_digest = plan.job.digest;
    identity.image_digest = plan.job.image_sha256;
    identity.station = tools::HostName();
    identity.lot = inv.lot;
    identity.operator_name = inv.operator_name;
    identity.tool_version = VARDEX_VERSION;
    char *date = nullptr;
    GetCompTime(&date);
    // The date pointer starts as null, so a call that sets nothing shows as "built ?".
    identity.library_version = std::string("built ") + (date ? date : "?");
    return identity;
}

// A site whose row could not be written is not programmed.
Outcome NotRecorded(const TargetContext &context, const std::string &reason) {
    Outcome outcome;
    outcome.target = context.address;
    outcome.command = "run";
    outcome.verdict = Verdict::kFailed;
    outcome.status = -1;
    outcome.advice = "not programmed: its record cannot be written (" + reason + ")";
    return outcome;
}

// A single site gives the exit status of its own verdict. With several, one exit code cannot carry
// them all, so any site that is not ok makes it kExitRefused.
int StatusOf(const RunResult &result) {
    if (result.outcomes.size() == 1) return ExitStatusOf(result.outcomes[0].verdict);
    for (const Outcome &o : result.outcomes) {
        if (!o.ok()) return kExitRefused;
    }
    return kExitOk;
}

// Ids of 0 are skipped: 12, 0, 13 gives "12, 13". If all are 0 the text is empty and the caller
// prints no note.
std::string IdsText(const std::vector<std::int64_t> &ids) {
    std::string text;
    for (std::int64_t id : ids) {
        if (id) text += (text.empty() ? "" : ", ") + std::to_string(id);
    }
    return text;
}

// Opens the run's record, unless --no-record (refused for a job with per-unit
// fields, whose values come from the record). false: say why, program nothing.
bool OpenRecord(const JobPlan &plan, const Invocation &inv, std::unique_ptr<records::Store> *store) {
    if (inv.no_record && !plan.job.fields.empty()) {
        throw UsageProblem("the job has per-unit fields: their values are issued from the record, so --no-record "
                           "cannot run it");
    }
    // Success with the store left null: the recorder and the unit data are then built on a null
    // pointer, and the note after each cycle is left out.
    if (inv.no_record) return true;
    try {
        *store = records::Store::Open(plan.records);
        return true;
    } catch (const records::StoreError &e) {
        std::cerr << "vardex run: nothing was programmed: the record cannot be written: " << e.what() << "\n";
        return false;
    }
}

// After a cycle: whether the values or the record gave out, which stops the
// run before the next board (said on stderr).
bool StoppedAfterCycle(UnitDataRun &unit_data, UnitRecorder &recorder) {
    if (auto stopped = unit_data.stop()) {
        std::cerr << "vardex run: stopped: " << *stopped
                  << "\n  no board was programmed without its values; nothing was issued twice\n";
        return true;
    }
    if (auto failure = recorder.failure()) {
        std::cerr << "vardex run: stopped: the record cannot be written: " << *failure
                  << "\n  sites whose row was not written were not programmed; rows left \"started\" show as "
                     "interrupted in the reports\n";
        return true;
    }
    return false;
}

int RunPlanned(JobPlan &plan, const Invocation &inv) {
    const Invocation &write = plan.write;
    // A bad --unit-tag throws here, before the store is opened or a board is touched.
    std::map<std::size_t, std::string> tags = UnitTagsOf(inv.unit_tags, write.targets);
    std::unique_ptr<records::Store> store;
    if (!OpenRecord(plan, inv, &store)) return kExitRefused;
    VardexSetTraceHandler(inv.trace ? nullptr : DiscardTrace, nullptr);
    Printer printer(std::cout, inv.json);
    std::istringstream no_answers;
    // There is no input to answer from, and questions go to stderr, which keeps stdout for the
    // printer's output.
    Confirmer confirmer(Confirmer::Mode::kRefuse, no_answers, std::cerr);
    // Declared after the confirmer it points at, so it is destroyed first.
    NotifyHandlerScope questions(&confirmer);
    WorkDir work;
    if (!work.ok()) throw UsageProblem("cannot create a temporary directory");
    // The plan now points at a local, so plan.run must not be used after this function returns.
    plan.run.work = &work;

    UnitRecorder recorder(store.get(), IdentityOf(plan, inv), write.targets, tags);
    UnitDataRun unit_data(plan.job.fields, store.get(), tools::HostName());
    // Settle receives the recorder's own transaction, so its changes to the values belong to the
    // same transaction as the recorder's work on that unit.
    if (unit_data.active()) {
        recorder.SetSettler([&unit_data](records::SqlConnection::Transaction &t, std::int64_t unit,
                                         const Outcome &outcome) { unit_data.Settle(t, unit, outcome); });
    }
    // Handles one site. Its row is begun first because a site without one must not be programmed,
    // and because Prepare needs the unit id from the recorder.
    TargetJob job = [&plan, &recorder, &unit_data](TargetContext &context) {
        if (!recorder.Begin(context.index)) return NotRecorded(context, recorder.failure().value_or("?"));
        // Only the progress callback is replaced, by one the recorder makes around the original,
        // so the change goes into a copy of the context.
        TargetContext timed = context;
        timed.progress = recorder.Clock(context.index, context.progress);
        if (!unit_data.active()) return RunWriteJob(timed, plan.run);
        // plan.run serves all the sites, so a unit with values of its own gets a separate
        // FlashRun.
        FlashRun unit_run;
        if (auto refused = unit_data.Prepare(timed, recorder.UnitIds()[context.index], plan.run, &unit_run)) {
            return *refused;
        }
        return RunWriteJob(timed, unit_run);
    };
    int status = kExitOk;
    for (unsigned cycle = 0; cycle < inv.cycles; ++cycle) {
        if (inv.cycles > 1) printer.Note("cycle " + std::to_string(cycle + 1) + " of " + std::to_string(inv.cycles));
        recorder.StartCycle(static_cast<int>(cycle));
        std::unique_ptr<RunDisplay> display = MakeRunDisplay(printer, write.targets, DisplayModeOf(inv.progress));
        RunResult result = RunOnTargets(write.targets, "write", {write.timeout_seconds, write.window}, *display, job,
                                        [&recorder](Outcome &o) { recorder.Finish(o); });
        // Keeps the first status that is not ok; a later good cycle cannot hide an earlier
        // failure.
        if (status == kExitOk) status = StatusOf(result);
        if (store && !recorder.failure()) {
            std::string ids = IdsText(recorder.UnitIds());
            if (!ids.empty()) printer.Note("recorded as unit " + ids + " in " + store->Description());
        }
        if (result.abandoned) {  // a worker may still be inside the library
            // Returning would destroy the recorder, the store and the other locals while a worker
            // may still use them, so the process is ended here, after the temporary directory has
            // been removed.
            work.Remove();
            EndProcess(status);
        }
        if (StoppedAfterCycle(unit_data, recorder)) return kExitRefused;
    }
    return status;
}

}  // namespace

// Maps site indexes, counted from 0, to tags. A site can be named by its address or by its number
// counted from 1.
std::map<std::size_t, std::string> UnitTagsOf(const std::vector<std::string> &given,
                                              const std::vector<std::string> &sites) {
    std::map<std::size_t, std::string> tags;
    for (const std::string &item : given) {
        // Splits at the first '=', so a tag may contain more of them: "2=A=7" gives the second
        // site, index 1, the tag "A=7". An empty site or an empty tag is refused.
        std::size_t equals = item.find('=');
        if (equals == std::string::npos || equals == 0 || equals + 1 == item.size()) {
            throw UsageProblem("--unit-tag " + item + ": write SITE=TAG, SITE an address or a site number from 1");
        }
        std::string site = item.substr(0, equals);
        // One past the last index stands for "not found" until a site matches.
        std::size_t index = sites.size();
        for (std::size_t i = 0; i < sites.size(); ++i) {
            // Numbers are compared as text, so "02" does not name site 2.
            if (sites[i] == site || std::to_string(i + 1) == site) index = i;
        }
        if (index == sites.size()) throw UsageProblem("--unit-tag " + item + ": the run has no site " + site);
        // emplace does not replace an existing entry, which also catches one site named in two
        // ways, such as "1=A" together with the first site's address and "=B".
        if (!tags.emplace(index, item.substr(equals + 1)).second) {
            throw UsageProblem("--unit-tag: site " + site + " is tagged twice");
        }
    }
    return tags;
}

// The catch covers the run as well as the planning, so a UsageProblem from RunPlanned, such as one
// for a bad tag, is reported here too.
int RunJob(const Invocation &inv) {
    try {
        std::unique_ptr<JobPlan> plan = PlanJob(inv);
        return RunPlanned(*plan, inv);
    } catch (const std::runtime_error &problem) {  // JobFileError, UsageProblem
        ReportUsageError(inv.command, problem.what(), inv.json);
        return kExitUsage;
    }
}

}  // namespace vardex::cli::production
