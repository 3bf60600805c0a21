#pragma once

#include <cstddef>
#include <expected>

#include <fmt/format.h>

#include "vantorel/ai/error.hpp"
#include "vantorel/ai/sessions.hpp"

namespace vantorel::ai {

// A model's output holds at least what its reader takes.
inline std::expected<void, AiError> expect_values(const sessions::Output& output, std::size_t expected) {
    if (output.values.size() < expected)
        return std::unexpected(
            AiError::runtime(fmt::format("model gave {} values, expected {}", output.values.size(), expected)));
    return {};
}

}  // namespace vantorel::ai
