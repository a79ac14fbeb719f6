// The request to stop vardex-sim: SIGINT or SIGTERM on POSIX, Ctrl-C, Ctrl-Break
// or a closed console on Windows.
#pragma once

namespace vardex::sim {

// Call before any other thread starts (POSIX threads inherit the blocked signals).
void BlockStopSignals();
// Returns when the stop was asked for.
void WaitForStopSignal();

}  // namespace vardex::sim
