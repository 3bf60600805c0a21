#pragma once

// The edit view's canvas: the open photo's preview fitted or at 100 % with panning, in a compare
// mode or unedited, the label chips and split divider, the colour under the pointer, the canvas
// tools and the caption with the photo's size and type.

#include <cstdint>
#include <string>
#include <utility>

#include <imgui.h>

#include "vantorel/ui/app/app.hpp"
#include "vantorel/ui/gui/theme.hpp"

namespace vantorel::ui::views {

inline constexpr const char* kCanvasId = "edit-canvas";
// The fitted picture's margins: 56 points across, 72 down, centred 6 above the canvas centre.
inline constexpr float kFitMarginX = 56, kFitMarginY = 72, kCanvasLift = 6;
inline constexpr float kChipInset = 8, kChipHeight = 18, kBeforeChipWidth = 52.4f, kAfterChipWidth = 46;
inline constexpr gui::Rgba kChipFill{13, 13, 13, 200};
inline constexpr gui::Rgba kChipText{238, 238, 238, 255};
inline constexpr const char* kWaitingText = "Developing RAW on GPU\u2026";

struct Rect {
    ImVec2 min{0, 0}, max{0, 0};
    bool operator==(const Rect&) const = default;
};

// The single view's image rectangle in a canvas: fitted, or at `zoom` (1: one pixel of a photo
// whose long side is `orig` per point) moved by `pan`; and the fitted size in percent of the photo.
struct CanvasGeometry {
    Rect image;
    float scale = 0;  // points per texture pixel
    float fit_percent = 0;
};
CanvasGeometry canvas_geometry(Rect canvas, std::uint32_t tw, std::uint32_t th, std::uint32_t orig, bool fit,
                               float zoom, ImVec2 pan);

// Side by side: the left (unedited) and right (edited) panes.
std::pair<Rect, Rect> side_panes(Rect canvas, std::uint32_t tw, std::uint32_t th);

// A label chip ("Before", "After") inset from the corner.
void label_chip(ImDrawList* painter, ImVec2 corner, std::string_view label, float width);
// The split divider over the image with its ring and its two chips.
void split_overlay(ImDrawList* painter, Rect image, float split, const theme::Palette& palette);

// "6000 × 4000 px   JPG"
std::string caption_text(const catalog::PhotoRecord& row);
// The sentence standing in for a photo whose decode failed.
std::string load_failed_text(std::string_view error);

// The canvas in the rest of the current region.
void edit_canvas(App& app, const theme::Palette& palette);

}  // namespace vantorel::ui::views
