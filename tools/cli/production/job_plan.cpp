/*
 * Makes a job file ready to run and describes the result. PlanJob reads the job, turns it into a
 * write invocation, lets PrepareWrite fill the FlashRun, checks the per-unit fields against the
 * image's ranges and resolves where the records go. The order matters, as each step uses what
 * earlier ones left in the plan, and a step that fails throws instead of returning a partial plan.
 * DescribeJob only reads a finished plan.
 */
#include "job_plan.h"

#include <sstream>

#include "cli/jobs/flash_prepare.h"
#include "cli/planning/numbers.h"
#include "cli/runs/usage_error.h"
#include "cli/production/unit_data/field_description.h"
#include "cli/production/unit_data/field_placement.h"

namespace vardex::cli::production {

namespace {

// Starts from a copy of the command line, so options the job has no say in carry over. The range,
// regions and format are overwritten even where the job leaves them empty.
Invocation WriteOf(const JobFile &job, const Invocation &inv) {
    Invocation write = inv;
    write.command = "write";
    write.path = job.image_path;
    write.start = job.start;
    write.length = job.length;
    write.total = job.total;
    write.regions = job.regions;
    write.format = job.format ? std::string(ImageFormatName(*job.format)) : "";
    // Safe mode is the case where both no_diff and erase are false.
    write.no_diff = job.mode == WriteMode::kNoDiff;
    write.erase = job.mode == WriteMode::kErase;
    write.verify_kind = job.verify;
    write.yes = false;  // the job states everything a question would settle
    if (!inv.targets_given) write.targets = job.sites;
    // --window and --timeout, when given, are the station's say over the job's.
    if (inv.window == 1) write.window = job.window;
    // A time-out of 0 counts as not given: with 30 in the job, 0 here becomes 30, while 5 stays 5.
    if (inv.timeout_seconds == 0) write.timeout_seconds = job.timeout_seconds;
    return write;
}

// Prints inclusive ends: a range that starts at 0 and has end() 0x10000 is shown as ending at
// 0xFFFF.
std::string RangesText(const std::vector<Range> &ranges) {
    std::string text;
    for (const Range &r : ranges) text += (text.empty() ? "" : ", ") + Hex32(r.start) + ".." + Hex32(r.end() - 1);
    return text;
}

std::string Joined(const std::vector<std::string> &items) {
    std::string text;
    for (const std::string &item : items) text += (text.empty() ? "" : ", ") + item;
    return text;
}

}  // namespace

std::unique_ptr<JobPlan> PlanJob(const Invocation &inv) {
    auto plan = std::make_unique<JobPlan>();
    plan->job = ReadJobFile(inv.job_path);
    plan->write = WriteOf(plan->job, inv);
    // Tested on the merged write, since the sites may come from the job or from the command line.
    if (plan->write.targets.empty()) {
        throw UsageProblem("the job " + inv.job_path + " names no programmers: add [sites] addresses, or give --ip");
    }
    std::istringstream no_answers;
    std::ostringstream no_questions;
    Confirmer confirmer(Confirmer::Mode::kRefuse, no_answers, no_questions);
    // Points into the plan itself. The plan is on the heap, so the pointer stays good when the
    // unique_ptr is handed to the caller.
    plan->run.inv = &plan->write;
    plan->run.many_targets = plan->write.targets.size() > 1;
    // A returned text is the reason for a refusal; an empty optional means the run is prepared.
    if (auto refused = PrepareWrite(plan->write, confirmer, plan->run)) {
        throw JobFileError(inv.job_path, 0, *refused);
    }
    // Needs the image that PrepareWrite has loaded. The pair holds the line to report and the
    // reason.
    if (auto misplaced = MisplacedField(plan->job.fields, plan->run.image->ranges())) {
        throw JobFileError(inv.job_path, misplaced->first, misplaced->second);
    }
    // A location from the command line wins over the job's.
    plan->records = records::ResolveStoreLocation(inv.records.empty() ? plan->job.records : inv.records);
    return plan;
}

// The pairs are in printing order, and CheckJob also builds its JSON names from the keys, so
// renaming a key changes both outputs.
std::vector<std::pair<std::string, std::string>> DescribeJob(const JobPlan &plan) {
    const JobFile &job = plan.job;
    const FlashRun &run = plan.run;
    std::vector<std::pair<std::string, std::string>> lines;
    lines.push_back({"job", job.name});
    lines.push_back({"job file", job.path});
    lines.push_back({"job digest", job.digest});
    // When the job states no format, the one shown is worked out from the image's path.
    lines.push_back({"image", job.image_path + " (" +
                                  std::string(ImageFormatName(job.format.value_or(FormatFromPath(job.image_path)))) +
                                  ", " + std::to_string(run.image_size) + " bytes)"});
    lines.push_back({"image digest", job.image_sha256 + " (matches the file)"});
    std::string where = RangesText(run.image->ranges());
    if (!job.regions.empty()) {
        std::vector<std::string> names;
        for (const NamedRegion &region : job.regions) names.push_back(region.name);
        where += " (regions " + Joined(names) + " of " + job.layout_path + ")";
    }
    lines.push_back({"target", where});
    const char *mode = job.mode == WriteMode::kSafe     ? "safe write: read back, erase and program the sectors that differ"
                       : job.mode == WriteMode::kErase ? "erase the image's sectors, then program all of it"
                                                       : "program all of it without reading back (no-diff)";
    lines.push_back({"write", mode});
    lines.push_back({"verify", VerifyKindName(job.verify)});
    lines.push_back({"sites", Joined(plan.write.targets) + (plan.write.targets_given ? " (from the command line)" : "")});
    lines.push_back({"window", std::to_string(plan.write.window)});
    std::ostringstream seconds;
    seconds << plan.write.timeout_seconds << " s";
    lines.push_back({"time-out", plan.write.timeout_seconds > 0 ? seconds.str() : "none"});
    for (const Field &field : job.fields) lines.push_back({"field " + field.name, DescribeField(field)});
    // no_record is the command line's choice, carried here by the copy in WriteOf.
    lines.push_back({"records", plan.write.no_record ? "none (--no-record)"
                                                     : std::string(plan.records.backend->name) + " " +
                                                           records::ShownLocation(plan.records)});
    return lines;
}

}  // namespace vardex::cli::production
