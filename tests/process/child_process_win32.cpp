/*
 * Starts and watches a child through Win32 calls. Start turns the arguments into one quoted
 * command line and the environment into a UTF-16 block, opens inheritable standard handles and
 * creates the process. System keeps the process handle, its id and the pipes' read ends, on which
 * ReadOutput, Reap and Send then work.
 */
#include "process/child_process.h"

#include <windows.h>
#include <psapi.h>

#include <cwchar>
#include <filesystem>
#include <map>
#include <mutex>

namespace vardex::test {

struct ChildProcess::System {
    HANDLE process = nullptr;
    DWORD id = 0;
    HANDLE out = nullptr, err = nullptr;  // read ends of the pipes, when collecting
    // Set when TerminateProcess succeeded, so that Reap reports -9 instead of the exit code 1
    // given to that call.
    bool killed = false;
};

void ChildProcess::SystemDeleter::operator()(System *system) const {
    for (HANDLE handle : {system->process, system->out, system->err}) {
        if (handle) ::CloseHandle(handle);
    }
    delete system;
}

const char *NullDevice() { return "NUL"; }

namespace {

std::wstring Wide(const std::string &text) {
    const int needed = ::MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
    // The length -1 makes the count include the final NUL: "ab" needs 3, and the resize below
    // leaves 2. A failed conversion gives 0, which becomes a size of 1 and so an empty string.
    std::wstring wide(static_cast<std::size_t>(needed > 0 ? needed : 1), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, &wide[0], needed);
    wide.resize(wide.size() - 1);
    return wide;
}

// One argument as the C run-time's command-line parser reads it back.
std::wstring Quoted(const std::wstring &arg) {
    // An empty argument needs its quotes, or it would vanish from the command line.
    if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are special only before a quote: a run of n there becomes 2n+1, the last one
        // escaping the quote. Before other characters the run is copied as it is.
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, L'\\');
    return out + L"\"";
}

// This process's environment with the changes applied, as a CreateProcess block.
std::wstring EnvironmentBlock(const EnvChanges &changes) {
    std::map<std::wstring, std::wstring> values;
    if (wchar_t *block = ::GetEnvironmentStringsW()) {
        for (const wchar_t *p = block; *p; p += std::wcslen(p) + 1) {
            const std::wstring entry = p;
            // The search skips the first character because Windows keeps per-drive directories in
            // entries such as =C:=C:\dir, whose name itself begins with an equals sign.
            const std::size_t eq = entry.find(L'=', 1);
            if (eq != std::wstring::npos) values[entry.substr(0, eq)] = entry.substr(eq + 1);
        }
        ::FreeEnvironmentStringsW(block);
    }
    for (const auto &[name, value] : changes) {
        if (value) values[Wide(name)] = Wide(*value);
        else values.erase(Wide(name));
    }
    std::wstring out;
    for (const auto &[name, value] : values) out += name + L"=" + value + L'\0';
    // Each entry has its own NUL; this extra one ends the block.
    return out + L'\0';
}

HANDLE InheritableFile(const std::string &path, DWORD access, DWORD disposition) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    return ::CreateFileW(Wide(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, disposition,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
}

// A pipe whose write end the child inherits; false when none could be made.
bool OutputPipe(HANDLE *read_end, HANDLE *write_end) {
    // CreatePipe applies these attributes to both ends, so inheritance is then cleared on the read
    // end, which stays with this process.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    if (!::CreatePipe(read_end, write_end, &inherit, 0)) return false;
    ::SetHandleInformation(*read_end, HANDLE_FLAG_INHERIT, 0);
    return true;
}

// Every inheritable handle goes to every child started while it is open:
// one start at a time, so a child holds only its own pipes' ends.
std::mutex g_start_mutex;

}  // namespace

std::string OwnExecutable() {
    wchar_t self[MAX_PATH * 4];
    const DWORD length = ::GetModuleFileNameW(nullptr, self, MAX_PATH * 4);
    return std::filesystem::path(std::wstring(self, length)).u8string();
}

bool ChildProcess::Start(const std::vector<std::string> &argv, const ChildOptions &options) {
    system_.reset(new System);
    std::wstring command;
    for (const auto &a : argv) command += (command.empty() ? L"" : L" ") + Quoted(Wide(a));
    std::wstring environment = EnvironmentBlock(options.env);
    const std::wstring cwd = Wide(options.cwd);

    // Held until return, so the inheritable handles opened below are closed again before another
    // start can begin.
    std::lock_guard<std::mutex> lock(g_start_mutex);
    HANDLE input = InheritableFile(NullDevice(), GENERIC_READ, OPEN_EXISTING);
    HANDLE out = nullptr, err = nullptr;
    bool ready = input != INVALID_HANDLE_VALUE;
    if (collecting_) {
        ready = ready && OutputPipe(&system_->out, &out) && OutputPipe(&system_->err, &err);
    } else {
        out = InheritableFile(options.output_path, GENERIC_WRITE, CREATE_ALWAYS);
        ready = ready && out != INVALID_HANDLE_VALUE;
        // The clean-up below tests for null, and INVALID_HANDLE_VALUE is not null.
        if (out == INVALID_HANDLE_VALUE) out = nullptr;
        // Both streams share one handle here, which is why the clean-up compares err with out
        // before closing it.
        err = out;
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION process{};
    // A group of its own, so that Ctrl-Break reaches the child alone.
    const bool started = ready && ::CreateProcessW(Wide(argv[0]).c_str(), &command[0], nullptr, nullptr, TRUE,
                                                   CREATE_UNICODE_ENVIRONMENT | CREATE_NEW_PROCESS_GROUP,
                                                   &environment[0], cwd.empty() ? nullptr : cwd.c_str(), &startup,
                                                   &process);
    if (input != INVALID_HANDLE_VALUE) ::CloseHandle(input);
    // This process must give up its write ends: a pipe reports its end only when the last write
    // handle is closed, and ReadOutput would otherwise block after the child is gone.
    if (out) ::CloseHandle(out);
    if (err && err != out) ::CloseHandle(err);
    // Pipe read ends already made stay in system_, whose deleter closes them.
    if (!started) return false;
    ::CloseHandle(process.hThread);
    system_->process = process.hProcess;
    system_->id = process.dwProcessId;
    return true;
}

long ChildProcess::ReadOutput(int stream, char *buffer, std::size_t size) {
    DWORD got = 0;
    // ReadFile fails with a broken pipe once all write ends are closed; returning 0 ends the loop
    // in Collect.
    if (!::ReadFile(stream == 1 ? system_->out : system_->err, buffer, static_cast<DWORD>(size), &got, nullptr)) return 0;
    return static_cast<long>(got);
}

bool ChildProcess::Reap() {
    // A zero time-out only tests whether the process has ended.
    if (::WaitForSingleObject(system_->process, 0) != WAIT_OBJECT_0) return false;
    DWORD code = 0;
    ::GetExitCodeProcess(system_->process, &code);
    status_ = system_->killed ? -9 : static_cast<int>(code);
    PROCESS_MEMORY_COUNTERS memory{};
    if (::GetProcessMemoryInfo(system_->process, &memory, sizeof memory)) {
        peak_rss_kib_ = static_cast<long>(memory.PeakWorkingSetSize / 1024);
    }
    return true;
}

// The child leads its own process group, so its process id also names the group that gets
// Ctrl-Break. Interrupt and terminate therefore act alike here.
void ChildProcess::Send(StopRequest request) {
    if (request == StopRequest::kKill) {
        system_->killed = ::TerminateProcess(system_->process, 1) != 0;
    } else {
        ::GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, system_->id);
    }
}

}  // namespace vardex::test
