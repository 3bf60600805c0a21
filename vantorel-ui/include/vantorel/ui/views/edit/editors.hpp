#pragma once

// Special editors of tool cards that edit a parameter map: the colour mixer (its four views, the
// on-photo drag target) and the slider row of one number in a map, shared with the other editors.

#include <optional>
#include <string_view>

#include <imgui.h>

#include "vantorel/contract/json.hpp"
#include "vantorel/ui/app/app.hpp"
#include "vantorel/ui/gui/gui.hpp"
#include "vantorel/ui/gui/theme.hpp"
#include "vantorel/ui/views/edit/tool_editor.hpp"

namespace vantorel::ui::views::editors {

struct Range {
    double min = 0, max = 0, default_ = 0;
};

// The unit a map slider shows: "°" for keys of at least 3 characters ending in "Hue".
std::optional<std::string_view> slider_unit(std::string_view key);

// The key's number (of any kind; else the range's default) as a slider row, step 1; a change
// stores the value as a JSON float (null when not finite). True when it changed.
bool map_slider(json::Object& params, std::string_view label, std::string_view key, const Range& range,
                const theme::Palette& palette);

// The mixer's view: 0 "Color" (one band's three rows), 1-3 the "Hue", "Sat", "Lum" views (one
// property of every band).
inline constexpr std::size_t kViews = 4;
inline constexpr std::string_view kViewLabels[kViews] = {"Color", "Hue", "Sat", "Lum"};
inline constexpr std::string_view kDragHint = "Press a color in the photo and drag up or down";
inline constexpr std::string_view kDragChanges = "Drag on photo changes";

// Swatch sizes and the selected one's ring.
inline constexpr float kSwatch = 18;
inline constexpr float kSwatchRadius = 5.5f, kSelectedRadius = 7.0f, kRingRadius = 8.5f, kRingStroke = 1.4f;
inline constexpr float kSwatchGap = 6;
inline constexpr float kTabGap = 3;

// The memory ids of the view and the selected band under the current id scope.
ImGuiID view_id();
ImGuiID band_id();

// The colour mixer over the working copy; the view and band in `memory`; the drag target follows
// the viewed property. True when any value changed.
bool color_mixer(gui::TempMemory& memory, json::Object& params, std::optional<char>& drag_target,
                 const theme::Palette& palette);

// The mixer in the "hsl" card, with the frame's toolkit memory.
bool color_mixer_slot(App& app, const edit_panel::ToolCard& card, json::Object* params, const theme::Palette& palette);

}  // namespace vantorel::ui::views::editors
