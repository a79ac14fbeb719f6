// The request to stop a tool: SIGINT or SIGTERM on POSIX; on Windows Ctrl-C
// (as SIGINT), and Ctrl-Break or a closed console (as SIGTERM). What a stop
// means is the tool's: the simulator stops serving, vardex removes its files
// and ends.
#pragma once

namespace vardex::tools {

// Call before any other thread starts (POSIX threads inherit the blocked
// signals, so that only WaitForStopSignal takes them and no blocking call of
// another thread is interrupted). false when they could not be blocked.
bool BlockStopSignals();
// Returns when a stop was asked for, with its signal: SIGINT or SIGTERM.
int WaitForStopSignal();

}  // namespace vardex::tools
