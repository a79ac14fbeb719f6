/*
 * Forks and execs one program, then follows it by pid_ until it is reaped. Running(), Wait() and
 * the destructor share ended_: whichever reaps the child sets it, and from then on pid_ is never
 * signalled or waited on, as the system may reuse that number.
 */
#include "child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vardex::bench {

ChildProcess::ChildProcess(const std::vector<std::string> &argv) {
    // Built before the fork: the child then allocates nothing, which could deadlock if another
    // thread held the heap lock.
    std::vector<char *> args;
    for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    pid_ = ::fork();
    // When execv fails the child exits with 127, so started() is still true and only the exit
    // status shows it.
    if (pid_ == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
}

ChildProcess::~ChildProcess() {
    if (pid_ <= 0 || ended_) return;
    ::kill(pid_, SIGTERM);
    Wait();
}

bool ChildProcess::Running() {
    if (pid_ <= 0 || ended_) return false;
    int status = 0;
    // This reaps the child and drops its status, so a later Wait() returns -1.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) ended_ = true;
    return !ended_;
}

int ChildProcess::Wait(long *peak_rss_kib) {
    if (pid_ <= 0 || ended_) return -1;
    int status = 0;
    rusage usage{};
    while (::wait4(pid_, &status, 0, &usage) < 0) {
    }
    ended_ = true;
    if (peak_rss_kib) *peak_rss_kib = usage.ru_maxrss;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace vardex::bench
