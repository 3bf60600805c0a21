#pragma once

// The export options' row choosing the AI enlargement after rendering.

#include <array>
#include <cstdint>
#include <optional>

#include "vantorel/ui/gui/theme.hpp"

namespace vantorel::ui::views {

// The factors offered, in their order.
inline constexpr std::array<std::uint8_t, 3> kEnlargeFactors{2, 4, 6};

// "AI enlarge:", "Off" and "2x", "4x", "6x" on one row; a click sets the factor (none for "Off")
// at once, so the buttons after it already show it.
void export_enlarge_row(std::optional<std::uint8_t>& ai_enlarge, const theme::Palette& palette);

}  // namespace vantorel::ui::views
