#pragma once

// Brush strokes into the recipe: a point of the drag into a tool's stroke-list parameter or into a
// brush part of the mask being edited, and the labels a finished stroke is recorded under.

#include <array>
#include <optional>
#include <string_view>

#include "vantorel/contract/json.hpp"
#include "vantorel/contract/mask.hpp"
#include "vantorel/ui/app/app.hpp"
#include "vantorel/ui/app/strokes.hpp"

namespace vantorel::ui::views::stroke_paint {

// Adds to the stroke list `params[key]` (made an empty array when missing or not an array): while
// the drag goes on and the last element is a stroke with a "points" array, the stroke's points are
// appended to it (a coordinate that is not finite as null); otherwise the stroke itself is appended.
void push_stroke_point(json::Object& params, std::string_view key, bool drag_started, const Stroke& stroke);

// For the erase tool, its finished result goes so that the erase runs again: "result" and
// "maskAsset" when they hold a non-empty text. Other tools and values are left alone.
void clear_erase_results(std::string_view tool, json::Object& params);

// The history label of a finished stroke into the target (none: the mask).
std::string_view stroke_label(const std::optional<BrushTarget>& target);

// A point p (fractions of the displayed photo) of the drag into the brush part of the mask being
// edited: the selected part when it is a brush, else the last brush part, else a new "Brush" part
// appended (not selected). `begin` starts a new stroke with the brush's settings.
void paint_mask(App& app, std::array<float, 2> p, bool begin);

// The same into the target's tool: its first edit (appended at the tool's defaults when there is
// none) is switched on and takes the point; the erase tool's points go to source fractions through
// the recipe's geometry and the loaded picture's size, with the photo shown as `screen`.
void paint_tool(App& app, const BrushTarget& target, std::array<float, 2> p, bool begin, const ScreenRect& screen);

}  // namespace vantorel::ui::views::stroke_paint
