/*
 * Carries one number from a child process to its parent as text. The child runs the measure
 * against the cluster's database and prints the result behind a mark; the parent starts it through
 * the wrapper script, waits, and picks the number out of the captured output. Both sides need the
 * same mark.
 */
#include "postgres_cost.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "process/child_process.h"

namespace vardex::bench {

int PrintPostgresCost(int argc, char **argv, const char *mark, SecondsPerUnit measure) {
    const int units = argc > 2 ? std::atoi(argv[2]) : 100;
    const std::string database = std::getenv("PGDATABASE") ? std::getenv("PGDATABASE") : "postgres";
    const double seconds = measure("postgresql:///" + database, units);
    if (seconds < 0) return 1;
    std::printf("%s %.9f\n", mark, seconds);
    return 0;
}

#ifdef VARDEX_PG_WRAPPER
double PostgresSecondsPerUnit(const char *mark, int units) {
    test::ChildProcess child(
        {"/bin/sh", VARDEX_PG_WRAPPER, test::OwnExecutable(), std::string("--") + mark, std::to_string(units)});
    if (child.Wait(std::chrono::minutes(5)) != 0) return -1;
    const std::string out = child.Out();
    const std::string prefix = std::string(mark) + " ";
    // Searched for, since other output may come first; from "record-cost 0.000250000" atof reads
    // the number behind the blank.
    const std::size_t at = out.find(prefix);
    return at == std::string::npos ? -1 : std::atof(out.c_str() + at + prefix.size());
}
#else
double PostgresSecondsPerUnit(const char *, int) { return -1; }
#endif

bool PostgresAvailable(Table *table, const std::string &what) {
    if (std::system("command -v pg_virtualenv >/dev/null 2>&1") == 0) return true;
    table->Add({what + ", PostgreSQL: no pg_virtualenv (make deps installs it)", "", "", "", "", Verdict::None});
    return false;
}

}  // namespace vardex::bench
