#pragma once

// Selecting an object by clicking it: the clicks of an object mask part, and the erase tool's
// "Click an object" row.

#include <vector>

#include "vantorel/contract/mask.hpp"
#include "vantorel/ui/app/app.hpp"
#include "vantorel/ui/gui/theme.hpp"

namespace vantorel::ui::views::erase_object {

// Clicks of one part closer than this (fractions, Euclidean) are the same place.
inline constexpr float kSamePlace = 0.01f;

// Every point within kSamePlace of (x, y) goes, then (x, y) clamped to 0..1 joins at the end with
// the flag: clicking a point again replaces it, with its new flag.
void add_object_click(std::vector<ClickPoint>& points, float x, float y, bool include);

inline constexpr std::string_view kHint = "Click what to remove; Alt-click takes it out";

// "Click an object" (or, selected while the selection is on, "Done selecting") with its hint; a
// click flips the selection, and switching it on ends the brush, the object part's clicking and
// the crop tool (its geometry kept).
void erase_object_button(App& app, const theme::Palette& palette);

}  // namespace vantorel::ui::views::erase_object
