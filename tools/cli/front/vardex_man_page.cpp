// What the vardex tool's page says beyond its command line.
#include "vardex_man_page.h"

#include "cli/runs/outcome.h"

namespace vardex::cli {

// The first four statuses come from the constants the tool exits with, so the page follows a
// change to them. The signal ones are written out: 128 plus the signal's number, 2 for SIGINT and
// 15 for SIGTERM.
tools::ManPageExtras VardexManPageExtras() {
    tools::ManPageExtras extras;
    extras.exit_status = {
        {std::to_string(kExitOk), "every programmer did what was asked"},
        {std::to_string(kExitRefused), "a programmer refused, a check failed or a host file could not be used"},
        {std::to_string(kExitUsage), "the command line is wrong, or a question was answered no (nothing was changed)"},
        {std::to_string(kExitNoConnection),
         "no connection: nothing answers at the address, the programmer stopped answering, or --timeout passed"},
        {"130", "interrupted by Ctrl-C (143 for SIGTERM); running the command again recovers a half-written region"},
    };
    extras.see_also = {"vardex-sim(1)"};
    return extras;
}

// The app must already have its subcommands, since the page is made from it.
std::string ManPage(const CLI::App &app, const std::string &version) {
    return tools::ManPage(app, version, VardexManPageExtras());
}

}  // namespace vardex::cli
