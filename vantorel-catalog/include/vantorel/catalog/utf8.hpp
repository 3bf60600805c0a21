#pragma once

// UTF-8 checks, repair and trimming (shared with every library), and case folding.

#include <string>
#include <string_view>

#include "vantorel/contract/utf8.hpp"

namespace vantorel::catalog {

// Full Unicode lower case of the text (invalid sequences first replaced by U+FFFD).
std::string unicode_lower(std::string_view text);

}  // namespace vantorel::catalog
