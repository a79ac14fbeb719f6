#include "runtime/module_logger.h"

#include <spdlog/cfg/env.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/daily_file_sink.h>
#include <spdlog/sinks/null_sink.h>
#include <spdlog/spdlog.h>

#include <exception>
#include <string>

#include "runtime/log.h"
#include "runtime/platform/platform.h"
#include "runtime/text.h"

namespace vardex::runtime {

namespace {

constexpr const char *kLoggerName = "vardex";
constexpr const char *kBaseFileName = "./log/vardex.log";

std::shared_ptr<spdlog::logger> CreateDailyLogger() {
    spdlog::cfg::load_env_levels();
    // Absolute: the next day's file opens at midnight, in the folder of the
    // module's start, wherever the host's current directory is by then.
    auto logger = spdlog::daily_logger_mt(kLoggerName, platform::AbsolutePath(kBaseFileName), 0, 0);
    // The default pattern, with the CR LF line ends of the day files.
    logger->set_formatter(std::make_unique<spdlog::pattern_formatter>(spdlog::pattern_time_type::local, "\r\n"));
    return logger;
}

// Not registered: the name may be the very reason the daily logger failed.
std::shared_ptr<spdlog::logger> CreateSilentLogger() {
    return std::make_shared<spdlog::logger>(kLoggerName, std::make_shared<spdlog::sinks::null_sink_mt>());
}

void TraceLoggingOff(const char *reason) {
    std::wstring wide = WideFromUtf8(reason ? reason : "");
    if (wide.empty()) wide = L"unknown error";
    TraceDebug(L"vardex: no log file (%ls), logging is off\n", wide.c_str());
}

}  // namespace

std::shared_ptr<spdlog::logger> CreateModuleLogger() noexcept {
    try {
        return CreateDailyLogger();
    } catch (const std::exception &e) {
        TraceLoggingOff(e.what());
    } catch (...) {
        TraceLoggingOff("unknown error");
    }
    try {
        return CreateSilentLogger();
    } catch (...) {
        return nullptr;
    }
}

void UnregisterModuleLogger(const std::shared_ptr<spdlog::logger> &logger) noexcept {
    if (!logger) return;
    try {
        if (spdlog::get(kLoggerName) == logger) spdlog::drop(kLoggerName);
    } catch (...) {
    }
}

}  // namespace vardex::runtime
