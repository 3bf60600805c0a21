#pragma once

#include <optional>
#include <string_view>

namespace vantorel::catalog {

// A decimal number after trimming white space: optional sign, digits with an optional fraction
// (".5" and "5." included), optional exponent. Results beyond the double range are infinite;
// callers reject what is not finite.
std::optional<double> parse_decimal(std::string_view text);

}  // namespace vantorel::catalog
