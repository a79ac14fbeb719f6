/*
 * Answers the questions about the terminal with isatty and the window-size ioctl, and redirects
 * stdout by swapping the descriptor underneath the streams.
 */
#include "terminal.h"

#include <cstdio>
#include <iostream>
#include <string>

#include <sys/ioctl.h>
#include <unistd.h>

namespace vardex::tools {

bool StderrIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

bool StdoutIsTerminal() { return ::isatty(STDOUT_FILENO) == 1; }

bool CanAsk() { return ::isatty(STDIN_FILENO) == 1 && StderrIsTerminal(); }

int TerminalWidth() {
    struct winsize size {};
    // A width under 40, including a reported 0, counts as unknown.
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col >= 40) return size.ws_col;
    return 80;
}

bool StderrTakesTerminalSequences() { return StderrIsTerminal(); }

void UseUtf8Console() {}

void RestoreConsoleText() {}

void WriteStderrNow(const char *text) {
    std::size_t length = std::char_traits<char>::length(text);
    while (length > 0) {
        // write may take only part of the text, so the rest is offered again.
        ssize_t written = ::write(STDERR_FILENO, text, length);
        if (written <= 0) return;
        text += written;
        length -= static_cast<std::size_t>(written);
    }
}

StdoutToStderr::StdoutToStderr() {
    // Text buffered so far belongs to the real stdout and must leave before the switch.
    std::cout.flush();
    std::fflush(stdout);
    saved_ = ::dup(STDOUT_FILENO);
    if (saved_ >= 0) ::dup2(STDERR_FILENO, STDOUT_FILENO);
}

StdoutToStderr::~StdoutToStderr() {
    // Text buffered meanwhile must leave while the descriptor still points at stderr.
    std::cout.flush();
    std::fflush(stdout);
    if (saved_ < 0) return;
    ::dup2(saved_, STDOUT_FILENO);
    ::close(saved_);
}

}  // namespace vardex::tools
