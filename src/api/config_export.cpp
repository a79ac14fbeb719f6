// VardexSendConfig: SendConfigJson with the programmer's status word, so that a
// host can tell a stored configuration from a refused one.
#include "api/no_throw.h"
#include "api/prog_client.h"
#include "commands/commands.h"
#include "session/results.h"
#include "vardex.h"

extern "C" int VardexSendConfig(CProgClient *handle, const char *json, char **message) {
    if (handle == nullptr) return vardex::kRefused;
    return NoThrow(handle, message,
                   [&] { return vardex::commands::SendConfigurationForStatus(handle->session(), json, message); });
}
