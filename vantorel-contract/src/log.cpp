/*
 * Hands out named stderr loggers, one per module, and sets log levels from the environment.
 */
#include "vantorel/contract/log.hpp"

#include <cstdlib>
#include <mutex>

#include <spdlog/cfg/helpers.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

namespace vantorel::log {

std::shared_ptr<spdlog::logger> get(const std::string& module) {
    static std::mutex mutex;
    // Look-up and creation share one lock, because spdlog throws on a duplicate name.
    std::lock_guard lock(mutex);
    if (auto existing = spdlog::get(module)) return existing;
    return spdlog::stderr_color_mt(module);
}

void init_from_env() {
    if (const char* filter = std::getenv("VANTOREL_LOG")) spdlog::cfg::helpers::load_levels(filter);
}

}  // namespace vantorel::log
