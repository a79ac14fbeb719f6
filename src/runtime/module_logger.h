// The module logger "vardex": built once while the module loads, read-only after.
#pragma once

#include <memory>

#include <spdlog/logger.h>

namespace vardex::runtime {

// The daily file logger under ./log; when that cannot be made, a logger that
// writes nowhere (the reason goes to the trace). Never throws.
std::shared_ptr<spdlog::logger> CreateModuleLogger() noexcept;

// Takes the logger out of the logging library's registry if it is still the
// one registered there. The registry lives in a library that outlives this
// module, and the logger's sink code is this module's: after unload the
// registry must not hold it. Never throws.
void UnregisterModuleLogger(const std::shared_ptr<spdlog::logger> &logger) noexcept;

// The logger built at load; null only while the module is still loading.
spdlog::logger *ModuleLogger();

}  // namespace vardex::runtime
