#pragma once

#include <memory>
#include <string>

#include <spdlog/logger.h>

namespace vantorel::log {

// The logger of one module ("vantorel_contract::recipe"), writing to standard error; created on
// first use and shared afterwards. Levels follow the filter read by init_from_env().
std::shared_ptr<spdlog::logger> get(const std::string& module);

// Reads the level filter from VANTOREL_LOG (spdlog's syntax: "info", "vantorel_ai::sessions=debug").
void init_from_env();

}  // namespace vantorel::log
