// The single-programmer commands: GPIO, reset, status registers, control
// outputs, configuration and files. Each is one library call.
#pragma once

#include "cli/planning/invocation.h"
#include "cli/runs/outcome.h"
#include "cli/runs/target_run.h"

namespace vardex::cli {

Outcome RunGpio(TargetContext &context, const Invocation &inv);
Outcome RunGpioState(TargetContext &context);
Outcome RunReset(TargetContext &context, const Invocation &inv);
Outcome RunStatusRead(TargetContext &context, const Invocation &inv);
Outcome RunStatusWrite(TargetContext &context, const Invocation &inv);
Outcome RunPower(TargetContext &context, const Invocation &inv);
Outcome RunConfig(TargetContext &context, const Invocation &inv);
Outcome RunSend(TargetContext &context, const Invocation &inv);

}  // namespace vardex::cli
