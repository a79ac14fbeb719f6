/*
 * Plans the job through PlanJob, then prints the key and value pairs DescribeJob makes of the
 * plan, either as one JSON object or as an aligned list. A job that cannot be planned is reported
 * as a usage error and gives kExitUsage.
 */
#include "job_check.h"

#include <iomanip>
#include <iostream>

#include <json/value.h>

#include "cli/runs/outcome.h"
#include "cli/runs/output.h"
#include "cli/runs/usage_error.h"
#include "job_plan.h"

namespace vardex::cli::production {

int CheckJob(const Invocation &inv) {
    std::unique_ptr<JobPlan> plan;
    try {
        plan = PlanJob(inv);
    } catch (const std::runtime_error &problem) {  // JobFileError, UsageProblem
        ReportUsageError(inv.command, problem.what(), inv.json);
        return kExitUsage;
    }
    auto lines = DescribeJob(*plan);
    if (inv.json) {
        Json::Value object;
        object["command"] = inv.command;
        object["result"] = "ok";
        // The pair is copied, not bound by reference, because the key is rewritten in place below.
        for (auto [key, value] : lines) {
            for (char &c : key) c = c == ' ' || c == '-' ? '_' : c;  // "job digest" is job_digest
            object[key] = value;
        }
        std::cout << JsonLine(object) << "\n";
    } else {
        std::cout << "job check: ok, nothing was sent\n";
        for (const auto &[key, value] : lines) std::cout << "  " << std::left << std::setw(13) << key << value << "\n";
    }
    return kExitOk;
}

}  // namespace vardex::cli::production
