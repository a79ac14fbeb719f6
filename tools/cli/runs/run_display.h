// How a run shows its programmers while they work and when they finish:
// one programmer: a progress bar, then its result line; several: a live line
// per programmer on a terminal (or each result line as it comes), then a
// summary table.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "cli/planning/invocation.h"
#include "outcome.h"
#include "progress.h"

namespace vardex::cli {

class Printer;

class RunDisplay {
public:
    virtual ~RunDisplay() = default;
    // The progress receiver of target `index`, or null.
    virtual ProgressSink *Sink(std::size_t index) = 0;
    // A target finished (called on its thread, or on the main thread for a
    // target that timed out).
    virtual void Finished(std::size_t index, const Outcome &outcome) = 0;
    // Every target finished or was abandoned; main thread, once.
    virtual void Done(const std::vector<Outcome> &outcomes) = 0;
};

// How progress is shown: bars (a live block for several programmers), lines
// for logs, or not at all.
enum class DisplayMode { kBar, kPlain, kNone };

// --progress: auto is bars on a terminal and nothing otherwise.
DisplayMode DisplayModeOf(ProgressMode mode);

std::unique_ptr<RunDisplay> MakeRunDisplay(Printer &printer, const std::vector<std::string> &targets,
                                           DisplayMode mode);

}  // namespace vardex::cli
