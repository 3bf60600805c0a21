#pragma once

// Helpers of the executable's tests.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "vantorel/testing/photo_files.hpp"

namespace vantorel::app_test {

// The text split at line feeds; the piece after the last one (often empty) included.
inline std::vector<std::string> lines_of(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = text.find('\n', start);
        lines.emplace_back(text.substr(start, end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return lines;
}

using testing::exec_sql;
using testing::write_jpeg;

}  // namespace vantorel::app_test
