// A job file made ready to run: the write it stands for as an invocation of
// the tool's write job, its image loaded and its plan made, and where its
// records go. Nothing here touches a programmer.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "cli/jobs/flash_jobs.h"
#include "cli/production/job_file/job_file.h"
#include "cli/production/records/store_location.h"
#include "cli/runs/confirm.h"

namespace vardex::cli::production {

struct JobPlan {
    JobFile job;
    Invocation write;  // command "write" on the job's sites (or --ip/--targets)
    FlashRun run;      // its run->inv points at `write`: a JobPlan does not move
    records::StoreLocation records;

    JobPlan() = default;
    JobPlan(const JobPlan &) = delete;
    JobPlan &operator=(const JobPlan &) = delete;
};

// Reads the job named by inv.job_path and prepares its write. A job never
// asks: a question the write would ask (an image larger than its region,
// sectors erased outside the image) makes the job wrong. Throws
// JobFileError, or UsageProblem for what the write itself refuses.
std::unique_ptr<JobPlan> PlanJob(const Invocation &inv);

// The lines `job check` prints: what the run would do.
std::vector<std::pair<std::string, std::string>> DescribeJob(const JobPlan &plan);

}  // namespace vardex::cli::production
