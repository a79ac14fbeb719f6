// vardex: the command-line tool. See docs/cli.md.
#include "arguments.h"
#include "cli/runs/interrupt.h"
#include "common/terminal.h"
#include "execute.h"

int main(int argc, char **argv) {
    vardex::tools::UseUtf8Console();
    // Comes before parsing and executing, so threads started there inherit the blocked SIGINT and
    // SIGTERM and leave them to the waiting thread.
    vardex::cli::HandleInterrupts();
    int exit_status = 0;
    auto invocation = vardex::cli::ParseArguments(argc, argv, &exit_status);
    if (!invocation) return exit_status;
    return vardex::cli::Execute(*invocation);
}
