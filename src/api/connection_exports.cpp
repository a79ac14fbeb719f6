#include <new>

#include "api/guard.h"
#include "api/prog_client.h"
#include "vardex.h"

extern "C" int OpenDevice(CProgClient **handle, const char *ip) {
    if (!handle) return -1;
    *handle = nullptr;
    try {
        *handle = new CProgClient;
        return (*handle)->OpenDevice(ip);
    } catch (...) {
        // Nothing may reach the host as an exception; a handle that was
        // allocated stays set for CloseDevice.
        return -1;
    }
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
    delete *handle;
    *handle = nullptr;
}
