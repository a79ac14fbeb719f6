// The few things the tool asks of the terminal.
#pragma once

#include <string>

namespace vardex::tools {

bool StderrIsTerminal();
bool StdoutIsTerminal();
// A question can be asked when both stdin and stderr are terminals.
bool CanAsk();
// Columns of the terminal on stderr; 80 when unknown.
int TerminalWidth();
// Whether the terminal on stderr acts on escape sequences (cursor moves, line
// erase). POSIX terminals do; a Windows console does once virtual-terminal
// processing is on, which this turns on where the console has it (Windows 10
// and later); older consoles get plain lines.
bool StderrTakesTerminalSequences();
// The tool's text is UTF-8: a console on stdout or stderr is set to show it
// (Windows: the console's output code page, restored by
// RestoreConsoleText and at exit). Nothing to do on POSIX.
void UseUtf8Console();
void RestoreConsoleText();

// Writes `text` to stderr at once, past the C library's buffer and lock (for
// the last words of a process that ends while another thread may be writing).
void WriteStderrNow(const char *text);

// While it lives, what is written to stdout goes to stderr (the library
// writes some diagnostics to stdout, which holds only results).
class StdoutToStderr {
public:
    StdoutToStderr();
    ~StdoutToStderr();
    StdoutToStderr(const StdoutToStderr &) = delete;
    StdoutToStderr &operator=(const StdoutToStderr &) = delete;

private:
    int saved_ = -1;
};

}  // namespace vardex::tools
