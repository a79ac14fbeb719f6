#include "terminal.h"

#include <windows.h>
#include <io.h>

#include <cstdio>
#include <iostream>

namespace vardex::tools {

bool StderrIsTerminal() { return ::_isatty(::_fileno(stderr)) != 0; }

bool StdoutIsTerminal() { return ::_isatty(::_fileno(stdout)) != 0; }

bool CanAsk() { return ::_isatty(::_fileno(stdin)) != 0 && StderrIsTerminal(); }

int TerminalWidth() {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (::GetConsoleScreenBufferInfo(::GetStdHandle(STD_ERROR_HANDLE), &info)) {
        const int columns = info.srWindow.Right - info.srWindow.Left + 1;
        if (columns >= 40) return columns;
    }
    return 80;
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
    std::cout.flush();
    std::fflush(stdout);
    if (saved_ < 0) return;
    ::_dup2(saved_, ::_fileno(stdout));
    ::_close(saved_);
}

}  // namespace vardex::tools
