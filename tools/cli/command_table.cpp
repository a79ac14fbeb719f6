/*
 * Ties each command name to the function that runs it and to what the command allows. An entry has
 * either a job, which needs a target context, or a local function, and the other pointer is null.
 * Adapters give the device commands the same signature as the flash jobs, so one column holds
 * both.
 */
#include "command_table.h"

#include "demo.h"
#include "device_commands.h"
#include "flash_jobs.h"
#include "version.h"

namespace vardex::cli {

namespace {

// The device commands take the invocation alone.
template <Outcome (*Run)(TargetContext &, const Invocation &)>
Outcome OnInvocation(TargetContext &context, const FlashRun &run) {
    // Reads inv unconditionally, so the run must carry an invocation.
    return Run(context, *run.inv);
}

// RunGpioState takes no invocation, so it does not fit the template above.
Outcome GpioState(TargetContext &context, const FlashRun &) { return RunGpioState(context); }

// Two-word names match only when the words are joined by a single space.
const CommandEntry kCommands[] = {
    // name            job                              local        many   image
    {"write",          RunWriteJob,                     nullptr,     true,  true},
    {"read",           RunRead,                         nullptr,     true,  false},
    {"erase",          RunErase,                        nullptr,     true,  false},
    {"verify",         RunVerify,                       nullptr,     true,  true},
    {"send",           OnInvocation<RunSend>,           nullptr,     false, false},
    {"config",         OnInvocation<RunConfig>,         nullptr,     false, false},
    {"gpio",           OnInvocation<RunGpio>,           nullptr,     false, false},
    {"gpio-state",     GpioState,                       nullptr,     false, false},
    {"reset",          OnInvocation<RunReset>,          nullptr,     false, false},
    {"status read",    OnInvocation<RunStatusRead>,     nullptr,     false, false},
    {"status write",   OnInvocation<RunStatusWrite>,    nullptr,     false, false},
    {"power",          OnInvocation<RunPower>,          nullptr,     false, false},
    {"version",        nullptr,                         ShowVersion, false, false},
    {"demo",           nullptr,                         RunDemo,     false, false},
};

}  // namespace

// Matching is exact, including case. The result points into the static table, so callers do not
// free it; an unknown name gives null.
const CommandEntry *FindCommand(const std::string &name) {
    for (const CommandEntry &entry : kCommands) {
        if (name == entry.name) return &entry;
    }
    return nullptr;
}

bool RunsOnManyTargets(const std::string &command) {
    const CommandEntry *entry = FindCommand(command);
    // An unknown command counts as single-target.
    return entry && entry->many_targets;
}

}  // namespace vardex::cli
