// The library's safe write and image check (VardexWriteImage,
// VardexVerifyImage) called over an image piece by piece, with the library's
// phases on the programmer's bar.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/planning/flash_range.h"
#include "cli/planning/image_source.h"
#include "cli/runs/target_run.h"
#include "vardex.h"

namespace vardex::cli {

using ImageCall = int (*)(CProgClient *, unsigned int, const void *, unsigned int, const VardexWriteOptions *,
                          VardexWriteResult *, char **);

// Image bytes in one library call, which holds them and the read-back twice
// more: the tool's memory stays flat whatever the image's size, for one more
// read command per MiB. Pieces are cut at multiples of it.
constexpr std::uint64_t kPieceLimit = 1u << 20;

// What the calls did, summed over the pieces.
struct ImageCallTotals {
    VardexWriteResult sum{};       // counts summed; the difference and step fields of the last call
    std::vector<Range> runs;       // programmed, in address order
    std::string messages;          // the library's text of each call, joined
    std::string last_message;      // the last call's text (the failing one's after a failure)
    std::string host_error;        // the image could not be read: nothing more was called
};

// Calls `call` for each piece of `image`: its ranges cut at 1 MiB
// boundaries, so no two calls share a sector but at a range's ends. Stops at
// the first nonzero result and returns it (0 when all pieces went well, -1
// with totals->host_error when the image could not be read). `phase_prefix`
// starts each bar label ("write").
int CallOverImage(TargetContext &context, const ImageSource &image, ImageCall call, VardexWriteOptions options,
                  const std::string &phase_prefix, ImageCallTotals *totals);

// What bytes saved by an interrupted write wait in the tool's state directory
// for this programmer, and how to finish; empty when none (or no directory).
std::string PendingRestoreNote(TargetContext &context);

}  // namespace vardex::cli
