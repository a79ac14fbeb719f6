#include "stop_signal.h"

#include <windows.h>

namespace vardex::sim {

namespace {

HANDLE g_stop = nullptr;

// Runs on a thread of the system's; the main thread then stops the server.
BOOL WINAPI OnConsoleControl(DWORD) {
    ::SetEvent(g_stop);
    // Give the main thread time to stop the server and print its counts
    // before the system ends the process.
    ::Sleep(5000);
    return TRUE;
}

}  // namespace

void BlockStopSignals() {
    g_stop = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ::SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

void WaitForStopSignal() { ::WaitForSingleObject(g_stop, INFINITE); }

}  // namespace vardex::sim
