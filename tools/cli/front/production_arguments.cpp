/*
 * Declares the run, job, records and serial commands on a CLI11 app and binds their options to the
 * fields of one Invocation. Nothing is carried out here: parsing fills the fields, and the command
 * is run from them afterwards. Small helpers give the same option group to several commands, and
 * commands that mean the same thing share a field, such as the job path of run and job check.
 * CLI11 keeps references to the fields, so the Invocation has to outlive the parsing.
 */
#include "production_arguments.h"

#include "existing_file_check.h"

namespace vardex::cli {

namespace {

// A CLI11 check that adds nothing to the type name in --help.
CLI::Validator Quiet(CLI::Validator check) {
    // The parameter is a copy, so the caller's validator keeps its description. The copy loses
    // only that text: the test itself still runs.
    check.description("");
    return check;
}

// A raw string literal: its line breaks, quotes and indentation are part of the text, so
// re-indenting the source would change the help.
constexpr const char *kRunFooter = R"(A job file names the image and its SHA-256, where it goes, the write and verify
policy, the programmers (sites) and where records go; see docs/records.md.
One run is one cycle on every site. Each unit gets a row in the record: written
"started" before the first byte goes to the flash, completed after. A record that
cannot be written stops the run before anything is sent (--no-record: for the bench).
--ip/--targets replace the job's sites. Records default to an SQLite file in the
user's data directory; --records (or the job's [records] location) names another
file or a postgresql:// database shared by the stations of a line.

Examples:
  vardex job check sensor.toml
  vardex run sensor.toml --lot 17 --operator ana --unit-tag 1=SN0042 --unit-tag 2=SN0043
  vardex run sensor.toml --records postgresql://line@db.factory/records
  vardex run sensor.toml --ip 127.0.0.2 --cycles 100 --no-record)";

// Attached to all five records subcommands by the last loop below, so an example added here shows
// up in the help of each.
constexpr const char *kRecordsFooter = R"(Rows never completed ("started": the station stopped mid-unit) are shown as
interrupted. Filters: --job, --lot, --site ADDR, --tag, --result NAME, --since and
--until (UTC, e.g. 2026-12-24 or 2026-12-24T08:00:00Z).

Examples:
  vardex records yield --lot 17
  vardex records list --lot 17 --site 192.168.7.12 --result "verify failed"
  vardex records show 4711
  vardex records export --csv --since 2026-12-01 > december.csv)";

// The run command declares its own --records instead of calling this, because it needs the
// returned option to exclude --no-record.
void AddRecordsOption(CLI::App *command, Invocation &inv) {
    command->add_option("--records", inv.records, "the record: a file (SQLite) or a postgresql:// URL")
        ->type_name("URL|PATH");
}

// The two times form a half-open window, as their help says: --since 2026-12-24 --until 2026-12-25
// selects one day, and neighbouring windows share no unit. The texts are stored as typed; nothing
// here parses them.
void AddFilters(CLI::App *command, Invocation &inv) {
    command->add_option("--job", inv.filter_job, "only this job (its name)")->type_name("NAME");
    command->add_option("--lot", inv.filter_lot, "only this lot")->type_name("LOT");
    command->add_option("--site", inv.filter_site, "only this programmer address")->type_name("ADDR");
    command->add_option("--since", inv.filter_since, "only units started at or after this UTC time")
        ->type_name("TIME");
    command->add_option("--until", inv.filter_until, "only units started before this UTC time")->type_name("TIME");
}

// Kept apart from AddFilters because yield does not take these: narrowed to one result, a yield
// could only be all or nothing.
void AddRowFilters(CLI::App *command, Invocation &inv) {
    command->add_option("--tag", inv.filter_tag, "only the unit with this tag")->type_name("TAG");
    command->add_option("--result", inv.filter_result,
                        "only units with this result: passed, no connection, erase failed, program failed, verify "
                        "failed, refused, timed out, interrupted, host failed")
        ->type_name("NAME");
}

}  // namespace

