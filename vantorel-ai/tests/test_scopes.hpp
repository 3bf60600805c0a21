#pragma once

// Scoped changes the tests of this library make to the process: an environment variable, a logger.

#include <spdlog/sinks/ringbuffer_sink.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vantorel/contract/log.hpp"

// Sets an environment variable, or removes it, until the scope ends.
class EnvironmentVariable {
public:
    EnvironmentVariable(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    ~EnvironmentVariable() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }
    EnvironmentVariable(const EnvironmentVariable&) = delete;
    EnvironmentVariable& operator=(const EnvironmentVariable&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

// The records of one logger while the scope lasts, as "<level>|<text>".
class LogRecords {
public:
    explicit LogRecords(const std::string& module)
        : logger_(vantorel::log::get(module)), sink_(std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(64)) {
        sink_->set_pattern("%l|%v");
        logger_->sinks().push_back(sink_);
        old_level_ = logger_->level();
        logger_->set_level(spdlog::level::info);
    }
    ~LogRecords() {
        auto& sinks = logger_->sinks();
        sinks.erase(std::remove(sinks.begin(), sinks.end(), sink_), sinks.end());
        logger_->set_level(old_level_);
    }
    std::vector<std::string> lines() const {
        std::vector<std::string> lines = sink_->last_formatted();
        for (std::string& line : lines)
            while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        return lines;
    }

private:
    std::shared_ptr<spdlog::logger> logger_;
    std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink_;
    spdlog::level::level_enum old_level_{};
};

