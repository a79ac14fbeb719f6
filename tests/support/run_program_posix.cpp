/*
 * Runs a program with fork and execv, its output going to two files in the scratch root, which are
 * read back once the child has ended. The parent polls for the end, so that it can kill a child
 * that exceeds the limit.
 */
#include "host/run_program.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

namespace vardex::test {

ProgramRun RunProgram(const std::vector<std::string> &argv, const ScratchDir &dir, const EnvChanges &env,
                      std::chrono::milliseconds limit) {
    const std::string out_path = (dir.root() / "stdout").string();
    const std::string err_path = (dir.root() / "stderr").string();
    const std::string work = dir.work().string();
    // Points into argv's strings, which outlive the execv; the list must end in a null pointer.
    std::vector<char *> args;
    for (const auto &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);

    ProgramRun run;
    pid_t pid = ::fork();
    if (pid < 0) return run;
    if (pid == 0) {
        int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // Exit code 127, as in a shell, tells that the program was never run.
        if (out < 0 || err < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0 || ::chdir(work.c_str()) != 0) {
            ::_exit(127);
        }
        for (const auto &[name, value] : env) {
            if (value) ::setenv(name.c_str(), value->c_str(), 1);
            else ::unsetenv(name.c_str());
        }
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    for (;;) {
        pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) break;
        if (done < 0) return run;
        // Killing is followed by a blocking waitpid, so no zombie stays and the output files are
        // final.
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // A child ended by a signal has no exit code, so the field keeps its default.
    if (WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
    run.out = ReadWholeFile(out_path);
    run.err = ReadWholeFile(err_path);
    return run;
}

ProgramRun RunOwnCase(const std::string &test_name, const ScratchDir &dir, const EnvChanges &env) {
    // The link gives an absolute path, which still holds after the child's chdir.
    return RunProgram({std::filesystem::read_symlink("/proc/self/exe").string(), "--gtest_filter=" + test_name,
                       "--gtest_also_run_disabled_tests"},
                      dir, env);
}

}  // namespace vardex::test
