/*
 * Answers questions about the standard streams by asking the system afresh on each call.
 */
#include "terminal.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace vardex::cli {

bool StderrIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

bool StdoutIsTerminal() { return ::isatty(STDOUT_FILENO) == 1; }

bool CanAsk() { return ::isatty(STDIN_FILENO) == 1 && StderrIsTerminal(); }

int TerminalWidth() {
    struct winsize size {};
    // Widths under 40, including the 0 that some terminals report, are treated as unknown.
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col >= 40) return size.ws_col;
    return 80;
}

}  // namespace vardex::cli
