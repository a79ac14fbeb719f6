/*
 * Answers the questions about the terminal from the C runtime and the console API, switches the
 * console to UTF-8 output and back, and redirects stdout by swapping descriptors. UseUtf8Console
 * and RestoreConsoleText share g_console_code_page, where nonzero means there is a code page to
 * put back.
 */
#include "terminal.h"

#include <windows.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace vardex::tools {

bool StderrIsTerminal() { return ::_isatty(::_fileno(stderr)) != 0; }

bool StdoutIsTerminal() { return ::_isatty(::_fileno(stdout)) != 0; }

bool CanAsk() { return ::_isatty(::_fileno(stdin)) != 0 && StderrIsTerminal(); }

int TerminalWidth() {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (::GetConsoleScreenBufferInfo(::GetStdHandle(STD_ERROR_HANDLE), &info)) {
        // srWindow is the visible part of the buffer and its edges are inclusive: 0 to 119 is 120
        // columns.
        const int columns = info.srWindow.Right - info.srWindow.Left + 1;
        if (columns >= 40) return columns;
    }
    return 80;
}

bool StderrTakesTerminalSequences() {
    HANDLE err = ::GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    // GetConsoleMode fails on a file or a pipe, so a redirected stderr ends here.
    if (err == nullptr || err == INVALID_HANDLE_VALUE || !::GetConsoleMode(err, &mode)) return false;
    if (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) return true;
    return ::SetConsoleMode(err, mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

namespace {

UINT g_console_code_page = 0;  // the console's own, while the tool has set UTF-8

bool IsConsole(DWORD which) {
    DWORD mode = 0;
    HANDLE h = ::GetStdHandle(which);
    return h != nullptr && h != INVALID_HANDLE_VALUE && ::GetConsoleMode(h, &mode);
}

}  // namespace

void UseUtf8Console() {
    if (!IsConsole(STD_OUTPUT_HANDLE) && !IsConsole(STD_ERROR_HANDLE)) return;
    const UINT own = ::GetConsoleOutputCP();
    // Nothing is recorded in either case, so a later restore leaves the console alone.
    if (own == CP_UTF8 || !::SetConsoleOutputCP(CP_UTF8)) return;
    g_console_code_page = own;
    std::atexit(RestoreConsoleText);
}

void RestoreConsoleText() {
    if (g_console_code_page == 0) return;
    // What is still buffered is UTF-8 and must be written before the code page changes.
    std::fflush(stdout);
    std::fflush(stderr);
    ::SetConsoleOutputCP(g_console_code_page);
    // Makes a repeated call, such as the one at exit, do nothing.
    g_console_code_page = 0;
}

// The console's stderr is unbuffered; a redirected one is flushed here.
void WriteStderrNow(const char *text) {
    std::fputs(text, stderr);
    std::fflush(stderr);
}

StdoutToStderr::StdoutToStderr() {
    std::cout.flush();
    std::fflush(stdout);
    saved_ = ::_dup(::_fileno(stdout));
    if (saved_ >= 0) ::_dup2(::_fileno(stderr), ::_fileno(stdout));
}

StdoutToStderr::~StdoutToStderr() {
    // Must come before the descriptor is put back, or diagnostics would land in the results.
    std::cout.flush();
    std::fflush(stdout);
    if (saved_ < 0) return;
    ::_dup2(saved_, ::_fileno(stdout));
    ::_close(saved_);
}

}  // namespace vardex::tools
