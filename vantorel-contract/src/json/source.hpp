#pragma once

#include <cstdint>

namespace vantorel::json::detail {

// How a record is written: an object keyed by field name or an array of the fields in order.
enum class Form : std::uint8_t { Object, Array };

}  // namespace vantorel::json::detail
