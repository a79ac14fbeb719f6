// Exports for device control, flash commands, configuration and GPIO state.
// Each is the null-handle guard, NoThrow and one command.
#include <map>
#include <string>

#include "api/guard.h"
#include "api/no_throw.h"
#include "api/prog_client.h"
#include "commands/commands.h"
#include "vardex.h"

namespace commands = vardex::commands;

extern "C" {

int Cmd_GPIO(CProgClient *handle, int pin, int unused, int *state, char **message) {
    // This test has to come first, since the lambda below reaches the session through handle. The
    // ExportId names the rejected call, so a new export needs its own.
    if (handle == nullptr) return RejectNullHandle(ExportId::Cmd_GPIO);
    // The lambda captures by reference, so it is valid only until this function returns and must
    // not be stored or run later.
    return NoThrow(handle, message, [&] { return commands::DriveGpioPin(handle->session(), pin, state, message); });
}

int Cmd_Reset(CProgClient *handle, int delay_ms, char **message) {
    if (handle == nullptr) return RejectNullHandle(ExportId::Cmd_Reset);
    return NoThrow(handle, message, [&] { return commands::ResetTarget(handle->session(), delay_ms, message); });
}

int Cmd_ProgCtrlEn(CProgClient *handle, unsigned int mask, float value, char **message) {
    if (handle == nullptr) return RejectNullHandle(ExportId::Cmd_ProgCtrlEn);
    // Both NoThrow and the command receive the same message pointer, so either one can report
    // through it.
    return NoThrow(handle, message,
                   [&] { return commands::SwitchControlOutputs(handle->session(), mask, value, message); });
}

// The caller owns regs; pointer and count go on unchecked, so count must not exceed the buffer's
// real size.
int Cmd_ReadStatus(CProgClient *handle, unsigned char *regs, int count, char **message) {
    if (handle == nullptr) return RejectNullHandle(ExportId::Cmd_ReadStatus);
    return NoThrow(handle, message,
                   [&] { return commands::ReadStatusRegisters(handle->session(), regs, count, message); });
}

int Cmd_WriteStatus(CProgClient *handle, unsigned char *regs, int count, char **message) {
    if (handle == nullptr) return RejectNullHandle(ExportId::Cmd_WriteStatus);
    return NoThrow(handle, message,
                   [&] { return commands::WriteStatusRegisters(handle->session(), regs, count, message); });
}

int FlashErase(CProgClient *handle, char **message) {
    if (handle == nullptr) return RejectNullHandle(ExportId::FlashErase);
    return NoThrow(handle, message, [&] { return commands::EraseChip(handle->session(), message); });
}

int FlashErase2(CProgClient *handle, int start, int length, int unused, char **message) {
    if (handle == nullptr) return RejectNullHandle(ExportId::FlashErase2);
    // Start and length are signed and passed on as given, so a negative or zero value reaches
    // EraseRange unchanged.
    return NoThrow(handle, message, [&] { return commands::EraseRange(handle->session(), start, length, message); });
}

int Cmd_Verify(CProgClient *handle, const char *path, char **message) {
    if (handle == nullptr) return RejectNullHandle(ExportId::Cmd_Verify);
    return NoThrow(handle, message,
                   [&] { return commands::VerifyAgainstRemoteFile(handle->session(), path, message); });
}

int SendConfigJson(CProgClient *handle, char *json, char **message) {
    if (handle == nullptr) return RejectNullHandle(ExportId::SendConfigJson);
    // Returns the result of SendConfiguration, whereas VardexSendConfig runs
    // SendConfigurationForStatus and answers a null handle with kRefused.
    return NoThrow(handle, message, [&] { return commands::SendConfiguration(handle->session(), json, message); });
}

// The map is a C++ reference despite the C linkage, so the caller must be C++ built with a
// compatible standard library, and there is no null case to test.
int Cmd_GPIOState(CProgClient *handle, std::map<std::string, int> &states, int unused, char **message) {
    if (handle == nullptr) return RejectNullHandle(ExportId::Cmd_GPIOState);
    return NoThrow(handle, message, [&] { return commands::ReadGpioStates(handle->session(), states, message); });
}

}  // extern "C"
