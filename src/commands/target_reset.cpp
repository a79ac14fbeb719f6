// The target reset: a fixed GPIO sequence with a pause.
#include "commands/commands.h"
#include "runtime/platform/platform.h"

namespace vardex::commands {

namespace {

// Pins of the reset sequence.
constexpr int kResetPinA = 25;
constexpr int kResetPinB = 24;
constexpr int kResetPinC = 5;

}  // namespace

// Pins 25, 24 and 5 low (pin 5 gets what pin 25's step left in its state), the
// pause, then 24 and 5 high. Every step logs its own line.
int ResetTarget(Session &session, int delay_ms, char **message) {
    int p = 0;
    int q = 0;
    int result = DriveGpioPin(session, kResetPinA, &p, message);
    if (result == 0) result = DriveGpioPin(session, kResetPinB, &q, message);
    if (result == 0) result = DriveGpioPin(session, kResetPinC, &p, message);
    if (result != 0) return result;
    platform::SleepMs(delay_ms > 0 ? static_cast<unsigned>(delay_ms) : 0u);
    q = 1;
    p = 1;
    result = DriveGpioPin(session, kResetPinB, &q, message);
    if (result == 0) result = DriveGpioPin(session, kResetPinC, &p, message);
    return result;
}

}  // namespace vardex::commands
