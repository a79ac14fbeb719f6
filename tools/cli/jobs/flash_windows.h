// Reading the flash in windows that fit one transfer (the library moves at
// most VARDEX_MAX_CHUNKS chunks of 1 KiB at a time), with one progress bar for the
// whole range. Each window lands in a file of the run's private directory
// and is handed on in blocks, so memory stays flat whatever the size.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "cli/planning/flash_range.h"
#include "cli/planning/write_plan.h"
#include "cli/runs/outcome.h"
#include "cli/runs/progress.h"
#include "cli/runs/target_run.h"

namespace vardex::cli {

struct FlashRun;

// The largest whole number of 4 KiB sectors that one transfer holds.
constexpr std::uint64_t kTransferWindow = kLargestTransfer / kSectorSize * kSectorSize;
// What the consumers see at a time (sector aligned when the range is).
constexpr std::size_t kBlockSize = 64 * 1024;

// Shows one programmer's transfers of a phase as one bar over `total`
// bytes: the library's progress of each window is moved by the window's
// base.
class PhaseProgress : public ProgressSink {
public:
    PhaseProgress(TargetContext &context, const std::string &phase, std::uint64_t total);
    ~PhaseProgress() override;
    // The phase's bytes before the range now being read.
    void SetOrigin(std::uint64_t origin) { origin_ = origin; }
    // The range's bytes before the window now being read.
    void SetBase(std::uint64_t base) { base_ = base; }
    void Stage(const std::string &label, unsigned long long expected) override;
    void Transfer(unsigned long long done, unsigned long long total) override;

private:
    TargetContext &context_;
    std::uint64_t total_, origin_ = 0, base_ = 0;
};

using BlockConsumer =
    std::function<bool(std::uint64_t address, const std::uint8_t *data, std::size_t length, std::string *error)>;

// Reads `range` (any length) window by window and gives `consume` every
// byte in address order. `window` is at most kTransferWindow. nullopt on
// success; otherwise the failed outcome for `command`.
std::optional<Outcome> ReadFlashRange(TargetContext &context, const FlashRun &run, const std::string &command,
                                      Range range, std::uint64_t window, PhaseProgress &progress,
                                      const BlockConsumer &consume);

// The flash size, found by asking for one byte at sector addresses (the
// programmer refuses a range outside its flash). nullopt: *failure says why.
std::optional<std::uint64_t> ProbeFlashSize(TargetContext &context, const FlashRun &run, Outcome *failure);

// Asks for the last byte a write will touch (`last_address`) before anything
// is erased or programmed: a programmer that refuses it has a smaller flash,
// and the write is refused whole instead of failing after its first part.
// nullopt when the byte can be read; otherwise the outcome for `command`.
std::optional<Outcome> RefuseBeyondFlash(TargetContext &context, const FlashRun &run, std::uint64_t last_address,
                                         const std::string &command);

}  // namespace vardex::cli
