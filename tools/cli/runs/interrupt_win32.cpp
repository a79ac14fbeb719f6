#include "interrupt.h"

#include <windows.h>

#include <csignal>
#include <cstdio>

// Ctrl-C, Ctrl-Break and a closed console window. The system calls the handler
// on a thread of its own, so the library's blocking calls go on undisturbed.
namespace vardex::cli {

namespace {

void Write(const char *text) {
    std::fputs(text, stderr);
    std::fflush(stderr);
}

BOOL WINAPI OnConsoleControl(DWORD event) {
    // Ctrl-C counts as SIGINT, the others as SIGTERM, as on POSIX.
    StopInterrupted(128 + (event == CTRL_C_EVENT ? SIGINT : SIGTERM), Write);
}

}  // namespace

void HandleInterrupts() { ::SetConsoleCtrlHandler(OnConsoleControl, TRUE); }

}  // namespace vardex::cli
