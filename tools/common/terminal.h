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
