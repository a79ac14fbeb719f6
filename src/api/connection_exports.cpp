/*
 * Creates, configures and destroys the client object behind the handle the host holds. Both open
 * calls share one path and differ only in the connect timeout they pass. Whatever handle that path
 * stores must go back through the close call, even when opening failed.
 */
#include <new>

#include "api/guard.h"
#include "api/prog_client.h"
#include "vardex.h"

namespace {

int OpenWithin(CProgClient **handle, const char *ip, unsigned int connect_timeout_ms) {
    if (!handle) return -1;
    *handle = nullptr;
    try {
        *handle = new CProgClient;
        return (*handle)->OpenDevice(ip, connect_timeout_ms);
    } catch (...) {
        // Nothing may reach the host as an exception; a handle that was
        // allocated stays set for CloseDevice.
        return -1;
    }
}

}  // namespace

extern "C" int OpenDevice(CProgClient **handle, const char *ip) { return OpenWithin(handle, ip, 0); }

extern "C" int VardexOpenDeviceTimeout(CProgClient **handle, const char *ip, unsigned int milliseconds) {
    return OpenWithin(handle, ip, milliseconds);
}

extern "C" void VardexSetExchangeTimeout(CProgClient *handle, unsigned int milliseconds) {
    if (handle != nullptr) handle->session().SetExchangeTimeoutMs(milliseconds);
}

extern "C" void CloseDevice(CProgClient **handle) {
    if (!handle || !*handle) {
        RejectNullHandle(ExportId::CloseDevice);
        return;
    }
    (*handle)->session().Close();
    // The session closes first because it is reached through the client; nulling afterwards sends
    // a repeated close into the rejecting branch.
    delete *handle;
    *handle = nullptr;
}
