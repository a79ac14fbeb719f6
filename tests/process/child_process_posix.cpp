#include "process/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <map>

extern char **environ;

namespace vardex::test {

struct ChildProcess::System {
    pid_t pid = -1;
    int out = -1, err = -1;  // read ends of the pipes, when collecting
};

void ChildProcess::SystemDeleter::operator()(System *system) const {
    if (system->out >= 0) ::close(system->out);
    if (system->err >= 0) ::close(system->err);
    delete system;
}

const char *NullDevice() { return "/dev/null"; }

std::string OwnExecutable() { return std::filesystem::read_symlink("/proc/self/exe").string(); }

namespace {

// This process's environment with the changes applied, as "NAME=value" texts.
std::vector<std::string> Environment(const EnvChanges &changes) {
    std::map<std::string, std::string> values;
    for (char **entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        const std::size_t eq = text.find('=');
        if (eq != std::string::npos) values[text.substr(0, eq)] = text.substr(eq + 1);
    }
    for (const auto &[name, value] : changes) {
        if (value) values[name] = *value;
        else values.erase(name);
    }
    std::vector<std::string> texts;
    for (const auto &[name, value] : values) texts.push_back(name + "=" + value);
    return texts;
}

std::vector<char *> Pointers(std::vector<std::string> &texts) {
    std::vector<char *> pointers;
    for (std::string &text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

// fork and exec rather than posix_spawn: a child made with vfork (as glibc's
// posix_spawn makes it) takes over the parent's peak resident size at exec,
// and the benchmark would count it as the child's. Between fork and exec the
// child calls only what is safe in a copy of a threaded process.
bool ChildProcess::Start(const std::vector<std::string> &argv, const ChildOptions &options) {
    system_.reset(new System);
    // O_CLOEXEC: children started by other threads meanwhile do not inherit them.
    int out[2] = {-1, -1}, err[2] = {-1, -1};
    if (collecting_ && (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)) {
        for (int fd : {out[0], out[1], err[0], err[1]}) {
            if (fd >= 0) ::close(fd);
        }
        return false;
    }
    std::vector<std::string> args = argv;
    std::vector<std::string> env = Environment(options.env);
    std::vector<char *> arg_pointers = Pointers(args), env_pointers = Pointers(env);
    const char *output = options.output_path.c_str();
    const char *cwd = options.cwd.empty() ? nullptr : options.cwd.c_str();
    system_->pid = ::fork();
    if (system_->pid == 0) {
        const int input = ::open(NullDevice(), O_RDONLY);
        const int file = collecting_ ? -1 : ::open(output, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const bool ready = input >= 0 && ::dup2(input, 0) == 0 &&
                           (collecting_ ? ::dup2(out[1], 1) == 1 && ::dup2(err[1], 2) == 2
                                        : file >= 0 && ::dup2(file, 1) == 1 && ::dup2(file, 2) == 2) &&
                           (!cwd || ::chdir(cwd) == 0);
        if (ready) ::execve(arg_pointers[0], arg_pointers.data(), env_pointers.data());
        ::_exit(127);
    }
    if (collecting_) {
        ::close(out[1]);
        ::close(err[1]);
        system_->out = out[0];
        system_->err = err[0];
    }
    return system_->pid > 0;
}

long ChildProcess::ReadOutput(int stream, char *buffer, std::size_t size) {
    const int fd = stream == 1 ? system_->out : system_->err;
    for (;;) {
        const ssize_t n = ::read(fd, buffer, size);
        if (n >= 0 || errno != EINTR) return n > 0 ? static_cast<long>(n) : 0;
    }
}

bool ChildProcess::Reap() {
    int raw = 0;
    rusage usage{};
    if (::wait4(system_->pid, &raw, WNOHANG, &usage) != system_->pid) return false;
    status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : WIFSIGNALED(raw) ? -WTERMSIG(raw) : -1;
    peak_rss_kib_ = usage.ru_maxrss;
    return true;
}

void ChildProcess::Send(StopRequest request) {
    const int signal = request == StopRequest::kInterrupt ? SIGINT : request == StopRequest::kTerminate ? SIGTERM : SIGKILL;
    ::kill(system_->pid, signal);
}

}  // namespace vardex::test
