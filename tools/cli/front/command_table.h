// Every command of the tool in one table: its name as typed, what it runs on
// each programmer (or on this host alone), whether it runs on many
// programmers at once and whether it takes an image.
#pragma once

#include <optional>
#include <string>

#include "cli/planning/invocation.h"
#include "cli/runs/outcome.h"
#include "cli/runs/target_run.h"
#include "demo.h"

namespace vardex::cli {

struct FlashRun;
class Confirmer;

struct CommandEntry {
    const char *name;                                   // "write", "status read" ...
    Outcome (*job)(TargetContext &, const FlashRun &);  // null: runs on this host only
    int (*local)(const Invocation &, Executor);         // the host-only commands (version, demo)
    bool many_targets;
    bool needs_image;  // its IMAGE is checked before connecting and named in the report
    // Checks before connecting; the advice of a "cancelled" result when a
    // question was answered no. Null: nothing to check.
    std::optional<std::string> (*prepare)(const Invocation &, Confirmer &, FlashRun &);
};

// The entry for `name`, or null.
const CommandEntry *FindCommand(const std::string &name);

}  // namespace vardex::cli
