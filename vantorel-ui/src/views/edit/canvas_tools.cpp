#include "vantorel/ui/views/edit/canvas_tools.hpp"

#include <algorithm>
#include <array>

#include "vantorel/ui/views/edit/hue_drag.hpp"

namespace vantorel::ui::views::canvas_tools {

namespace {

bool placing_layer(const App& app) { return app.edit.placing; }

void hue_drag_tool(const CanvasTools& tools, App& app) {
    gui::Gui* gui = gui::Gui::current();
    if (!gui) return;
    hue_drag::interact(gui->memory(), app, tools.image_min, tools.image_max, tools.response, *tools.palette);
}

// The tools plug in here as they land; an owner without one only keeps the pointer.
const std::array<Owner, 9>& owner_table() {
    static const std::array<Owner, 9> table{{
        {CanvasTool::Crop, [](const App& a) { return a.crop_active; }, {}},
        {CanvasTool::Brush, [](const App& a) { return a.brush_active; }, {}},
        {CanvasTool::EraseObjectClick, [](const App& a) { return a.edit.erasing_object; }, {}},
        {CanvasTool::ObjectMaskClick, [](const App& a) { return a.edit.clicking_object; }, {}},
        {CanvasTool::MaskColorPick, [](const App& a) { return a.edit.picking_mask_color; }, {}},
        {CanvasTool::WbEyedropper, [](const App& a) { return a.edit.picking_white_balance; }, {}},
        {CanvasTool::HueDrag, [](const App& a) { return a.edit.hue_drag.has_value(); }, hue_drag_tool},
        {CanvasTool::PlaceLayer, placing_layer, {}},
        {CanvasTool::PlaceSkyOrOverlay, [](const App& a) { return a.edit.placing_tool.has_value(); }, {}},
    }};
    return table;
}

void run(const ToolFn& fn, const CanvasTools& tools, App& app) {
    if (fn) fn(tools, app);
}

}  // namespace

std::span<const Owner> owners() { return owner_table(); }

const DefaultChain& default_chain() {
    static const DefaultChain chain{};
    return chain;
}

const StrokeOverlayFn& stroke_overlay() {
    static const StrokeOverlayFn overlay{};
    return overlay;
}

ImVec2 clamped_pan(ImVec2 pan, ImVec2 delta, ImVec2 display_size, ImVec2 canvas_size) {
    const float gx = std::max((display_size.x - canvas_size.x) * 0.5f, 0.0f);
    const float gy = std::max((display_size.y - canvas_size.y) * 0.5f, 0.0f);
    return {std::clamp(pan.x + delta.x, -gx, gx), std::clamp(pan.y + delta.y, -gy, gy)};
}

Dispatch CanvasTools::interact(App& app, std::span<const Owner> table, const DefaultChain& chain,
                               const StrokeOverlayFn& strokes) const {
    Dispatch out;
    const auto take = [&](const Owner& owner) {
        out.owner = owner.tool;
        run(owner.run, *this, app);
        return out;
    };
    const auto crop = std::ranges::find(table, CanvasTool::Crop, &Owner::tool);
    const auto crop_on = [&] { return crop != table.end() && crop->on(app); };
    if (crop_on()) return take(*crop);
    // No strokes over the unedited photo; the owner still gets the pointer.
    if (!before) {
        ImDrawList* painter = ImGui::GetWindowDrawList();
        const ImVec2 clip_min = painter->GetClipRectMin(), clip_max = painter->GetClipRectMax();
        painter->PushClipRect(ImVec2(std::max(image_min.x, clip_min.x), std::max(image_min.y, clip_min.y)),
                              ImVec2(std::min(image_max.x, clip_max.x), std::min(image_max.y, clip_max.y)));
        if (strokes) strokes(painter, *this, app);
        painter->PopClipRect();
        out.strokes_drawn = static_cast<bool>(strokes);
        if (crop_on()) return take(*crop);
    }
    for (const Owner& owner : table)
        if (owner.tool != CanvasTool::Crop && owner.on(app)) return take(owner);
    out.owner = CanvasTool::Default;
    if (chain.spots && chain.spots(*this, app)) return out;
    run(chain.place_point, *this, app);
    run(chain.gradient_drag, *this, app);
    if (!app.fit && !split_active && response.held && (drag_delta.x != 0 || drag_delta.y != 0)) {
        const ImVec2 canvas(canvas_max.x - canvas_min.x, canvas_max.y - canvas_min.y);
        app.edit.pan = clamped_pan(app.edit.pan, drag_delta, display_size, canvas);
        out.panned = true;
    }
    return out;
}

std::string_view tool_name(CanvasTool tool) {
    static constexpr std::array<std::string_view, 10> kNames{
        "Crop", "Brush", "EraseObjectClick", "ObjectMaskClick", "MaskColorPick", "WbEyedropper",
        "HueDrag", "PlaceLayer", "PlaceSkyOrOverlay", "Default"};
    return kNames[static_cast<std::size_t>(tool)];
}

}  // namespace vantorel::ui::views::canvas_tools
