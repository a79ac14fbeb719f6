/*
 * Runs a program with CreateProcessW, its output going to two files in the scratch root, which are
 * read back after it has ended. The argument list is first joined into one quoted command line,
 * and the environment changes are merged into a copy of this process's variables. A child that
 * exceeds the limit is terminated, and its exit code is then not recorded.
 */
#include "host/run_program.h"

#include <windows.h>

#include <map>

namespace vardex::test {

namespace {

// The size from the first call includes the NUL, which the resize removes; a failed conversion (0)
// still leaves one unit to remove, so the result is empty.
std::wstring Wide(const std::string &text) {
    const int needed = ::MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(needed > 0 ? needed : 1), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, &wide[0], needed);
    wide.resize(wide.size() - 1);
    return wide;
}

// One argument as the C run-time's command-line parser reads it back.
std::wstring Quoted(const std::wstring &arg) {
    // An empty argument needs quotes too, or it would vanish from the command line.
    if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are special to the parser only before a quote, so a run is held back until
        // the next character is known. Before a quote it is doubled, plus one to escape the quote:
        // a\"b becomes "a\\\"b". Before other characters it stays as it is.
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, L'\\');
    return out + L"\"";
}

// This process's environment with the changes applied, as a CreateProcess block.
std::wstring EnvironmentBlock(const EnvChanges &env) {
    std::map<std::wstring, std::wstring> values;
    if (wchar_t *block = ::GetEnvironmentStringsW()) {
        for (const wchar_t *p = block; *p; p += wcslen(p) + 1) {
            const std::wstring entry = p;
            // The search starts at 1 because Windows keeps entries such as =C:=C:\dir, whose name
            // itself begins with an equals sign.
            const std::size_t eq = entry.find(L'=', 1);
            if (eq != std::wstring::npos) values[entry.substr(0, eq)] = entry.substr(eq + 1);
        }
        ::FreeEnvironmentStringsW(block);
    }
    for (const auto &[name, value] : env) {
        if (value) values[Wide(name)] = Wide(*value);
        else values.erase(Wide(name));
    }
    std::wstring out;
    for (const auto &[name, value] : values) out += name + L"=" + value + L'\0';
    // Each entry ends in a NUL and one more ends the block: A=1, NUL, B=2, NUL, NUL.
    return out + L'\0';
}

HANDLE InheritableFile(const std::filesystem::path &path) {
    // TRUE makes the handle inheritable; without it the child could not write to the file.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    return ::CreateFileW(path.wstring().c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

ProgramRun RunProgram(const std::vector<std::string> &argv, const ScratchDir &dir, const EnvChanges &env,
                      std::chrono::milliseconds limit) {
    ProgramRun run;
    if (argv.empty()) return run;
    std::wstring command;
    for (const auto &a : argv) command += (command.empty() ? L"" : L" ") + Quoted(Wide(a));
    std::wstring environment = EnvironmentBlock(env);

    HANDLE out = InheritableFile(dir.root() / "stdout");
    HANDLE err = InheritableFile(dir.root() / "stderr");
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION process{};
    const bool started = out != INVALID_HANDLE_VALUE && err != INVALID_HANDLE_VALUE &&
                         ::CreateProcessW(Wide(argv[0]).c_str(), &command[0], nullptr, nullptr, TRUE,
                                          CREATE_UNICODE_ENVIRONMENT, &environment[0],
                                          dir.work().wstring().c_str(), &startup, &process);
    // The child has its own inherited handles, so the parent's are closed whether or not the start
    // succeeded.
    if (out != INVALID_HANDLE_VALUE) ::CloseHandle(out);
    if (err != INVALID_HANDLE_VALUE) ::CloseHandle(err);
    if (!started) return run;
    if (::WaitForSingleObject(process.hProcess, static_cast<DWORD>(limit.count())) != WAIT_OBJECT_0) {
        ::TerminateProcess(process.hProcess, 1);
        ::WaitForSingleObject(process.hProcess, INFINITE);
    } else {
        DWORD code = 0;
        if (::GetExitCodeProcess(process.hProcess, &code)) run.exit_code = static_cast<int>(code);
    }
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    run.out = ReadWholeFile(dir.root() / "stdout");
    run.err = ReadWholeFile(dir.root() / "stderr");
    return run;
}

ProgramRun RunOwnCase(const std::string &test_name, const ScratchDir &dir, const EnvChanges &env) {
    wchar_t self[MAX_PATH * 4];
    const DWORD length = ::GetModuleFileNameW(nullptr, self, MAX_PATH * 4);
    const std::filesystem::path program(std::wstring(self, length));
    return RunProgram({program.string(), "--gtest_filter=" + test_name, "--gtest_also_run_disabled_tests"}, dir,
                      env);
}

}  // namespace vardex::test
