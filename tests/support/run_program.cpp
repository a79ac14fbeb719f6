/*
 * Runs a program to its end or its time limit through ChildProcess, then collects its exit code
 * and output; a test binary can also run one of its own cases this way.
 */
#include "host/run_program.h"

namespace vardex::test {

ProgramRun RunProgram(const std::vector<std::string> &argv, const ScratchDir &dir, const EnvChanges &env,
                      std::chrono::milliseconds limit) {
    ChildProcess child(argv, {dir.work().string(), env, ""});
    ProgramRun run;
    if (!child.started()) return run;
    const int status = child.Wait(limit);
    if (status == ChildProcess::kNotEnded) {
        child.Stop(StopRequest::kKill);
        child.Wait(std::chrono::seconds(10));
    }
    // A negative status is no exit code, so it is reported as -1.
    run.exit_code = status >= 0 ? status : -1;
    run.out = child.Out();
    run.err = child.Err();
    return run;
}

ProgramRun RunOwnCase(const std::string &test_name, const ScratchDir &dir, const EnvChanges &env) {
    return RunProgram({OwnExecutable(), "--gtest_filter=" + test_name, "--gtest_also_run_disabled_tests"}, dir, env);
}

}  // namespace vardex::test
