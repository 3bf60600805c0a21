// The brush and the white-balance eyedropper on the canvas.
#include <algorithm>
#include <cmath>

#include <imgui.h>

#include "vantorel/engine/geometry.hpp"
#include "vantorel/ui/gui/icons.hpp"
#include "vantorel/ui/gui/widgets.hpp"
#include "vantorel/ui/views/edit/canvas_tools.hpp"
#include "vantorel/ui/views/masks/stroke_paint.hpp"

namespace vantorel::ui::views::canvas_tools {

namespace {

constexpr gui::Rgba kInnerRing{110, 110, 110, 110};
constexpr gui::Rgba kPanelFill{22, 22, 22, 236};
// The lift runs from the canvas's bottom edge to the panel's middle. With half the height at 33,
// the panel's lower edge stays 15 above the bottom.
constexpr float kPanelHeight = 66, kPanelLift = 48, kPanelMargin = 10, kPanelPad = 5;
constexpr float kSliderGap = 8, kSliderMin = 180, kRowGap = 6;

// This decides whether to draw a pointer mark. The canvas item must be hovered, so a ring or
// crosshair does not show while another item covers the photo.
bool pointer_over(const CanvasTools& tools, const PhotoRect& rect) {
    const ImGuiIO& io = ImGui::GetIO();
    return tools.response.hovered && ImGui::IsMousePosValid(&io.MousePos) && rect.contains(io.MousePos);
}

// A slider over a brush fraction shown in percent; the fraction takes shown value / 100.
void percent_slider(const char* id, std::string_view label, float& field, double min, double max, double reset,
                    ImVec2 cell, const theme::Palette& p) {
    // The child window gives the slider a cell of fixed size, so three of them can stand side by
    // side in one row.
    ImGui::BeginChild(id, cell, false, ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoSavedSettings |
                                           ImGuiWindowFlags_NoBackground);
    const ToolParam param{label, label, ParamValue{ParamValue::Number{min, max, reset, 0.1, "%"}}};
    // The slider works on a percent copy and the fraction is written back on a change alone, so
    // drawing an untouched slider cannot disturb it through rounding. A fraction of 0.55 shows as
    // 55.
    double value = double(field) * 100;
    if (widgets::param_slider(param, value, widgets::SliderTrack::plain(), 5000.0, p).changed)
        field = static_cast<float>(value / 100);
    ImGui::EndChild();
}

}  // namespace

// The size is the ring's diameter as a fraction of the photo's longer side. On a photo shown at
// 1200 by 800, a size of 0.1 gives a radius of 60. The floor of 4 keeps a tiny brush visible.
float brush_ring_radius(const PhotoRect& rect, float size) {
    const ImVec2 s(rect.max.x - rect.min.x, rect.max.y - rect.min.y);
    return std::max(4.0f, std::max(s.x, s.y) * size * 0.5f);
}

// The panel is centred on the canvas, 24 narrower than it and at most 640 wide: a canvas of 1000
// gives 640, one of 500 gives 476.
PanelRect brush_panel_rect(ImVec2 canvas_min, ImVec2 canvas_max) {
    const float cx = (canvas_min.x + canvas_max.x) / 2, mid = canvas_max.y - kPanelLift;
    const float w = std::min(canvas_max.x - canvas_min.x - 24, 640.0f);
    return {ImVec2(cx - w / 2, mid - kPanelHeight / 2), ImVec2(cx + w / 2, mid + kPanelHeight / 2)};
}

// Runs once per frame while the brush owns the pointer: it draws the ring, feeds the current drag
// to the stroke and ends with the panel, which also closes a finished stroke.
void brush_paint(const CanvasTools& tools, App& app) {
    const theme::Palette& p = *tools.palette;
    const PhotoRect rect = photo_rect(tools);
    const ImGuiIO& io = ImGui::GetIO();
    BrushSettings& brush = app.edit.brush;

    if (pointer_over(tools, rect)) {
        ImDrawList* painter = ImGui::GetWindowDrawList();
        const float r = brush_ring_radius(rect, brush.size);
        painter->AddCircle(io.MousePos, r, gui::to_toolkit(brush.erase ? p.red : p.accent), 64, 1.4f);
        // The inner ring shrinks as softness grows: at 0 it meets the outer ring, at 0.55 it has
        // 0.725 of the radius, and at 1 it has half.
        painter->AddCircle(io.MousePos, (1 - 0.5f * brush.softness) * r, gui::to_toolkit(kInnerRing), 64, 0.8f);
    }

    // A press becomes a drag once the pointer moves past the toolkit's threshold; a click paints nothing.
    const bool dragging = tools.response.held && ImGui::IsMouseDragging(ImGuiMouseButton_Left);
    if (dragging) {
        // Two flags are needed because a drag can start beside the photo: brush_dragging marks the
        // drag, brush_stroke_begun marks that a first point has landed.
        if (!app.edit.brush_dragging) {
            app.edit.brush_dragging = true;
            app.edit.brush_stroke_begun = false;
        }
        // Positions off the photo are skipped without ending the stroke. When the pointer comes
        // back during the same drag, begin stays false and the stroke goes on.
        if (ImGui::IsMousePosValid(&io.MousePos) && rect.contains(io.MousePos)) {
            auto f = rect.fraction(io.MousePos);
            const std::array<float, 2> point{std::clamp(f[0], 0.0f, 1.0f), std::clamp(f[1], 0.0f, 1.0f)};
            // Each drag begins its own stroke at its first point on the photo.
            const bool begin = !app.edit.brush_stroke_begun;
            // With a target set, the stroke goes to that tool, which also needs the photo's place
            // on screen; without one it goes to the mask.
            if (app.edit.brush_target) {
                const ScreenRect screen{rect.min.x, rect.min.y, rect.max.x - rect.min.x, rect.max.y - rect.min.y};
                stroke_paint::paint_tool(app, *app.edit.brush_target, point, begin, screen);
            } else {
                stroke_paint::paint_mask(app, point, begin);
            }
            app.edit.brush_stroke_begun = true;
        }
    }
    brush_panel(tools, app);
}

void brush_panel(const CanvasTools& tools, App& app) {
    const theme::Palette& p = *tools.palette;
    // The end of a stroke: one step, recorded once the button is up.
    if (app.edit.brush_dragging && !tools.response.held) {
        app.edit.brush_dragging = false;
        // The label depends on brush_target, so the stroke must be recorded before the Done button
        // below can reset the target.
        app.edit_changed(stroke_paint::stroke_label(app.edit.brush_target));
    }

    BrushSettings& brush = app.edit.brush;
    const PanelRect box = brush_panel_rect(tools.canvas_min, tools.canvas_max);
    const ImVec2 size(box.max.x - box.min.x, box.max.y - box.min.y);
    // The panel floats over the canvas. The layout cursor is saved here and put back at the end,
    // so whatever is laid out next does not move.
    const ImVec2 cursor = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos(box.min);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(kPanelMargin, kPanelPad));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6, kRowGap));
    ImGui::PushStyleColor(ImGuiCol_ChildBg, IM_COL32(0, 0, 0, 0));
    // EndChild must follow BeginChild whatever it returns, so the call and the style pops stand
    // outside the if.
    if (ImGui::BeginChild("##brush-panel", size, false,
                          ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse |
                              ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_AlwaysUseWindowPadding)) {
        ImDrawList* painter = ImGui::GetWindowDrawList();
        painter->AddRectFilled(box.min, box.max, gui::to_toolkit(kPanelFill), 6);
        painter->AddRect(box.min, box.max, gui::to_toolkit(p.border_strong), 6, 0, 1);

        // The Done button's height sets the first row. The lower theme buttons are centred in it,
        // with the offset rounded to whole pixels: a row of 26 and buttons of 22 give 2.
        const float top = box.min.y + kPanelPad, row = widgets::icon_text_button_size(icons::Icon::None, "Done").y;
        const float left = box.min.x + kPanelMargin, right = box.max.x - kPanelMargin;
        const float button_h = widgets::theme_button_size("Paint").y;
        ImGui::SetCursorScreenPos(ImVec2(left, top + std::round((row - button_h) / 2)));
        if (widgets::theme_button("Paint", !brush.erase, p).clicked) brush.erase = false;
        ImGui::SameLine();
        if (widgets::theme_button("Erase", brush.erase, p).clicked) brush.erase = true;
        ImGui::SameLine();
        if (widgets::theme_button("Overlay", app.mask_overlay, p).clicked) {
            app.mask_overlay = !app.mask_overlay;
            app.preview_dirty = true;
        }
        const float done_w = widgets::icon_text_button_size(icons::Icon::None, "Done").x;
        ImGui::SetCursorScreenPos(ImVec2(right - done_w, top));
        if (widgets::icon_text_button(icons::Icon::None, "Done", p).clicked) {
            app.brush_active = false;
            // Clearing the target sends later strokes back to the mask unless a tool sets the
            // target again.
            app.edit.brush_target.reset();
        }

        const float row2 = top + row + kRowGap;
        const float avail = right - left;
        // At the full width of 640 the inner width is 620, which gives cells of about 201. Cells
        // stop shrinking at 180, which is reached at a panel width of 576.
        const float cell = std::max((avail - 2 * kSliderGap) / 3, kSliderMin);
        const ImVec2 cell_size(cell, 24);
        ImGui::SetCursorScreenPos(ImVec2(left, row2));
        percent_slider("##brush-size", "Size", brush.size, 0.2, 40, 10, cell_size, p);
        ImGui::SetCursorScreenPos(ImVec2(left + cell + kSliderGap, row2));
        percent_slider("##brush-softness", "Softness", brush.softness, 0, 100, 55, cell_size, p);
        ImGui::SetCursorScreenPos(ImVec2(left + 2 * (cell + kSliderGap), row2));
        percent_slider("##brush-flow", "Flow", brush.flow, 1, 100, 85, cell_size, p);
    }
    ImGui::EndChild();
    ImGui::PopStyleColor();
    ImGui::PopStyleVar(2);
    ImGui::SetCursorScreenPos(cursor);
}

