#pragma once

// Five clickable stars that set a rating from 0 to 5 where a rating is edited in place.

#include <cstdint>

#include "vantorel/ui/gui/theme.hpp"

namespace vantorel::ui::views {

struct RatingPick {
    bool changed = false;
    std::uint8_t rating = 0;  // meaningful only when changed
    bool operator==(const RatingPick&) const = default;
};

// A row of the full available width and the toolkit's interactive height; the stars run from its
// right edge when `right_to_left`. A click on the current rating's star clears it.
RatingPick rating_picker(std::uint8_t rating, const theme::Palette& palette, bool right_to_left = false);

}  // namespace vantorel::ui::views
