/*
 * Writes a row for each site of a cycle and completes it once with the site's outcome. StartCycle
 * must come first, because it creates the per-site state that the other calls index. Begin, Clock
 * and Finish then run per site, with one mutex guarding the state and the store writes. After the
 * first store error no new rows are started.
 */
#include "unit_recorder.h"

#include "cli/runs/report.h"
#include "unit_outcome.h"

namespace vardex::cli::production {

UnitRecorder::UnitRecorder(records::Store *store, RunIdentity identity, std::vector<std::string> sites,
                           std::map<std::size_t, std::string> tags)
    : store_(store), identity_(std::move(identity)), sites_(std::move(sites)), tags_(std::move(tags)) {}

void UnitRecorder::StartCycle(int cycle) {
    std::lock_guard<std::mutex> lock(mutex_);
    cycle_ = cycle;
    cycle_started_ = SteadyClock::now();
    // Clearing first gives each site a fresh state; resize alone would keep old ids and flags. It
    // also destroys the step clocks, so pointers from Clock() end here.
    state_.clear();
    state_.resize(sites_.size());
}

records::UnitStart UnitRecorder::StartOf(std::size_t index) const {
    records::UnitStart start;
    start.job_name = identity_.job_name;
    start.job_digest = identity_.job_digest;
    start.image_digest = identity_.image_digest;
    start.station = identity_.station;
    start.site_address = sites_[index];
    start.site_index = static_cast<int>(index) + 1;
    // Stored counting from 1: cycle 0 is written as 1, as is site index 0.
    start.cycle = cycle_ + 1;
    start.lot = identity_.lot;
    start.operator_name = identity_.operator_name;
    auto tag = tags_.find(index);
    if (tag != tags_.end()) start.unit_tag = tag->second;
    start.started_at = UtcNow();
    start.tool_version = identity_.tool_version;
    start.library_version = identity_.library_version;
    return start;
}

void UnitRecorder::Failed(const std::string &reason) {
    // Keeps the first reason; later errors do not replace it.
    if (!failure_) failure_ = reason;
}

bool UnitRecorder::Begin(std::size_t index) {
    std::lock_guard<std::mutex> lock(mutex_);
    Site &site = state_[index];
    site.began = SteadyClock::now();
    if (!store_) return true;
    if (failure_) {
        // Makes Finish skip this site, so a refused start does not get a row later.
        site.begin_failed = true;
        return false;
    }
    try {
        site.id = store_->BeginUnit(StartOf(index));
        return true;
    } catch (const records::StoreError &e) {
        site.begin_failed = true;
        Failed(e.what());
        return false;
    }
}

StepClock *UnitRecorder::Clock(std::size_t index, ProgressSink *display) {
    std::lock_guard<std::mutex> lock(mutex_);
    state_[index].clock = std::make_unique<StepClock>(display);
    // The site keeps ownership; the pointer holds until the next StartCycle or another Clock call
    // for this index.
    return state_[index].clock.get();
}

void UnitRecorder::Finish(Outcome &outcome) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::size_t index = 0;
    while (index < sites_.size() && sites_[index] != outcome.target) ++index;
    if (index == sites_.size()) return;
    Site &site = state_[index];
    if (!store_ || site.ended || site.begin_failed) return;
    // Set before writing, so a second call for the same site does nothing, even after a store
    // error.
    site.ended = true;
    records::UnitEnd end = UnitEndOf(outcome);
    end.ended_at = UtcNow();
    // Begin marks the end of connecting: a cycle started at 10.0 s and begun at 12.5 s gives 2.5
    // s. A site that never began has no such step.
    if (site.began != SteadyClock::time_point{}) {
        end.steps.push_back({"connect", std::chrono::duration<double>(site.began - cycle_started_).count()});
    }
    if (site.clock) {
        for (const records::StepTime &step : site.clock->Steps()) end.steps.push_back(step);
    }
    try {
        if (!site.id) {
            // After a failure only rows that already exist are completed.
            if (failure_) return;
            site.id = store_->BeginUnit(StartOf(index));  // it never connected: no row yet
        }
        outcome.details["unit"] = static_cast<Json::Int64>(site.id);
        if (!settler_) {
            store_->EndUnit(site.id, end);
        } else {
            // Both writes share one transaction. The mutex is held throughout, so the settler must
            // not call back into this recorder.
            store_->connection().InTransaction([&](records::SqlConnection::Transaction &t) {
                store_->EndUnit(t, site.id, end);
                settler_(t, site.id, outcome);
            });
        }
    } catch (const records::StoreError &e) {
        Failed(e.what());
    }
}

std::optional<std::string> UnitRecorder::failure() {
    std::lock_guard<std::mutex> lock(mutex_);
    return failure_;
}

std::vector<std::int64_t> UnitRecorder::UnitIds() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::int64_t> ids;
    for (const Site &site : state_) ids.push_back(site.id);
    return ids;
}

}  // namespace vardex::cli::production
