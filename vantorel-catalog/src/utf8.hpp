#pragma once

#include <string>
#include <string_view>

namespace vantorel::catalog {

bool is_valid_utf8(std::string_view bytes);

// The bytes as UTF-8, each maximal invalid sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

}  // namespace vantorel::catalog
