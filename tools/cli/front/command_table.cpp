/*
 * Maps a command's typed name to the functions that carry it out. Execute looks the name up with
 * FindCommand: a row with a local function runs at once on this host, while a row with a job goes
 * through its prepare step, if it has one, and then to the targets. The small adapters ahead of
 * the table give functions of differing signatures the one pointer type that its column needs. The
 * table is constant, so lookups share no changing state.
 */
#include "command_table.h"

#include "cli/jobs/device_commands.h"
#include "cli/jobs/flash_jobs.h"
#include "cli/jobs/flash_prepare.h"
#include "log_command.h"
#include "cli/production/job_check.h"
#include "cli/production/production_run.h"
#include "cli/production/records_report.h"
#include "cli/production/unit_data/value_reports.h"
#include "demo.h"
#include "version.h"

namespace vardex::cli {

namespace {

// The device commands take the invocation alone.
template <Outcome (*Run)(TargetContext &, const Invocation &)>
Outcome OnInvocation(TargetContext &context, const FlashRun &run) {
    // `run.inv` must be set before the job starts; RunPreparedCommand does so right after creating
    // the FlashRun.
    return Run(context, *run.inv);
}

Outcome GpioState(TargetContext &context, const FlashRun &) { return RunGpioState(context); }

int Version(const Invocation &inv, Executor) { return ShowVersion(inv); }

// The production commands and the log run on their own: they need no executor.
template <int (*Run)(const Invocation &)>
int OnItsOwn(const Invocation &inv, Executor) {
    // The function is a template argument, so each instance is a plain function that fits the
    // `local` pointer, with no captured state.
    return Run(inv);
}

// Each row sets exactly one of job and local: a row with neither would be refused as an unknown
// command, and with both the job would not be reached through Execute. Rows are positional, so
// their values must keep the field order of CommandEntry.
const CommandEntry kCommands[] = {
    // name            job                              local        many   image  prepare
    {"write",          RunWriteJob,                     nullptr,     true,  true,  PrepareWrite},
    {"read",           RunRead,                         nullptr,     true,  false, PrepareRead},
    {"erase",          RunErase,                        nullptr,     true,  false, PrepareErase},
    {"verify",         RunVerify,                       nullptr,     true,  true,  PrepareVerify},
    {"send",           OnInvocation<RunSend>,           nullptr,     false, false, PrepareSend},
    {"config",         OnInvocation<RunConfig>,         nullptr,     false, false, nullptr},
    {"gpio",           OnInvocation<RunGpio>,           nullptr,     false, false, nullptr},
    {"gpio-state",     GpioState,                       nullptr,     false, false, nullptr},
    {"reset",          OnInvocation<RunReset>,          nullptr,     false, false, nullptr},
    {"status read",    OnInvocation<RunStatusRead>,     nullptr,     false, false, nullptr},
    {"status write",   OnInvocation<RunStatusWrite>,    nullptr,     false, false, nullptr},
    {"power",          OnInvocation<RunPower>,          nullptr,     false, false, nullptr},
    {"version",        nullptr,                         Version,     false, false, nullptr},
    {"log",            nullptr,                         OnItsOwn<ShowLog>,                 false, false, nullptr},
    {"demo",           nullptr,                         RunDemo,     false, false, nullptr},
    {"run",            nullptr,                         OnItsOwn<production::RunJob>,      false, false, nullptr},
    {"job check",      nullptr,                         OnItsOwn<production::CheckJob>,    false, false, nullptr},
    {"records yield",  nullptr,                         OnItsOwn<production::ShowYield>,   false, false, nullptr},
    {"records list",   nullptr,                         OnItsOwn<production::ListUnits>,   false, false, nullptr},
    {"records show",   nullptr,                         OnItsOwn<production::ShowUnit>,    false, false, nullptr},
    {"records export", nullptr,                         OnItsOwn<production::ExportUnits>, false, false, nullptr},
    {"records audit",  nullptr,                         OnItsOwn<production::AuditValues>, false, false, nullptr},
    {"serial resolve", nullptr,                         OnItsOwn<production::ResolveSerial>, false, false, nullptr},
};

}  // namespace

// Compares the whole name, case and inner space included: "status read" matches, "status" alone
// gives null. The pointer leads into the static table, so it stays valid and is not the caller's
// to free.
const CommandEntry *FindCommand(const std::string &name) {
    for (const CommandEntry &entry : kCommands) {
        if (name == entry.name) return &entry;
    }
    return nullptr;
}

// An unknown name counts as false, so callers need not look it up first.
bool RunsOnManyTargets(const std::string &command) {
    const CommandEntry *entry = FindCommand(command);
    return entry && entry->many_targets;
}

}  // namespace vardex::cli