// A click on the photo samples the white balance there and ends the pick. A click beside the photo
// returns early and leaves the eyedropper active.
void wb_eyedropper(const CanvasTools& tools, App& app) {
    const PhotoRect rect = photo_rect(tools);
    const ImGuiIO& io = ImGui::GetIO();
    if (pointer_over(tools, rect)) draw_crosshair(ImGui::GetWindowDrawList(), io.MousePos, *tools.palette);
    if (!tools.response.clicked || !ImGui::IsMousePosValid(&io.MousePos) || !rect.contains(io.MousePos)) return;
    const auto f = rect.fraction(io.MousePos);
    std::array<float, 2> at{std::clamp(f[0], 0.0f, 1.0f), std::clamp(f[1], 0.0f, 1.0f)};
    // The source place the displayed (cropped, turned, flipped) photo shows there.
    if (app.shown_picture && app.shown_picture->first == app.open_photo_id && app.shown_picture->second) {
        const codecs::Picture& picture = *app.shown_picture->second;
        // The mapping needs the pixel size of the picture on show. When no picture matches the
        // open photo, the displayed fraction is passed on as it is.
        at = engine::geometry::out_to_source(app.recipe.geometry, picture.width, picture.height, at);
    }
    app.white_balance_from_sample(at[0], at[1]);
    app.edit.picking_white_balance = false;
}

}  // namespace vantorel::ui::views::canvas_tools
