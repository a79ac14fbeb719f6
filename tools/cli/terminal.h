// The few things the tool asks of the terminal.
#pragma once

#include <string>

namespace vardex::cli {

bool StderrIsTerminal();
bool StdoutIsTerminal();
// A question can be asked when both stdin and stderr are terminals.
bool CanAsk();
// Columns of the terminal on stderr; 80 when unknown.
int TerminalWidth();

}  // namespace vardex::cli
