// The single-frame commands: one request frame, one reply, the reply text and
// a log line each. Unless a command says otherwise the result is the reply's
// status word, 65535 when the exchange failed, and -1 when the call was
// refused before anything was sent (the message says why).
#pragma once

#include <map>
#include <string>

#include "session/session.h"

namespace vardex::commands {

using session::Session;

// ---- device control ----
// Drives `pin` to *state (low 8 bits each); *state receives the status word.
// 0, or -1 when state is null.
int DriveGpioPin(Session &session, int pin, int *state, char **message);
// Switches the control outputs in `mask` to `value` volts.
int SwitchControlOutputs(Session &session, unsigned int mask, float value, char **message);
// Reads `count` status register bytes into regs (which holds max(count, 2));
// a successful read leaves the message empty.
int ReadStatusRegisters(Session &session, unsigned char *regs, int count, char **message);
// Writes regs[0] and regs[1]; `count` tells the programmer how many apply.
int WriteStatusRegisters(Session &session, unsigned char *regs, int count, char **message);

// ---- flash ----
int EraseChip(Session &session, char **message);
int EraseRange(Session &session, int start, int length, char **message);
// Programs the whole flash from the image uploaded before.
int ProgramWholeImage(Session &session, char **message);
int ProgramRange(Session &session, int start, int length, char **message);
// The programmer reads the flash into its file named like `path`.
int ReadFlashToRemoteFile(Session &session, const char *path, char **message);
int ReadRangeToRemoteFile(Session &session, const char *path, int start, int length, char **message);
// Compares the flash with the programmer's file named like `path`.
int VerifyAgainstRemoteFile(Session &session, const char *path, char **message);
// Compares the `windows` sample windows of "verify.layout" with the
// programmer's file `name` (already a remote name).
int VerifySampleWindows(Session &session, const std::string &name, int start, int length, int windows, char **message);

// ---- files ----
// Creates the programmer's file named like `path` for `length` bytes at `start`.
int CreateRemoteFile(Session &session, const char *path, int start, int length, char **message);

// ---- configuration and GPIO state ----
// Sends the JSON text unchanged. 0 whatever the programmer answers; -1 for no
// text or one longer than 4084 bytes (nothing sent).
int SendConfiguration(Session &session, char *text, char **message);
// The same frame and message; the programmer's status word (0 stored), 65535
// when the exchange failed, -1 as above.
int SendConfigurationForStatus(Session &session, const char *text, char **message);
// Adds or updates one entry per member of the programmer's JSON answer. Always 0.
int ReadGpioStates(Session &session, std::map<std::string, int> &states, char **message);
// All or nothing: *states becomes the answer's members. 0; -1 when the answer
// is not a JSON object of integers (*states untouched, the message says so);
// 65535 when the exchange failed.
int ReadGpioStateObject(Session &session, std::map<std::string, int> *states, char **message);

// ---- sequences ----
// Pins 25, 24, 5 low, a pause of `delay_ms`, pins 24, 5 high.
int ResetTarget(Session &session, int delay_ms, char **message);

}  // namespace vardex::commands
