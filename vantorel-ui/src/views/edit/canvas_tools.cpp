#include "vantorel/ui/views/edit/canvas_tools.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include <fmt/format.h>

#include <imgui_internal.h>

#include "vantorel/codecs/color/color.hpp"
#include "vantorel/engine/geometry.hpp"
#include "vantorel/ui/views/masks/masks_ui.hpp"
#include "vantorel/ui/views/masks/stroke_overlay.hpp"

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
        {CanvasTool::Brush, [](const App& a) { return a.brush_active; }, brush_paint},
        {CanvasTool::EraseObjectClick, [](const App& a) { return a.edit.erasing_object; }, {}},
        {CanvasTool::ObjectMaskClick, [](const App& a) { return a.edit.clicking_object; }, {}},
        {CanvasTool::MaskColorPick, [](const App& a) { return a.edit.picking_mask_color; }, pick_mask_color},
        {CanvasTool::WbEyedropper, [](const App& a) { return a.edit.picking_white_balance; }, wb_eyedropper},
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
    static const DefaultChain chain{{}, {}, gradient_drag};
    return chain;
}

const StrokeOverlayFn& stroke_overlay() {
    static const StrokeOverlayFn overlay = [](ImDrawList* painter, const CanvasTools& tools, const App& app) {
        views::stroke_overlay::draw(painter, app, tools.image_min, tools.image_max, *tools.palette);
    };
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

// ---- What every tool on the photo shares ----

ImVec2 PhotoRect::size() const { return {std::max(max.x - min.x, 1.0f), std::max(max.y - min.y, 1.0f)}; }

std::array<float, 2> PhotoRect::fraction(ImVec2 q) const {
    const ImVec2 s = size();
    return {(q.x - min.x) / s.x, (q.y - min.y) / s.y};
}

std::array<float, 2> PhotoRect::movement(ImVec2 d) const {
    const ImVec2 s = size();
    return {d.x / s.x, d.y / s.y};
}

ImVec2 PhotoRect::screen(std::array<float, 2> p) const {
    return {min.x + p[0] * (max.x - min.x), min.y + p[1] * (max.y - min.y)};
}

bool PhotoRect::contains(ImVec2 q) const { return q.x >= min.x && q.x <= max.x && q.y >= min.y && q.y <= max.y; }

PhotoRect photo_rect(const CanvasTools& tools) { return {tools.image_min, tools.image_max}; }

gui::Rgba scaled(gui::Rgba c, float f) {
    const auto one = [f](std::uint8_t v) {
        return static_cast<std::uint8_t>(std::floor(std::clamp(f * static_cast<float>(v) + 0.5f, 0.0f, 255.0f)));
    };
    return {one(c.r), one(c.g), one(c.b), one(c.a)};
}

void canvas_handle(const CanvasTools& tools, ImGuiID id, ImVec2 centre, float half, std::span<const ImGuiID> below) {
    ImGuiContext& g = *GImGui;
    const ImRect box(ImVec2(centre.x - half, centre.y - half), ImVec2(centre.x + half, centre.y + half));
    // No layout: the handle lies over the canvas item, which keeps the cursor where it was.
    if (!ImGui::ItemAdd(box, id)) return;
    const auto under = [&](ImGuiID other) {
        return other != 0 && (other == tools.response.id || std::ranges::find(below, other) != below.end());
    };
    // The toolkit gives the pointer to the first item under it; a handle lies on top instead. It may
    // also take the press that the canvas (or a handle under it) took in this very frame.
    if (under(g.HoveredId)) g.HoveredIdAllowOverlap = true;
    if (under(g.ActiveId) && (g.ActiveId == tools.response.id || g.ActiveIdIsJustActivated)) g.ActiveIdAllowOverlap = true;
    bool hovered = false, held = false;
    ImGui::ButtonBehavior(box, id, &hovered, &held, ImGuiButtonFlags_MouseButtonLeft);
}

HandleState handle_state(ImGuiID id) {
    const ImGuiContext& g = *GImGui;
    HandleState s;
    s.held = g.ActiveId == id;
    s.hovered = g.HoveredId == id || s.held;
    s.just_pressed = s.held && g.ActiveIdIsJustActivated;
    s.stopped = !s.held && g.ActiveIdPreviousFrame == id;
    return s;
}

// ---- Gradient handles ----

namespace {

using Point = std::array<float, 2>;

constexpr float kDegrees = 57.29578f;
constexpr gui::Rgba kGuide{200, 200, 200, 200};
constexpr gui::Rgba kWhite{255, 255, 255, 255};

Point rotated(float a, float x, float y) {
    return {x * std::cos(a) - y * std::sin(a), x * std::sin(a) + y * std::cos(a)};
}
Point plus(Point a, Point b) { return {a[0] + b[0], a[1] + b[1]}; }
Point clamp01(Point p) { return {std::clamp(p[0], 0.0f, 1.0f), std::clamp(p[1], 0.0f, 1.0f)}; }
float radians(float degrees) { return degrees * std::numbers::pi_v<float> / 180; }
// The inner outline's scale and the feather handle's share of the radius.
float inner_scale(float feather) { return std::clamp(1 - feather / 100, 0.0f, 1.0f); }

std::string_view hint(std::uint8_t kind) {
    switch (kind) {
        case 0:
        case 1: return "Drag to set where the gradient starts and ends";
        case 2:
        case 3: return "Drag to move";
        case 4:
        case 5: return "Drag to resize";
        case 6: return "Drag to rotate";
        default: return "Drag to soften the edge";
    }
}

// The selected part when it is a gradient: a copy of its shape.
std::optional<MaskShape> selected_gradient(const App& app) {
    if (!app.mask_target || !app.mask_part) return std::nullopt;
    const Mask* mask = app.recipe.mask_of(*app.mask_target);
    if (!mask) return std::nullopt;
    const auto node = std::ranges::find(mask->nodes, *app.mask_part, &MaskNode::id);
    if (node == mask->nodes.end()) return std::nullopt;
    const MaskShape::Kind kind = node->shape.kind();
    if (kind != MaskShape::Kind::Linear && kind != MaskShape::Kind::Radial) return std::nullopt;
    return node->shape;
}

// The selected part of the target's mask in the open recipe, for changing; null when it is gone.
MaskNode* selected_node(App& app) {
    if (!app.mask_target || !app.mask_part) return nullptr;
    std::optional<Mask>* slot = app.recipe.mask_slot(*app.mask_target);
    if (!slot || !*slot) return nullptr;
    const auto node = std::ranges::find((*slot)->nodes, *app.mask_part, &MaskNode::id);
    return node == (*slot)->nodes.end() ? nullptr : &*node;
}

void draw_guides(ImDrawList* painter, const MaskShape& shape, const PhotoRect& rect, const theme::Palette& p) {
    if (const auto* linear = std::get_if<MaskShape::Linear>(&shape.shape)) {
        const ImVec2 s(rect.max.x - rect.min.x, rect.max.y - rect.min.y);
        const float dx = linear->to[0] - linear->from[0], dy = linear->to[1] - linear->from[1];
        // Perpendicular to the gradient in photo fractions, as long as the photo's diagonal.
        ImVec2 v(-dy * s.x, dx * s.y);
        const float length = std::sqrt(v.x * v.x + v.y * v.y);
        if (length > 0) v = ImVec2(v.x / length, v.y / length);
        const float diagonal = std::sqrt(s.x * s.x + s.y * s.y);
        v = ImVec2(v.x * diagonal, v.y * diagonal);
        for (const Point& end : {linear->from, linear->to}) {
            const ImVec2 c = rect.screen(end);
            painter->AddLine(ImVec2(c.x - v.x, c.y - v.y), ImVec2(c.x + v.x, c.y + v.y), gui::to_toolkit(kGuide), 1.2f);
        }
        painter->AddLine(rect.screen(linear->from), rect.screen(linear->to), gui::to_toolkit(p.accent), 1.0f);
    } else if (const auto* radial = std::get_if<MaskShape::Radial>(&shape.shape)) {
        const float a = radians(radial->angle);
        const auto outer = ellipse_outline(radial->center, radial->radius, a, 1, rect);
        painter->AddPolyline(outer.data(), static_cast<int>(outer.size()), gui::to_toolkit(kGuide), ImDrawFlags_Closed,
                             1.2f);
        const gui::Rgba inner_colour = scaled(p.accent, 0.7f);
        const float width = inner_colour == gui::Rgba{0, 0, 0, 0} ? 0.0f : 1.0f;
        const auto inner = ellipse_outline(radial->center, radial->radius, a, inner_scale(radial->feather), rect);
        if (width > 0)
            painter->AddPolyline(inner.data(), static_cast<int>(inner.size()), gui::to_toolkit(inner_colour),
                                 ImDrawFlags_Closed, width);
    }
}

}  // namespace

std::vector<GradientHandle> gradient_handles(const MaskShape& shape) {
    if (const auto* l = std::get_if<MaskShape::Linear>(&shape.shape))
        return {{0, l->from}, {1, l->to}, {2, {(l->from[0] + l->to[0]) / 2, (l->from[1] + l->to[1]) / 2}}};
    if (const auto* r = std::get_if<MaskShape::Radial>(&shape.shape)) {
        const float a = radians(r->angle), rx = r->radius[0], ry = r->radius[1];
        const float k = inner_scale(r->feather);
        return {{3, r->center},
                {4, plus(r->center, rotated(a, rx, 0))},
                {5, plus(r->center, rotated(a, 0, ry))},
                {6, plus(r->center, rotated(a, 1.3f * rx, 0))},
                {7, plus(r->center, rotated(a, 0, -ry * k))}};
    }
    return {};
}

void drag_gradient_handle(MaskShape& shape, std::uint8_t kind, Point pos, Point delta) {
    if (auto* l = std::get_if<MaskShape::Linear>(&shape.shape)) {
        switch (kind) {
            case 0: l->from = clamp01(pos); break;
            case 1: l->to = clamp01(pos); break;
            case 2:
                l->from = plus(l->from, delta);
                l->to = plus(l->to, delta);
                break;
            default: break;
        }
        return;
    }
    auto* r = std::get_if<MaskShape::Radial>(&shape.shape);
    if (!r || kind < 3 || kind > 7) return;
    const float a = radians(r->angle);
    const float dx = pos[0] - r->center[0], dy = pos[1] - r->center[1];
    const float x = dx * std::cos(a) + dy * std::sin(a), y = -dx * std::sin(a) + dy * std::cos(a);
    switch (kind) {
        case 3: r->center = clamp01(pos); break;
        case 4: r->radius[0] = std::clamp(std::fabs(x), 0.01f, 2.0f); break;
        case 5: r->radius[1] = std::clamp(std::fabs(y), 0.01f, 2.0f); break;
        case 6: r->angle = std::atan2(dy, dx) * kDegrees; break;
        default: r->feather = std::clamp((1 - std::fabs(y) / std::max(r->radius[1], 0.01f)) * 100, 0.0f, 100.0f); break;
    }
}

std::array<ImVec2, 65> ellipse_outline(Point center, Point radius, float angle, float scale, const PhotoRect& rect) {
    std::array<ImVec2, 65> out;
    for (std::size_t i = 0; i < 64; ++i) {
        const float t = 2 * std::numbers::pi_v<float> * static_cast<float>(i) / 64;
        out[i] = rect.screen(plus(center, rotated(angle, radius[0] * scale * std::cos(t), radius[1] * scale * std::sin(t))));
    }
    out[64] = out[0];
    return out;
}

void gradient_drag(const CanvasTools& tools, App& app) {
    const std::optional<MaskShape> shape = selected_gradient(app);
    if (!shape) return;
    const theme::Palette& p = *tools.palette;
    const PhotoRect rect = photo_rect(tools);
    ImDrawList* painter = ImGui::GetWindowDrawList();
    draw_guides(painter, *shape, rect, p);

    const std::vector<GradientHandle> handles = gradient_handles(*shape);
    std::vector<ImGuiID> ids;
    for (const GradientHandle& h : handles) {
        const std::string key = fmt::format("gradient-{}-{}", *app.mask_part, h.kind);
        const ImGuiID id = ImGui::GetID(key.c_str());
        canvas_handle(tools, id, rect.screen(h.pos), 10, ids);
        ids.push_back(id);
    }

    const ImGuiIO& io = ImGui::GetIO();
    const bool linear = shape->kind() == MaskShape::Kind::Linear;
    std::optional<std::string_view> label;
    std::optional<std::string_view> hovered_hint;
    for (std::size_t i = 0; i < handles.size(); ++i) {
        const GradientHandle& h = handles[i];
        const HandleState state = handle_state(ids[i]);
        const ImVec2 c = rect.screen(h.pos);
        const gui::Rgba fill = h.kind == 6 ? kWhite : scaled(p.accent, state.hovered ? 1.0f : 0.75f);
        const float radius = h.kind == 2 || h.kind == 3 ? 7.0f : 5.0f;
        painter->AddCircleFilled(c, radius, gui::to_toolkit(fill), 32);
        painter->AddCircle(c, radius, gui::to_toolkit(kWhite), 32, 1.5f);
        if (state.hovered) hovered_hint = hint(h.kind);
        if (state.held && ImGui::IsMousePosValid(&io.MousePos)) {
            if (MaskNode* node = selected_node(app)) {
                // The press itself moves nothing: the pointer may have jumped there in this frame.
                const Point delta = state.just_pressed ? Point{0, 0} : rect.movement(io.MouseDelta);
                const MaskShape before = node->shape;
                drag_gradient_handle(node->shape, h.kind, rect.fraction(io.MousePos), delta);
                if (node->shape != before) app.preview_dirty = true;
            }
        }
        if (state.stopped) label = linear ? "Mask: linear gradient" : "Mask: radial gradient";
    }
    if (hovered_hint) {
        ImGui::BeginTooltip();
        ImGui::TextUnformatted(hovered_hint->data(), hovered_hint->data() + hovered_hint->size());
        ImGui::EndTooltip();
    }
    if (label) app.edit_changed(*label);
}

// ---- Colour pick ----

void draw_crosshair(ImDrawList* painter, ImVec2 q, const theme::Palette& palette) {
    painter->AddCircle(q, 9, gui::to_toolkit(palette.accent), 32, 1.5f);
    painter->AddLine(ImVec2(q.x - 13, q.y), ImVec2(q.x + 13, q.y), IM_COL32_WHITE, 1.0f);
    painter->AddLine(ImVec2(q.x, q.y - 13), ImVec2(q.x, q.y + 13), IM_COL32_WHITE, 1.0f);
}

void pick_mask_color(const CanvasTools& tools, App& app) {
    const PhotoRect rect = photo_rect(tools);
    const ImGuiIO& io = ImGui::GetIO();
    const bool pointer_known = ImGui::IsMousePosValid(&io.MousePos);
    if (tools.response.hovered && pointer_known && rect.contains(io.MousePos))
        draw_crosshair(ImGui::GetWindowDrawList(), io.MousePos, *tools.palette);
    if (!tools.response.clicked) return;
    app.edit.picking_mask_color = false;
    if (!pointer_known || !rect.contains(io.MousePos)) return;
    const auto [u, v] = rect.fraction(io.MousePos);

    std::optional<std::array<float, 3>> picked;
    if (app.shown_picture && app.shown_picture->first == app.open_photo_id && app.shown_picture->second) {
        // The source place the displayed (cropped, turned, flipped) photo shows there.
        const codecs::Picture& picture = *app.shown_picture->second;
        const auto source = engine::geometry::out_to_source(app.recipe.geometry, picture.width, picture.height, {u, v});
        picked = masks_ui::sample_color(picture, source[0], source[1]);
    }
    if (!picked && app.hover_color) picked = codecs::color::display_to_linear(*app.hover_color, false);
    if (!picked || !app.mask_target || !app.mask_part) return;
    const Mask* stored = app.recipe.mask_of(*app.mask_target);
    if (!stored) return;
    Mask copy = *stored;
    const auto node = std::ranges::find(copy.nodes, *app.mask_part, &MaskNode::id);
    if (node == copy.nodes.end()) return;
    auto* colour = std::get_if<MaskShape::Color>(&node->shape.shape);
    if (!colour) return;
    colour->color = *picked;
    app.set_mask(*app.mask_target, std::move(copy), "Mask: color picked");
}

}  // namespace vantorel::ui::views::canvas_tools
