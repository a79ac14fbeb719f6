// vardex: the command-line tool. See docs/cli.md.
#include "arguments.h"
#include "cli/runs/interrupt.h"
#include "execute.h"

int main(int argc, char **argv) {
    vardex::cli::HandleInterrupts();
    int exit_status = 0;
    auto invocation = vardex::cli::ParseArguments(argc, argv, &exit_status);
    if (!invocation) return exit_status;
    return vardex::cli::Execute(*invocation);
}
