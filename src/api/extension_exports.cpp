// Our own exports: how a host without a desktop receives notifications and trace.
#include "runtime/platform/platform.h"
#include "vardex.h"

extern "C" void VardexSetNotifyHandler(VardexNotifyFn fn, void *user) {
    vardex::platform::SetNotifyHandler(fn, user);
}

extern "C" void VardexSetTraceHandler(void (*fn)(const wchar_t *text, void *user), void *user) {
    vardex::platform::SetTraceHandler(fn, user);
}
