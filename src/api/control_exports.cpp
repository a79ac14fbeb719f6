// Exports for device control, flash range, configuration and GPIO state. Each
// guards against the null handle and forwards to the connection object.
#include <map>
#include <string>

#include "api/guard.h"
#include "api/no_throw.h"
#include "api/prog_client.h"
#include "runtime/platform/platform.h"
#include "vardex.h"

namespace {

// Pins of the reset sequence.
constexpr int kResetPinA = 25;
constexpr int kResetPinB = 24;
constexpr int kResetPinC = 5;

}  // namespace

extern "C" {

int Cmd_GPIO(CProgClient *handle, int pin, int unused, int *state, char **message) {
    if (handle == nullptr) return RejectNullHandle(ExportId::Cmd_GPIO);
    return NoThrow(handle, message, [&] { return handle->Cmd_GPIO(pin, unused, state, message); });
}

// Pins 25, 24 and 5 low (pin 5 gets what pin 25's step left in its state), the
// pause, then 24 and 5 high. Every step logs its own line.
int Cmd_Reset(CProgClient *handle, int delay_ms, char **message) {
    if (handle == nullptr) return RejectNullHandle(ExportId::Cmd_Reset);
    int p = 0;
    int q = 0;
    int result = handle->Cmd_GPIO(kResetPinA, 0, &p, message);
    if (result == 0) result = handle->Cmd_GPIO(kResetPinB, 0, &q, message);
    if (result == 0) result = handle->Cmd_GPIO(kResetPinC, 0, &p, message);
    if (result != 0) return result;
    vardex::platform::SleepMs(delay_ms > 0 ? static_cast<unsigned>(delay_ms) : 0u);
    q = 1;
    p = 1;
    result = handle->Cmd_GPIO(kResetPinB, 0, &q, message);
    if (result == 0) result = handle->Cmd_GPIO(kResetPinC, 0, &p, message);
    return result;
}

int Cmd_ProgCtrlEn(CProgClient *handle, unsigned int mask, float value, char **message) {
    if (handle == nullptr) return RejectNullHandle(ExportId::Cmd_ProgCtrlEn);
    return NoThrow(handle, message, [&] { return handle->Cmd_ProgCtrlEn(mask, value, message); });
}

int Cmd_ReadStatus(CProgClient *handle, unsigned char *regs, int count, char **message) {
    if (handle == nullptr) return RejectNullHandle(ExportId::Cmd_ReadStatus);
    return NoThrow(handle, message, [&] { return handle->Cmd_ReadStatus(regs, count, message); });
}

int Cmd_WriteStatus(CProgClient *handle, unsigned char *regs, int count, char **message) {
    if (handle == nullptr) return RejectNullHandle(ExportId::Cmd_WriteStatus);
    return NoThrow(handle, message, [&] { return handle->Cmd_WriteStatus(regs, count, message); });
}

int FlashErase(CProgClient *handle, char **message) {
    if (handle == nullptr) return RejectNullHandle(ExportId::FlashErase);
    return NoThrow(handle, message, [&] { return handle->EraseAll(message); });
}

int FlashErase2(CProgClient *handle, int start, int length, int unused, char **message) {
    if (handle == nullptr) return RejectNullHandle(ExportId::FlashErase2);
    return NoThrow(handle, message, [&] { return handle->FlashErase(start, length, unused, message); });
}

int Cmd_Verify(CProgClient *handle, const char *path, char **message) {
    if (handle == nullptr) return RejectNullHandle(ExportId::Cmd_Verify);
    return NoThrow(handle, message, [&] { return handle->Cmd_Verify(path, message); });
}

int SendConfigJson(CProgClient *handle, char *json, char **message) {
    if (handle == nullptr) return RejectNullHandle(ExportId::SendConfigJson);
    return NoThrow(handle, message, [&] { return handle->SendConfigJson(json, message); });
}

int Cmd_GPIOState(CProgClient *handle, std::map<std::string, int> &states, int unused,
                  char **message) {
    if (handle == nullptr) return RejectNullHandle(ExportId::Cmd_GPIOState);
    return NoThrow(handle, message, [&] { return handle->Cmd_GPIOState(states, unused, message); });
}

}  // extern "C"
