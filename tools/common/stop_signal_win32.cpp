#include "stop_signal.h"

#include <windows.h>

#include <atomic>
#include <csignal>

namespace vardex::tools {

namespace {

HANDLE g_stop = nullptr;
std::atomic<int> g_signal{SIGTERM};

// Runs on a thread of the system's, so the tool's blocking calls go on
// undisturbed; the thread in WaitForStopSignal acts on the stop.
BOOL WINAPI OnConsoleControl(DWORD event) {
    g_signal = event == CTRL_C_EVENT ? SIGINT : SIGTERM;
    ::SetEvent(g_stop);
    // Give the tool time to act on the stop (the simulator prints its counts)
    // before the system ends the process.
    ::Sleep(5000);
    return TRUE;
}

}  // namespace

bool BlockStopSignals() {
    g_stop = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    return g_stop && ::SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

int WaitForStopSignal() {
    ::WaitForSingleObject(g_stop, INFINITE);
    return g_signal;
}

}  // namespace vardex::tools
