// The module-level objects, built in this order when the module loads and
// destroyed in reverse order when it unloads, and the start-up and unload hooks.
#include <spdlog/sinks/daily_file_sink.h>

#include <exception>
#include <memory>
#include <regex>
#include <string>

#include "runtime/ipv4_address.h"
#include "runtime/log.h"
#include "runtime/module_logger.h"
#include "runtime/platform/platform.h"
#include "runtime/text.h"

namespace {

// Four decimal numbers 0..255 joined by dots, no leading zeros, no spaces.
constexpr const char *kIpv4Pattern =
    "((25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9][0-9]|[0-9])\\.){3}"
    "(25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9][0-9]|[0-9])";

std::regex MakeIpv4Pattern() noexcept {
    try {
        return std::regex(kIpv4Pattern, std::regex::ECMAScript);
    } catch (...) {
        return std::regex();  // matches nothing: every address is refused
    }
}

// The application object: the two hooks around the module's lifetime.
class CVardexApp {
public:
    bool InitInstance();
    int ExitInstance();
};

const std::regex g_ipv4_pattern = MakeIpv4Pattern();
const std::shared_ptr<spdlog::logger> g_module_logger = vardex::runtime::CreateModuleLogger();
CVardexApp theApp;

bool CVardexApp::InitInstance() {
    try {
        if (g_module_logger) g_module_logger->flush_on(spdlog::level::info);
        WriteLog(2, "Program Start ...");
    } catch (const std::exception &e) {
        vardex::platform::Notify(vardex::runtime::WideFromUtf8(e.what()).c_str(), L"vardex",
                                 vardex::platform::kStyleOk);
    }
    WriteLog(2, "vardex.dll compile  Date: %s", vardex::runtime::BuildDateText());
    // Sockets need no start-up here.
    return true;
}

int CVardexApp::ExitInstance() {
    vardex::runtime::FlushLog();
    return 0;
}

// The hooks around the module's lifetime, called by the platform's module entry
// (at once, or from the DLL's process attach and detach). Nothing may leave them.
bool g_running = false;

void StartModule() {
    try {
        g_running = theApp.InitInstance();
        if (!g_running) theApp.ExitInstance();
    } catch (...) {
    }
}

void StopModule() {
    try {
        if (g_running) theApp.ExitInstance();
    } catch (...) {
    }
    g_running = false;
    vardex::runtime::UnregisterModuleLogger(g_module_logger);
}

// Built last of the module-level objects: the hooks use all the others.
struct ModuleEntry {
    ModuleEntry() { vardex::platform::RunModuleHooks(&StartModule, &StopModule); }
};

ModuleEntry g_module_entry;

}  // namespace

namespace vardex::runtime {

spdlog::logger *ModuleLogger() { return g_module_logger.get(); }

bool IsIpv4Address(const char *text) {
    if (text == nullptr) return false;
    try {
        return std::regex_match(text, g_ipv4_pattern);
    } catch (...) {
        return false;
    }
}

void FlushLog() {
    if (!g_module_logger) return;
    try {
        g_module_logger->flush();
    } catch (...) {
    }
}

std::string LogFileName() {
    if (!g_module_logger) return {};
    try {
        for (const auto &sink : g_module_logger->sinks()) {
            if (auto daily = std::dynamic_pointer_cast<spdlog::sinks::daily_file_sink_mt>(sink)) {
                return daily->filename();
            }
        }
    } catch (...) {
    }
    return {};
}

}  // namespace vardex::runtime
