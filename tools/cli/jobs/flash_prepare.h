// What each command checks before connecting (a usage error throws
// UsageProblem) and the questions it asks. A question answered no gives the
// advice of the "cancelled" result.
#pragma once

#include <optional>
#include <string>

#include "cli/planning/invocation.h"
#include "cli/runs/confirm.h"
#include "flash_jobs.h"

namespace vardex::cli {

using Prepare = std::optional<std::string> (*)(const Invocation &, Confirmer &, FlashRun &);

std::optional<std::string> PrepareWrite(const Invocation &inv, Confirmer &confirmer, FlashRun &run);
std::optional<std::string> PrepareVerify(const Invocation &inv, Confirmer &confirmer, FlashRun &run);
std::optional<std::string> PrepareRead(const Invocation &inv, Confirmer &confirmer, FlashRun &run);
std::optional<std::string> PrepareErase(const Invocation &inv, Confirmer &confirmer, FlashRun &run);
std::optional<std::string> PrepareSend(const Invocation &inv, Confirmer &confirmer, FlashRun &run);

}  // namespace vardex::cli