// Call it once for an app and before parsing: CLI11 throws when a subcommand name is added a
// second time. The app owns the subcommands, so the pointers used here are never freed.
void AddProductionCommands(CLI::App &app, Invocation &inv) {
    CLI::App *run = app.add_subcommand("run", "run a job file on its programmers, recording every unit");
    run->add_option("JOB", inv.job_path, "the job file (TOML)")->required()->check(ExistingFileCheck())->type_name("JOB");
    run->add_option("--lot", inv.lot, "the lot the boards belong to (recorded)")->type_name("LOT");
    run->add_option("--operator", inv.operator_name, "who runs the line (recorded)")->type_name("NAME");
    // TakeAll keeps the value of every repetition: --unit-tag 1=SN0042 --unit-tag 2=SN0043 leaves
    // two texts, each still joined as SITE=TAG.
    run->add_option("--unit-tag", inv.unit_tags, "a board's own label, SITE an address or a site number from 1 "
                                                 "(repeatable)")
        ->type_name("SITE=TAG")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    // Both ends are allowed: 1 and 1000000 pass, while 0 and 1000001 are refused during parsing.
    // Quiet keeps the range out of the type shown in the help.
    run->add_option("--cycles", inv.cycles, "repeat the run N times (unattended tests; default 1)")
        ->check(Quiet(CLI::Range(1u, 1000000u)))
        ->type_name("N");
    auto *records = run->add_option("--records", inv.records, "the record: a file (SQLite) or a postgresql:// URL")
                        ->type_name("URL|PATH");
    // CLI11 applies the exclusion in both directions, so giving --records and --no-record together
    // fails in either order, before the run begins.
    run->add_flag("--no-record", inv.no_record, "record nothing (for the bench, never on a line)")->excludes(records);
    run->footer(kRunFooter);

    CLI::App *job = app.add_subcommand("job", "job files");
    // A bare "vardex job" is a parse error rather than a command that has nothing to do.
    job->require_subcommand(1);
    CLI::App *check = job->add_subcommand("check", "check a job file and show what a run would do, sending nothing");
    check->add_option("JOB", inv.job_path, "the job file (TOML)")->required()->check(ExistingFileCheck())->type_name("JOB");
    AddRecordsOption(check, inv);
    check->footer("Every key the tool does not know is an error naming the key and its line (exit 2).\n\n"
                  "Example:\n  vardex job check sensor.toml");

    CLI::App *records_command = app.add_subcommand("records", "what the record of every unit says");
    records_command->require_subcommand(1);
    CLI::App *yield = records_command->add_subcommand("yield", "units, passes, failures by category and yield per "
                                                               "job, lot and site");
    CLI::App *list = records_command->add_subcommand("list", "the units that match, one line each");
    CLI::App *show = records_command->add_subcommand("show", "everything recorded of one unit");
    CLI::App *export_command = records_command->add_subcommand("export", "the units that match as CSV or JSON "
                                                                         "(for a line's MES)");
    // Selection by group: yield gets the common filters, list and export get the row filters as
    // well, and show and audit get neither.
    for (CLI::App *command : {yield, list, export_command}) AddFilters(command, inv);
    for (CLI::App *command : {list, export_command}) AddRowFilters(command, inv);
    list->add_option("--limit", inv.limit, "only the newest N")->type_name("N");
    // UNIT is not marked required, because --value can take its place. The option is kept in a
    // variable so that giving both is refused.
    auto *unit = show->add_option("UNIT", inv.unit, "the unit id (from records list)")->type_name("UNIT");
    show->add_option("--value", inv.value, "instead of UNIT: the unit(s) that got this per-unit value, e.g. a serial")
        ->type_name("VALUE")
        ->excludes(unit);
    CLI::App *audit = records_command->add_subcommand(
        "audit", "every pool of per-unit values with its counts, and each value in doubt (a run that never ended)");
    export_command->add_flag("--csv", inv.csv, "comma-separated values with a heading line (default: JSON, --json)");
    CLI::App *serial = app.add_subcommand("serial", "per-unit values on a board");
    serial->require_subcommand(1);
    CLI::App *resolve = serial->add_subcommand(
        "resolve", "read a unit's values in doubt back from its board and settle them: held, committed to the unit; "
                   "blank, back to the pool");
    // Stores into the same field as the UNIT of records show, but here it is required: there is no
    // --value to find the unit by.
    resolve->add_option("UNIT", inv.unit, "the unit id (from records audit)")->required()->type_name("UNIT");
    AddRecordsOption(resolve, inv);
    resolve->footer("The board is read on the unit's own site, or on the programmer --ip names.\n\n"
                    "Example:\n  vardex serial resolve 4711 --ip 192.168.7.12");
    // Comes after audit has been created so that one loop covers all five. The resolve command is
    // not among them, as it has a footer of its own.
    for (CLI::App *command : {yield, list, show, export_command, audit}) {
        AddRecordsOption(command, inv);
        command->footer(kRecordsFooter);
    }
}

}  // namespace vardex::cli
