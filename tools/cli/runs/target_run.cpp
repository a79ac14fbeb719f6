#include "target_run.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <exception>
#include <iostream>
#include <memory>
#include <mutex>
#include <thread>

#include "interrupt.h"
#include "run_display.h"
#include "vardex.h"

namespace vardex::cli {

namespace {

using Clock = std::chrono::steady_clock;

// Shared with the worker threads, which may outlive the call.
struct RunState {
    std::deque<JobTally> tallies;  // one per target; a deque, for JobTally does not move
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Outcome> outcomes;
    std::vector<bool> finished;  // its outcome counts
    std::vector<bool> ended;     // its thread is done with the library
    bool closed = false;  // results are no longer taken
    std::size_t pending = 0;
};

std::string SecondsText(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%g s", seconds);
    return text;
}

// Each exchange may wait a second longer than the whole run, so that a stall
// is reported at the run's limit as "timed out", not as a lost connection.
unsigned ExchangeBoundMs(double timeout_seconds) {
    return static_cast<unsigned>(std::min(4.0e9, (timeout_seconds + 1) * 1000));
}

// How long past the limit a stalled programmer's thread is waited for.
double GraceSeconds(double timeout_seconds) { return std::min(timeout_seconds + 1.5, 10.0); }

// The tally's facts in the outcome: every message of the run, and what a
// write or erase cut short (interrupted, timed out) did before.
void AddTally(Outcome &outcome, const JobTally &tally) {
    const std::vector<std::string> messages = tally.Messages();
    if (!messages.empty()) {
        Json::Value list(Json::arrayValue);
        for (const std::string &message : messages) list.append(message);
        outcome.details["messages"] = list;
    }
    if (outcome.verdict != Verdict::kInterrupted && outcome.verdict != Verdict::kTimedOut) return;
    if (outcome.command != "write" && outcome.command != "erase") return;
    outcome.details["sectors_erased"] = static_cast<Json::UInt64>(tally.sectors_erased.load());
    outcome.details["sectors_programmed"] = static_cast<Json::UInt64>(tally.sectors_programmed.load());
}

Outcome RunOne(const std::string &address, std::size_t index, const std::string &command,
               const ConnectionSettings &settings, RunDisplay &display, const TargetJob &job, JobTally &tally) {
    double timeout_seconds = settings.timeout_seconds;
    auto started = Clock::now();
    CProgClient *handle = nullptr;
    TargetContext context{address, index, nullptr, display.Sink(index), &tally};
    context.Stage("connecting");
    Outcome outcome;
    // The connect is bounded like every exchange (0: the system's own time-out).
    const unsigned connect_bound_ms = timeout_seconds > 0 ? ExchangeBoundMs(timeout_seconds) : 0;
    if (VardexOpenDeviceTimeout(&handle, address.c_str(), connect_bound_ms) != VARDEX_OK) {
        outcome.target = address;
        outcome.command = command;
        outcome.verdict = Verdict::kNoConnection;
        outcome.advice = NothingAnswersAdvice(address);
    } else {
        context.handle = handle;
        if (timeout_seconds > 0) VardexSetExchangeTimeout(handle, ExchangeBoundMs(timeout_seconds));
        if (settings.window > 1) VardexSetTransferWindow(handle, settings.window);
        if (context.progress) VardexSetProgressHandler(handle, ForwardProgress, context.progress);
        try {
            outcome = job(context);
        } catch (const std::exception &e) {
            outcome.verdict = Verdict::kFailed;
            outcome.advice = e.what();
        }
        VardexSetProgressHandler(handle, nullptr, nullptr);
    }
    CloseDevice(&handle);
    outcome.target = address;
    outcome.command = command;
    outcome.seconds = std::chrono::duration<double>(Clock::now() - started).count();
    AddTally(outcome, tally);
    return outcome;
}

Outcome InterruptedOutcome(const std::string &target, const std::string &command) {
    Outcome cut;
    cut.target = target;
    cut.command = command;
    cut.verdict = Verdict::kInterrupted;
    if (command == "write" || command == "erase") {
        cut.advice = "the region may be half written; run the " + command +
                     " again to recover (the default write rewrites only what differs)";
    } else {
        cut.advice = "interrupted before " + command + " finished; run it again";
    }
    return cut;
}

Outcome TimedOutOutcome(const std::string &target, const std::string &command, double timeout_seconds) {
    Outcome late;
    late.target = target;
    late.command = command;
    late.verdict = Verdict::kTimedOut;
    late.seconds = timeout_seconds;
    late.advice = "no result from " + target + ":9002 within " + SecondsText(timeout_seconds) +
                  "; the programmer may be stalled: check or restart it";
    return late;
}

std::shared_ptr<RunState> NewRunState(std::size_t targets) {
    auto state = std::make_shared<RunState>();
    state->tallies.resize(targets);
    state->outcomes.resize(targets);
    state->finished.assign(targets, false);
    state->ended.assign(targets, false);
    state->pending = targets;
    return state;
}

// Ctrl-C or SIGTERM: a line for every target still running, then the
// process ends (see interrupt.h).
std::function<void(int)> InterruptHook(const std::shared_ptr<RunState> &state,
                                       const std::shared_ptr<FinishedHook> &on_finished, RunDisplay &display,
                                       const std::vector<std::string> &targets, const std::string &command) {
    auto started = Clock::now();
    return [state, on_finished, &display, targets, command, started](int) {
        std::lock_guard<std::mutex> lock(state->mutex);
        if (state->closed) return;
        state->closed = true;
        for (std::size_t i = 0; i < targets.size(); ++i) {
            if (state->finished[i]) continue;
            Outcome cut = InterruptedOutcome(targets[i], command);
            cut.seconds = std::chrono::duration<double>(Clock::now() - started).count();
            AddTally(cut, state->tallies[i]);
            if (*on_finished) (*on_finished)(cut);
            display.Finished(i, cut);
            state->outcomes[i] = cut;
        }
        display.Done(state->outcomes);
    };
}

// One programmer's thread. It may outlive the run (a stalled programmer):
// what it shares with the run is held by shared pointers.
std::thread StartWorker(const std::shared_ptr<RunState> &state, const std::shared_ptr<TargetJob> &job,
                        const std::shared_ptr<FinishedHook> &on_finished, RunDisplay &display,
                        const std::string &address, std::size_t index, const std::string &command,
                        const ConnectionSettings &settings) {
    return std::thread([state, job, on_finished, &display, address, index, command, settings] {
        Outcome outcome = RunOne(address, index, command, settings, display, *job, state->tallies[index]);
        std::lock_guard<std::mutex> lock(state->mutex);
        state->ended[index] = true;
        state->changed.notify_all();
        if (state->closed) return;  // timed out: the run is over
        if (*on_finished) (*on_finished)(outcome);
        state->outcomes[index] = outcome;
        state->finished[index] = true;
        --state->pending;
        display.Finished(index, outcome);
        state->changed.notify_all();
    });
}

// Waits for every outcome, or until the time limit: the targets without one
// then time out. Stalled exchanges end within their bound, so their threads
// are waited for a little before the run counts them abandoned.
RunResult CollectOutcomes(RunState &state, const std::vector<std::string> &targets, const std::string &command,
                          double timeout_seconds, RunDisplay &display, const FinishedHook &on_finished) {
    RunResult result;
    std::unique_lock<std::mutex> lock(state.mutex);
    auto all_done = [&] { return state.pending == 0; };
    if (timeout_seconds > 0) {
        state.changed.wait_for(lock, std::chrono::duration<double>(timeout_seconds), all_done);
    } else {
        state.changed.wait(lock, all_done);
    }
    state.closed = true;
    for (std::size_t i = 0; i < targets.size(); ++i) {
        if (state.finished[i]) continue;
        state.outcomes[i] = TimedOutOutcome(targets[i], command, timeout_seconds);
        AddTally(state.outcomes[i], state.tallies[i]);
        if (on_finished) on_finished(state.outcomes[i]);
        display.Finished(i, state.outcomes[i]);
    }
    result.outcomes = state.outcomes;
    auto all_ended = [&] { return std::find(state.ended.begin(), state.ended.end(), false) == state.ended.end(); };
    if (timeout_seconds > 0) {
        state.changed.wait_for(lock, std::chrono::duration<double>(GraceSeconds(timeout_seconds)), all_ended);
    }
    result.abandoned = !all_ended();
    return result;
}

// Joins the threads that are done with the library; the others are left to end by themselves.
void ReleaseThreads(RunState &state, std::vector<std::thread> &threads) {
    for (std::size_t i = 0; i < threads.size(); ++i) {
        bool ended;
        {
            std::lock_guard<std::mutex> lock(state.mutex);
            ended = state.ended[i];
        }
        if (ended) threads[i].join();
        else threads[i].detach();
    }
}

}  // namespace

RunResult RunOnTargets(const std::vector<std::string> &targets, const std::string &command,
                       const ConnectionSettings &settings, RunDisplay &display, const TargetJob &job,
                       const FinishedHook &on_finished) {
    auto state = NewRunState(targets.size());
    auto shared_job = std::make_shared<TargetJob>(job);
    auto shared_hook = std::make_shared<FinishedHook>(on_finished);
    SetInterruptHook(InterruptHook(state, shared_hook, display, targets, command));
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < targets.size(); ++i) {
        threads.push_back(StartWorker(state, shared_job, shared_hook, display, targets[i], i, command, settings));
    }
    RunResult result = CollectOutcomes(*state, targets, command, settings.timeout_seconds, display, on_finished);
    SetInterruptHook(nullptr);
    ReleaseThreads(*state, threads);
    display.Done(result.outcomes);
    return result;
}

void EndProcess(int status) {
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    std::_Exit(status);
}

void JobTally::AddMessage(const std::string &text) {
    if (text.empty()) return;
    std::lock_guard<std::mutex> lock(mutex_);
    messages_.push_back(text);
}

std::vector<std::string> JobTally::Messages() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return messages_;
}

}  // namespace vardex::cli
