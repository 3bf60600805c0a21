/*
 * Decides in each frame which tool owns the pointer on the photo, and holds most of those tools
 * along with the geometry they share. CanvasTools::interact tries crop first, then draws the
 * strokes, walks the owner table, and falls back to the default chain of spots, point markers,
 * gradient handles and panning. PhotoRect turns screen positions into photo fractions and back.
 * Tools with handles register them first, then read their state, change the recipe and mark the
 * preview dirty, and call edit_changed when the drag stops. What has to outlast a frame lives in
 * App or in the gui's memory.
 */
#include "vantorel/ui/views/edit/canvas_tools.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <utility>

#include <fmt/format.h>

#include <imgui_internal.h>

#include "vantorel/codecs/color/color.hpp"
#include "vantorel/contract/tools.hpp"
#include "vantorel/engine/geometry.hpp"
#include "vantorel/ui/gui/widgets.hpp"
#include "vantorel/ui/views/masks/clone_ui.hpp"
#include "vantorel/ui/views/masks/layer_place.hpp"
#include "vantorel/ui/views/masks/masks_ui.hpp"
#include "vantorel/ui/views/masks/stroke_overlay.hpp"

#include "vantorel/ui/views/edit/hue_drag.hpp"
#include "vantorel/ui/views/edit/param_rows.hpp"

namespace vantorel::ui::views::canvas_tools {

namespace {

bool placing_layer(const App& app) { return app.placing_layer(); }

// The hue drag keeps its state in the gui's memory, so without a current Gui there is nothing to
// run it on.
void hue_drag_tool(const CanvasTools& tools, App& app) {
    gui::Gui* gui = gui::Gui::current();
    if (!gui) return;
    hue_drag::interact(gui->memory(), app, tools.image_min, tools.image_max, tools.response, *tools.palette);
}

// The tools plug in here as they land; an owner without one only keeps the pointer.
const std::array<Owner, 9>& owner_table() {
    // The order is the priority: interact stops at the first entry whose predicate holds. An entry
    // with an empty run function still blocks the default chain, so the photo does not pan while
    // the user is clicking on an object.
    static const std::array<Owner, 9> table{{
        {CanvasTool::Crop, [](const App& a) { return a.crop_active; }, crop_tool},
        {CanvasTool::Brush, [](const App& a) { return a.brush_active; }, brush_paint},
        {CanvasTool::EraseObjectClick, [](const App& a) { return a.edit.erasing_object; }, {}},
        {CanvasTool::ObjectMaskClick, [](const App& a) { return a.edit.clicking_object; }, {}},
        {CanvasTool::MaskColorPick, [](const App& a) { return a.edit.picking_mask_color; }, pick_mask_color},
        {CanvasTool::WbEyedropper, [](const App& a) { return a.edit.picking_white_balance; }, wb_eyedropper},
        {CanvasTool::HueDrag, [](const App& a) { return a.edit.hue_drag.has_value(); }, hue_drag_tool},
        {CanvasTool::PlaceLayer, placing_layer, place_layer},
        {CanvasTool::PlaceSkyOrOverlay, [](const App& a) { return a.edit.placing_tool.has_value(); },
         place_sky_or_overlay},
    }};
    return table;
}

// Both the owner table and the default chain may hold empty functions, and calling an empty
// std::function would throw.
void run(const ToolFn& fn, const CanvasTools& tools, App& app) {
    if (fn) fn(tools, app);
}

}  // namespace

std::span<const Owner> owners() { return owner_table(); }

// The order matters: while spots reports that a spot is being placed, interact skips the point
// markers, the gradient handles and panning.
const DefaultChain& default_chain() {
    static const DefaultChain chain{spots, place_point, gradient_drag};
    return chain;
}

const StrokeOverlayFn& stroke_overlay() {
    static const StrokeOverlayFn overlay = [](ImDrawList* painter, const CanvasTools& tools, const App& app) {
        views::stroke_overlay::draw(painter, app, tools.image_min, tools.image_max, *tools.palette);
    };
    return overlay;
}

// The pan may reach half of what sticks out beyond the canvas on each axis. A photo 1000 wide on a
// canvas of 600 can move 200 either way, so a pan of 150 with a delta of 100 stops at 200. On an
// axis where the photo fits, the limit is 0 and it stays centred.
ImVec2 clamped_pan(ImVec2 pan, ImVec2 delta, ImVec2 display_size, ImVec2 canvas_size) {
    const float gx = std::max((display_size.x - canvas_size.x) * 0.5f, 0.0f);
    const float gy = std::max((display_size.y - canvas_size.y) * 0.5f, 0.0f);
    return {std::clamp(pan.x + delta.x, -gx, gx), std::clamp(pan.y + delta.y, -gy, gy)};
}

// One frame of pointer handling. The table, the chain and the stroke overlay come in as arguments,
// and the result tells who owned the frame, whether the overlay ran and whether the photo was
// panned.
Dispatch CanvasTools::interact(App& app, std::span<const Owner> table, const DefaultChain& chain,
                               const StrokeOverlayFn& strokes) const {
    Dispatch out;
    const auto take = [&](const Owner& owner) {
        out.owner = owner.tool;
        run(owner.run, *this, app);
        return out;
    };
    // Crop is looked up by its tool and not by position, so a table without a crop entry works
    // too.
    const auto crop = std::ranges::find(table, CanvasTool::Crop, &Owner::tool);
    const auto crop_on = [&] { return crop != table.end() && crop->on(app); };
    // An active crop takes the frame before the overlay, so no strokes are drawn under the crop
    // frame.
    if (crop_on()) return take(*crop);
    // No strokes over the unedited photo; the owner still gets the pointer.
    if (!before) {
        ImDrawList* painter = ImGui::GetWindowDrawList();
        const ImVec2 clip_min = painter->GetClipRectMin(), clip_max = painter->GetClipRectMax();
        // PushClipRect replaces the current clip unless told to intersect, so the photo's
        // rectangle is cut to the existing clip by hand. Otherwise strokes on a zoomed photo would
        // spill outside the canvas.
        painter->PushClipRect(ImVec2(std::max(image_min.x, clip_min.x), std::max(image_min.y, clip_min.y)),
                              ImVec2(std::min(image_max.x, clip_max.x), std::min(image_max.y, clip_max.y)));
        if (strokes) strokes(painter, *this, app);
        painter->PopClipRect();
        // This records that an overlay callback ran, not that there were strokes for it to draw.
        out.strokes_drawn = static_cast<bool>(strokes);
        // The loop below leaves crop out, so this is the last place where it can take the frame.
        if (crop_on()) return take(*crop);
    }
    for (const Owner& owner : table)
        if (owner.tool != CanvasTool::Crop && owner.on(app)) return take(owner);
    out.owner = CanvasTool::Default;
    // The owner stays Default even when spots keeps the pointer to itself and ends the chain here.
    if (chain.spots && chain.spots(*this, app)) return out;
    run(chain.place_point, *this, app);
    run(chain.gradient_drag, *this, app);
    // Panning needs a photo that is not fitted to the canvas and no split view. A press without
    // movement is not reported as a pan.
    if (!app.fit && !split_active && response.held && (drag_delta.x != 0 || drag_delta.y != 0)) {
        const ImVec2 canvas(canvas_max.x - canvas_min.x, canvas_max.y - canvas_min.y);
        app.edit.pan = clamped_pan(app.edit.pan, drag_delta, display_size, canvas);
        out.panned = true;
    }
    return out;
}

// The enum value is the index, so the names must stand in the enum's order, and a new tool needs
// its name at the matching place.
std::string_view tool_name(CanvasTool tool) {
    static constexpr std::array<std::string_view, 10> kNames{
        "Crop", "Brush", "EraseObjectClick", "ObjectMaskClick", "MaskColorPick", "WbEyedropper",
        "HueDrag", "PlaceLayer", "PlaceSkyOrOverlay", "Default"};
    return kNames[static_cast<std::size_t>(tool)];
}

// ---- What every tool on the photo shares ----

ImVec2 PhotoRect::size() const { return {std::max(max.x - min.x, 1.0f), std::max(max.y - min.y, 1.0f)}; }

// The result is not clamped: a point beside the photo gives values below 0 or above 1, and callers
// that store it clamp it. With the photo from 100 to 500, x = 200 gives 0.25. size() is at least 1
// on each axis, so a collapsed photo cannot cause a division by zero.
std::array<float, 2> PhotoRect::fraction(ImVec2 q) const {
    const ImVec2 s = size();
    return {(q.x - min.x) / s.x, (q.y - min.y) / s.y};
}

// A movement has no origin, so the photo's corner is not subtracted: 20 pixels on a photo 400 wide
// are 0.05.
std::array<float, 2> PhotoRect::movement(ImVec2 d) const {
    const ImVec2 s = size();
    return {d.x / s.x, d.y / s.y};
}

// Undoes fraction() as long as the photo measures at least one pixel each way, since the extent
// used here has no lower limit.
ImVec2 PhotoRect::screen(std::array<float, 2> p) const {
    return {min.x + p[0] * (max.x - min.x), min.y + p[1] * (max.y - min.y)};
}

// All four edges count as inside. A NaN coordinate fails its comparisons and so counts as outside.
bool PhotoRect::contains(ImVec2 q) const { return q.x >= min.x && q.x <= max.x && q.y >= min.y && q.y <= max.y; }

PhotoRect photo_rect(const CanvasTools& tools) { return {tools.image_min, tools.image_max}; }

// Alpha is scaled with the colour channels. Adding a half before the floor rounds to the nearest
// step: 255 at 0.75 is 191.25 and becomes 191. The clamp keeps factors above 1 within a byte.
gui::Rgba scaled(gui::Rgba c, float f) {
    const auto one = [f](std::uint8_t v) {
        return static_cast<std::uint8_t>(std::floor(std::clamp(f * static_cast<float>(v) + 0.5f, 0.0f, 255.0f)));
    };
    return {one(c.r), one(c.g), one(c.b), one(c.a)};
}

// The handle's hit area is a square with sides of twice `half`, usually larger than the mark drawn
// for it.
void canvas_handle(const CanvasTools& tools, ImGuiID id, ImVec2 centre, float half, std::span<const ImGuiID> below) {
    canvas_region(tools, id, ImVec2(centre.x - half, centre.y - half), ImVec2(centre.x + half, centre.y + half), below);
}

// Makes an area over the canvas draggable without taking part in the layout. `below` lists the ids
// registered earlier in this frame that this region may cover, so callers register from bottom to
// top. The outcome is read afterwards with handle_state.
void canvas_region(const CanvasTools& tools, ImGuiID id, ImVec2 min, ImVec2 max, std::span<const ImGuiID> below) {
    ImGuiContext& g = *GImGui;
    const ImRect box(min, max);
    // No layout: the handle lies over the canvas item, which keeps the cursor where it was.
    if (!ImGui::ItemAdd(box, id)) return;
    const auto under = [&](ImGuiID other) {
        return other != 0 && (other == tools.response.id || std::ranges::find(below, other) != below.end());
    };
    // The toolkit gives the pointer to the first item under it; a handle lies on top instead. It may
    // also take the press that the canvas (or a handle under it) took in this very frame.
    if (under(g.HoveredId)) g.HoveredIdAllowOverlap = true;
    // The canvas may lose its press to a handle at any time, but another handle only in the frame
    // it was pressed. A drag already running is therefore not taken over by a handle that the
    // pointer crosses.
    if (under(g.ActiveId) && (g.ActiveId == tools.response.id || g.ActiveIdIsJustActivated)) g.ActiveIdAllowOverlap = true;
    // These results are dropped on purpose: a region registered later may still take the pointer,
    // so they could be out of date by the end of the frame.
    bool hovered = false, held = false;
    ImGui::ButtonBehavior(box, id, &hovered, &held, ImGuiButtonFlags_MouseButtonLeft);
}

// Call this after the whole set of overlapping handles has been registered, since a later one can
// still take over the hover or the press. A held handle also counts as hovered, so it keeps its
// highlight when the pointer runs ahead of it.
HandleState handle_state(ImGuiID id) {
    const ImGuiContext& g = *GImGui;
    HandleState s;
    s.held = g.ActiveId == id;
    s.hovered = g.HoveredId == id || s.held;
    s.just_pressed = s.held && g.ActiveIdIsJustActivated;
    // True in the one frame after the handle let go, which is where callers record the finished
    // drag.
    s.stopped = !s.held && g.ActiveIdPreviousFrame == id;
    return s;
}

// ---- Gradient handles ----

namespace {

using Point = std::array<float, 2>;

constexpr float kDegrees = 57.29578f;
constexpr gui::Rgba kGuide{200, 200, 200, 200};
constexpr gui::Rgba kWhite{255, 255, 255, 255};

// The turn takes place in photo fractions with y pointing down, so a quarter turn takes (1, 0) to
// (0, 1), from the right to below. On a photo that is not square, the shape seen on screen is
// stretched accordingly.
Point rotated(float a, float x, float y) {
    return {x * std::cos(a) - y * std::sin(a), x * std::sin(a) + y * std::cos(a)};
}
Point plus(Point a, Point b) { return {a[0] + b[0], a[1] + b[1]}; }
Point clamp01(Point p) { return {std::clamp(p[0], 0.0f, 1.0f), std::clamp(p[1], 0.0f, 1.0f)}; }
float radians(float degrees) { return degrees * std::numbers::pi_v<float> / 180; }
// The inner outline's scale and the feather handle's share of the radius.
float inner_scale(float feather) { return std::clamp(1 - feather / 100, 0.0f, 1.0f); }

// The kinds are the numbers that gradient_handles gives out: 0 to 2 belong to a linear gradient
// and 3 to 7 to a radial one. Kind 7, the feather, falls to the default.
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
    // There are two ways to have no mask here: no slot for the target, or a slot that is empty.
    std::optional<Mask>* slot = app.recipe.mask_slot(*app.mask_target);
    if (!slot || !*slot) return nullptr;
    const auto node = std::ranges::find((*slot)->nodes, *app.mask_part, &MaskNode::id);
    // The pointer leads into the recipe's own node list, so it must not be kept past a change to
    // that list.
    return node == (*slot)->nodes.end() ? nullptr : &*node;
}

// A linear gradient shows a line across each end and the axis between them. A radial one shows its
// outer ellipse and the inner one where the feather begins.
void draw_guides(ImDrawList* painter, const MaskShape& shape, const PhotoRect& rect, const theme::Palette& p) {
    if (const auto* linear = std::get_if<MaskShape::Linear>(&shape.shape)) {
        const ImVec2 s(rect.max.x - rect.min.x, rect.max.y - rect.min.y);
        const float dx = linear->to[0] - linear->from[0], dy = linear->to[1] - linear->from[1];
        // Perpendicular to the gradient in photo fractions, as long as the photo's diagonal.
        ImVec2 v(-dy * s.x, dx * s.y);
        const float length = std::sqrt(v.x * v.x + v.y * v.y);
        // When both ends coincide there is no direction. The vector stays zero, nothing is divided
        // by zero and the cross lines shrink to points.
        if (length > 0) v = ImVec2(v.x / length, v.y / length);
        const float diagonal = std::sqrt(s.x * s.x + s.y * s.y);
        // One diagonal to either side is long enough to cross the whole photo from any point on
        // it.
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
        // With a feather of 100 the scale is 0 and the inner outline collapses onto the centre;
        // with 0 it lies on the outer one.
        const auto inner = ellipse_outline(radial->center, radial->radius, a, inner_scale(radial->feather), rect);
        if (width > 0)
            painter->AddPolyline(inner.data(), static_cast<int>(inner.size()), gui::to_toolkit(inner_colour),
                                 ImDrawFlags_Closed, width);
    }
}

}  // namespace

// Handles come in drawing order, a later one on top, with the kinds that hint and
// drag_gradient_handle switch on. Other shapes give an empty list and so cannot be dragged here.
std::vector<GradientHandle> gradient_handles(const MaskShape& shape) {
    if (const auto* l = std::get_if<MaskShape::Linear>(&shape.shape))
        return {{0, l->from}, {1, l->to}, {2, {(l->from[0] + l->to[0]) / 2, (l->from[1] + l->to[1]) / 2}}};
    if (const auto* r = std::get_if<MaskShape::Radial>(&shape.shape)) {
        const float a = radians(r->angle), rx = r->radius[0], ry = r->radius[1];
        const float k = inner_scale(r->feather);
        // The positions are laid out on the ellipse's own axes and then turned with it. The
        // rotation handle sits at 1.3 times the x radius, clear of the resize handle. The feather
        // handle lies on the negative y side at the inner outline: a feather of 40 puts it at 0.6
        // of the y radius.
        return {{3, r->center},
                {4, plus(r->center, rotated(a, rx, 0))},
                {5, plus(r->center, rotated(a, 0, ry))},
                {6, plus(r->center, rotated(a, 1.3f * rx, 0))},
                {7, plus(r->center, rotated(a, 0, -ry * k))}};
    }
    return {};
}

// Changes the shape for one handle. Kind 2 moves by `delta`; the others are set from the pointer's
// position `pos`. Both are photo fractions. A kind that does not belong to the shape changes
// nothing.
void drag_gradient_handle(MaskShape& shape, std::uint8_t kind, Point pos, Point delta) {
    if (auto* l = std::get_if<MaskShape::Linear>(&shape.shape)) {
        switch (kind) {
            case 0: l->from = clamp01(pos); break;
            case 1: l->to = clamp01(pos); break;
            // Both ends get the same delta and no clamp, so the gradient keeps its length and
            // direction even when an end leaves the photo. Clamping one end would bend it.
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
    // Turns the pointer's offset back into the ellipse's own axes, undoing rotated(). At an angle
    // of 90 degrees, a pointer 0.2 below the centre has x = 0.2 and y = 0.
    const float x = dx * std::cos(a) + dy * std::sin(a), y = -dx * std::sin(a) + dy * std::cos(a);
    switch (kind) {
        case 3: r->center = clamp01(pos); break;
        // The absolute value lets the handle be dragged through the centre to the other side. The
        // lower limit of 0.01 keeps the ellipse from collapsing.
        case 4: r->radius[0] = std::clamp(std::fabs(x), 0.01f, 2.0f); break;
        case 5: r->radius[1] = std::clamp(std::fabs(y), 0.01f, 2.0f); break;
        // The rotation handle lies on the ellipse's positive x axis, so the pointer's direction
        // from the centre is the new angle itself, between -180 and 180 degrees.
        case 6: r->angle = std::atan2(dy, dx) * kDegrees; break;
        // Reverses the placement in gradient_handles: with a y radius of 0.5 and the pointer 0.3
        // from the centre along that axis, the feather is 40. Beyond the outline it stays at 0.
        default: r->feather = std::clamp((1 - std::fabs(y) / std::max(r->radius[1], 0.01f)) * 100, 0.0f, 100.0f); break;
    }
}

// Samples 64 points around the ellipse, turned in photo fractions and only then put on screen,
// which matches where gradient_handles puts the handles. The 65th point repeats the first to close
// the outline.
std::array<ImVec2, 65> ellipse_outline(Point center, Point radius, float angle, float scale, const PhotoRect& rect) {
    std::array<ImVec2, 65> out;
    for (std::size_t i = 0; i < 64; ++i) {
        const float t = 2 * std::numbers::pi_v<float> * static_cast<float>(i) / 64;
        out[i] = rect.screen(plus(center, rotated(angle, radius[0] * scale * std::cos(t), radius[1] * scale * std::sin(t))));
    }
    out[64] = out[0];
    return out;
}

// Draws the selected gradient and lets its handles change it. It works from a copy of the shape
// for drawing and looks the node up again for writing, and it does nothing when no gradient is
// selected.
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
        // The part's id is in the key, so selecting another part gives new handles and cannot
        // continue a drag of the old one.
        const std::string key = fmt::format("gradient-{}-{}", *app.mask_part, h.kind);
        const ImGuiID id = ImGui::GetID(key.c_str());
        // The hit area reaches 10 from the middle, while the dots have a radius of 5 or 7. Passing
        // the ids gathered so far lets a later handle lie on top of an earlier one.
        canvas_handle(tools, id, rect.screen(h.pos), 10, ids);
        ids.push_back(id);
    }

    const ImGuiIO& io = ImGui::GetIO();
    const bool linear = shape->kind() == MaskShape::Kind::Linear;
    std::optional<std::string_view> label;
    std::optional<std::string_view> hovered_hint;
    for (std::size_t i = 0; i < handles.size(); ++i) {
        // The handles keep the positions from the start of the frame, so a change made in this
        // loop becomes visible in the next one.
        const GradientHandle& h = handles[i];
        const HandleState state = handle_state(ids[i]);
        const ImVec2 c = rect.screen(h.pos);
        const gui::Rgba fill = h.kind == 6 ? kWhite : scaled(p.accent, state.hovered ? 1.0f : 0.75f);
        const float radius = h.kind == 2 || h.kind == 3 ? 7.0f : 5.0f;
        painter->AddCircleFilled(c, radius, gui::to_toolkit(fill), 32);
        painter->AddCircle(c, radius, gui::to_toolkit(kWhite), 32, 1.5f);
        if (state.hovered) hovered_hint = hint(h.kind);
        if (state.held && ImGui::IsMousePosValid(&io.MousePos)) {
            // The shape drawn above is a copy, so the change has to go to the node in the recipe,
            // which may be gone by now.
            if (MaskNode* node = selected_node(app)) {
                // The press itself moves nothing: the pointer may have jumped there in this frame.
                const Point delta = state.just_pressed ? Point{0, 0} : rect.movement(io.MouseDelta);
                // Comparing with the earlier shape avoids a new preview while a handle is held
                // still or pushed against a limit.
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
    // The recipe already holds the change by now. The call comes once, when the drag stops, and
    // not in each frame of it.
    if (label) app.edit_changed(*label);
}

// ---- Colour pick ----

void draw_crosshair(ImDrawList* painter, ImVec2 q, const theme::Palette& palette) {
    painter->AddCircle(q, 9, gui::to_toolkit(palette.accent), 32, 1.5f);
    painter->AddLine(ImVec2(q.x - 13, q.y), ImVec2(q.x + 13, q.y), IM_COL32_WHITE, 1.0f);
    painter->AddLine(ImVec2(q.x, q.y - 13), ImVec2(q.x, q.y + 13), IM_COL32_WHITE, 1.0f);
}

// One click takes a colour from the photo for the selected colour part of the mask. The source
// picture is sampled first, and the colour under the pointer serves as a fallback.
void pick_mask_color(const CanvasTools& tools, App& app) {
    const PhotoRect rect = photo_rect(tools);
    const ImGuiIO& io = ImGui::GetIO();
    const bool pointer_known = ImGui::IsMousePosValid(&io.MousePos);
    if (tools.response.hovered && pointer_known && rect.contains(io.MousePos))
        draw_crosshair(ImGui::GetWindowDrawList(), io.MousePos, *tools.palette);
    if (!tools.response.clicked) return;
    // The pick ends with the click whatever comes of it, even when the click lands beside the
    // photo or the mask part is gone.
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
    // The hover colour is display-encoded, so it is converted to linear light before it takes the
    // place of a sample from the picture.
    if (!picked && app.hover_color) picked = codecs::color::display_to_linear(*app.hover_color, false);
    if (!picked || !app.mask_target || !app.mask_part) return;
    const Mask* stored = app.recipe.mask_of(*app.mask_target);
    if (!stored) return;
    // The change is made on a copy, so the early returns below leave the recipe untouched when the
    // part is missing or is not a colour part.
    Mask copy = *stored;
    const auto node = std::ranges::find(copy.nodes, *app.mask_part, &MaskNode::id);
    if (node == copy.nodes.end()) return;
    auto* colour = std::get_if<MaskShape::Color>(&node->shape.shape);
    if (!colour) return;
    colour->color = *picked;
    app.set_mask(*app.mask_target, std::move(copy), "Mask: color picked");
}

// ---- Crop tool ----

namespace {

constexpr gui::Rgba kShade{0, 0, 0, 148};
constexpr gui::Rgba kGuideLine{110, 110, 110, 110};
constexpr float kOutlineWidth = 1.5f;
constexpr float kGuideWidth = 0.8f;
constexpr float kSuggestionWidth = 2;
constexpr float kRulerWidth = 2;
constexpr float kRulerMinLength = 10;
constexpr float kHandleRounding = 2;
constexpr const char* kRegionScope = "crop_h";
constexpr const char* kRulerRegion = "crop_ruler";

constexpr std::array<float, 2> kThirdsAt{1.0f / 3, 2.0f / 3};
constexpr std::array<float, 2> kGoldenAt{0.382f, 0.618f};
constexpr std::array<float, 5> kGridAt{1.0f / 6, 1.0f / 3, 0.5f, 2.0f / 3, 5.0f / 6};

// A rectangle's outline `width` wide centred on its edges, as four filled strips (the toolkit's
// anti-aliased strokes of this width never reach full opacity).
void outline(ImDrawList* painter, ImVec2 a, ImVec2 b, float width, ImU32 colour) {
    const float h = width / 2;
    // The top and bottom strips include the corners and the side strips stop short of them. No
    // pixel is covered twice, which would show with a translucent colour.
    painter->AddRectFilled(ImVec2(a.x - h, a.y - h), ImVec2(b.x + h, a.y + h), colour);
    painter->AddRectFilled(ImVec2(a.x - h, b.y - h), ImVec2(b.x + h, b.y + h), colour);
    painter->AddRectFilled(ImVec2(a.x - h, a.y + h), ImVec2(a.x + h, b.y - h), colour);
    painter->AddRectFilled(ImVec2(b.x - h, a.y + h), ImVec2(b.x + h, b.y - h), colour);
}

// Darkens what the crop leaves out and draws the frame, its guides and the highlighted suggestion
// on top.
void draw_frame(ImDrawList* painter, const PhotoRect& rect, const CropFrame& f, const CropState& state,
                const theme::Palette& p) {
    const ImU32 shade = gui::to_toolkit(kShade);
    // The upper and lower shades span the photo's full width and the side ones only the frame's
    // height. They do not overlap, as the translucent black would be darker where they did.
    painter->AddRectFilled(rect.min, ImVec2(rect.max.x, f.min.y), shade);
    painter->AddRectFilled(ImVec2(rect.min.x, f.max.y), rect.max, shade);
    painter->AddRectFilled(ImVec2(rect.min.x, f.min.y), ImVec2(f.min.x, f.max.y), shade);
    painter->AddRectFilled(ImVec2(f.max.x, f.min.y), ImVec2(rect.max.x, f.max.y), shade);
    outline(painter, f.min, f.max, kOutlineWidth, IM_COL32_WHITE);

    const ImU32 guide = gui::to_toolkit(kGuideLine);
    // Diagonals are drawn here because guide_fractions describes upright and level lines and
    // returns nothing for them.
    if (state.guides == CropGuides::Diagonals) {
        painter->AddLine(f.min, f.max, guide, kGuideWidth);
        painter->AddLine(ImVec2(f.max.x, f.min.y), ImVec2(f.min.x, f.max.y), guide, kGuideWidth);
    }
    for (const float t : guide_fractions(state.guides)) {
        const float x = f.min.x + t * (f.max.x - f.min.x), y = f.min.y + t * (f.max.y - f.min.y);
        painter->AddLine(ImVec2(x, f.min.y), ImVec2(x, f.max.y), guide, kGuideWidth);
        painter->AddLine(ImVec2(f.min.x, y), ImVec2(f.max.x, y), guide, kGuideWidth);
    }
    // The highlight is an index into the suggestions, so it is checked against the list's present
    // length before use.
    if (state.highlighted && *state.highlighted < state.suggestions.size()) {
        const CropFrame s = crop_frame(rect, state.suggestions[*state.highlighted].crop);
        outline(painter, s.min, s.max, kSuggestionWidth, gui::to_toolkit(p.accent));
    }
}

// The id of a region under the canvas's id.
ImGuiID region_id(const CanvasTools& tools, const char* scope, std::string_view name) {
    // Starting from the canvas's own id makes the result independent of whatever else is on the id
    // stack at the moment. The two pops match the two pushes.
    ImGui::PushOverrideID(tools.response.id);
    ImGui::PushID(scope);
    // The end is passed explicitly because a string_view need not end in a zero byte.
    const ImGuiID id = ImGui::GetID(name.data(), name.data() + name.size());
    ImGui::PopID();
    ImGui::PopID();
    return id;
}

// Crop drags are measured from where the button went down to where the pointer is now. If the
// toolkit knows only one of the two, the distance means nothing.
bool pointer_and_origin_known() {
    const ImGuiIO& io = ImGui::GetIO();
    return ImGui::IsMousePosValid(&io.MousePos) && ImGui::IsMousePosValid(&io.MouseClickedPos[0]);
}

// Ruler mode: the whole photo is one drag region; the line drawn is made level.
void ruler(const CanvasTools& tools, App& app, const CropPicture& picture, const PhotoRect& rect, ImDrawList* painter) {
    // The region covers the whole photo, so a press anywhere on it starts the line. The line
    // follows the pointer while held, and the angle changes only on release.
    const ImGuiID id = region_id(tools, kRulerRegion, "line");
    canvas_region(tools, id, rect.min, rect.max, {});
    const HandleState state = handle_state(id);
    const ImGuiIO& io = ImGui::GetIO();
    if (state.held && pointer_and_origin_known())
        painter->AddLine(io.MouseClickedPos[0], io.MousePos, gui::to_toolkit(tools.palette->accent), kRulerWidth);
    if (!state.stopped || !pointer_and_origin_known()) return;
    const ImVec2 d(io.MousePos.x - io.MouseClickedPos[0].x, io.MousePos.y - io.MouseClickedPos[0].y);
    // A line of 10 pixels or less gives no reliable direction. It is ignored, and the ruler stays
    // on for another try.
    if (std::hypot(d.x, d.y) <= kRulerMinLength) return;
    // The line is drawn on the photo as already turned, so its angle is added to the present one:
    // 3 with a line of 2 gives 5, while 44 with 2 stops at 45.
    const float angle = std::clamp(app.recipe.geometry.angle + ruler_angle(d), -45.0f, 45.0f);
    app.change_geometry(crop_math::set_crop_angle(app.recipe.geometry, picture.width, picture.height, angle),
                        "Straighten");
    // One accepted line ends ruler mode, and the next frame shows the crop handles again.
    app.crop_state.ruler = false;
}

// Corners get a square, and an edge gets a bar lying along it: 4 by 16 on the left and right, 16
// by 4 at the top and bottom.
ImVec2 handle_size(const CropRegion& r) {
    if (r.direction[0] != 0 && r.direction[1] != 0) return {8, 8};
    if (r.direction[0] != 0) return {4, 16};
    return {16, 4};
}

// The frame's edges, corners and body as regions, a later one on top; their ids.
std::array<ImGuiID, 9> make_regions(const CanvasTools& tools, const std::array<CropRegion, 9>& regions) {
    std::array<ImGuiID, 9> ids{};
    for (std::size_t i = 0; i < regions.size(); ++i) {
        ids[i] = region_id(tools, kRegionScope, regions[i].name);
        // The span holds just the ids made so far, so a region may take the pointer from those
        // below it and not from itself or later ones.
        canvas_region(tools, ids[i], regions[i].min, regions[i].max, std::span(ids.data(), i));
    }
    return ids;
}

// A drag of a region: the crop moved or resized live from the crop when the drag began, one step
// "Crop" at its end.
void drag_regions(App& app, const CropPicture& picture, const PhotoRect& rect, const std::array<CropRegion, 9>& regions,
                  const std::array<ImGuiID, 9>& ids) {
    const ImGuiIO& io = ImGui::GetIO();
    CropState& state = app.crop_state;
    Geometry& g = app.recipe.geometry;
    bool ended = false;
    for (std::size_t i = 0; i < regions.size(); ++i) {
        const CropRegion& r = regions[i];
        const HandleState h = handle_state(ids[i]);
        const bool body = r.direction == crop_math::Direction{0, 0};
        if (body && h.hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        // The crop at the press is kept for the whole drag. Each frame starts again from it with
        // the full distance moved, so rounding and limits do not add up, and moving the pointer
        // back brings the old crop back.
        if (h.just_pressed) state.drag_start = g.crop;
        if (h.held && state.drag_start && pointer_and_origin_known()) {
            const auto delta = rect.movement(
                ImVec2(io.MousePos.x - io.MouseClickedPos[0].x, io.MousePos.y - io.MouseClickedPos[0].y));
            // The body has direction (0, 0) and shifts the crop; for the others the direction
            // tells crop_math which sides follow the pointer.
            g.crop = body ? crop_math::move_crop(g, picture.width, picture.height, *state.drag_start, delta)
                          : crop_math::resize_crop(g, picture.width, picture.height, *state.drag_start, r.direction,
                                                   delta);
            app.preview_dirty = true;
        }
        if (h.stopped) ended = true;
    }
    // A finished drag is handled after the loop: the start is cleared and the step recorded once.
    if (!ended) return;
    state.drag_start.reset();
    app.edit_changed("Crop");
}

// Every region but the body shows its handle: the accent while hovered or dragged, else white.
void draw_handles(ImDrawList* painter, const std::array<CropRegion, 9>& regions, const std::array<ImGuiID, 9>& ids,
                  const theme::Palette& p) {
    for (std::size_t i = 0; i < regions.size(); ++i) {
        const CropRegion& r = regions[i];
        if (r.direction == crop_math::Direction{0, 0}) continue;
        const HandleState h = handle_state(ids[i]);
        // The edge and corner regions are centred on the frame's lines, so their middle is where
        // the handle belongs: the left region runs from 6 outside to 6 inside the edge.
        const ImVec2 c((r.min.x + r.max.x) / 2, (r.min.y + r.max.y) / 2), s = handle_size(r);
        const gui::Rgba fill = h.hovered || h.held ? p.accent : gui::Rgba{255, 255, 255, 255};
        painter->AddRectFilled(ImVec2(c.x - s.x / 2, c.y - s.y / 2), ImVec2(c.x + s.x / 2, c.y + s.y / 2),
                               gui::to_toolkit(fill), kHandleRounding);
    }
}

}  // namespace

// The crop holds left, top, width and height as fractions of the photo. With the photo from (100,
// 50) to (900, 650), a crop of {0.25, 0, 0.5, 1} gives a frame from (300, 50) to (700, 650).
CropFrame crop_frame(const PhotoRect& rect, const crop_math::Rect& crop) {
    const float wr = rect.max.x - rect.min.x, hr = rect.max.y - rect.min.y;
    const ImVec2 min(rect.min.x + crop[0] * wr, rect.min.y + crop[1] * hr);
    return {min, ImVec2(min.x + crop[2] * wr, min.y + crop[3] * hr)};
}

// The order is the stacking: the body first, then the edges, then the corners on top. Edge regions
// are 12 thick and start 8 from the corners, where the 16-wide corner squares end, so the two
// kinds do not compete.
std::array<CropRegion, 9> crop_regions(const CropFrame& f) {
    const float l = f.min.x, t = f.min.y, r = f.max.x, b = f.max.y;
    return {{
        {"move", {0, 0}, {l + 8, t + 8}, {r - 8, b - 8}},
        {"l", {-1, 0}, {l - 6, t + 8}, {l + 6, b - 8}},
        {"r", {1, 0}, {r - 6, t + 8}, {r + 6, b - 8}},
        {"t", {0, -1}, {l + 8, t - 6}, {r - 8, t + 6}},
        {"b", {0, 1}, {l + 8, b - 6}, {r - 8, b + 6}},
        {"tl", {-1, -1}, {l - 8, t - 8}, {l + 8, t + 8}},
        {"tr", {1, -1}, {r - 8, t - 8}, {r + 8, t + 8}},
        {"bl", {-1, 1}, {l - 8, b - 8}, {l + 8, b + 8}},
        {"br", {1, 1}, {r - 8, b - 8}, {r + 8, b + 8}},
    }};
}

// The spans refer to constants that live as long as the program, so callers may keep them.
std::span<const float> guide_fractions(CropGuides guides) {
    switch (guides) {
        case CropGuides::Thirds: return kThirdsAt;
        case CropGuides::GoldenRatio: return kGoldenAt;
        case CropGuides::Grid: return kGridAt;
        case CropGuides::Diagonals:
        case CropGuides::None: break;
    }
    return {};
}

float ruler_angle(ImVec2 d) { return crop_math::fold_angle(std::atan2(d.y, d.x) * kDegrees); }

// One frame of the crop tool, in ruler mode or with the frame's handles. The picture's size is
// needed by crop_math, so nothing is drawn without a picture.
void crop_tool(const CanvasTools& tools, App& app) {
    const std::optional<CropPicture> picture = app.crop_picture();
    if (!picture || !tools.palette) return;
    const PhotoRect rect = photo_rect(tools);
    ImDrawList* painter = ImGui::GetWindowDrawList();
    // Ruler mode returns before the frame's regions are made, so a drag draws the line and cannot
    // move the crop as well. The frame is still drawn underneath.
    if (app.crop_state.ruler) {
        draw_frame(painter, rect, crop_frame(rect, app.recipe.geometry.crop), app.crop_state, *tools.palette);
        ruler(tools, app, *picture, rect, painter);
        return;
    }
    // The pointer meets the frame drawn last; this frame's drag is drawn at once.
    const std::array<CropRegion, 9> regions = crop_regions(crop_frame(rect, app.recipe.geometry.crop));
    const std::array<ImGuiID, 9> ids = make_regions(tools, regions);
    drag_regions(app, *picture, rect, regions, ids);
    // The frame is worked out again because drag_regions may just have changed the crop. The ids
    // stay valid, since crop_regions returns its regions in a fixed order.
    const CropFrame frame = crop_frame(rect, app.recipe.geometry.crop);
    draw_frame(painter, rect, frame, app.crop_state, *tools.palette);
    draw_handles(painter, crop_regions(frame), ids, *tools.palette);
}

// ---- Points, sky and overlay placement ----

namespace {

constexpr float kMarkerRadius = 8, kMarkerHalf = 11, kPickRing = 10;

// The pointer where it is known (the toolkit marks an unknown one far off; NaN is no position).
bool known(ImVec2 q) { return ImGui::IsMousePosValid(&q) && std::isfinite(q.x) && std::isfinite(q.y); }

// A recipe may hold several edits of one tool; the first one counts here. The pointer leads into
// the edit list and must not be used after an edit is added.
Edit* first_edit(Recipe& recipe, std::string_view tool) {
    const auto it = std::ranges::find(recipe.edits, tool, &Edit::tool);
    return it == recipe.edits.end() ? nullptr : &*it;
}

// A text in a dark pill centred 14 below the photo's top.
void hint_pill(ImDrawList* painter, const PhotoRect& rect, std::string_view text) {
    const ImVec2 m = theme::measure(theme::TextStyle::Label, text);
    const ImVec2 mid((rect.min.x + rect.max.x) / 2, rect.min.y + 14);
    // This leaves 7 beside the text on either side and 3 above and below it.
    const ImVec2 pill(m.x + 14, m.y + 6);
    painter->AddRectFilled(ImVec2(mid.x - pill.x / 2, mid.y - pill.y / 2), ImVec2(mid.x + pill.x / 2, mid.y + pill.y / 2),
                           gui::to_toolkit(gui::Rgba{0, 0, 0, 160}), 4);
    theme::draw_text(painter, ImVec2(std::round(mid.x - m.x / 2), std::round(mid.y - m.y / 2)), theme::TextStyle::Label,
                     text, kWhite);
}

void tooltip(std::string_view text) {
    ImGui::BeginTooltip();
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::EndTooltip();
}

// The pick: the ring at the pointer, and a primary click on the photo sets the requested point.
void pick_point(const CanvasTools& tools, App& app, const PhotoRect& rect, ImDrawList* painter) {
    // The caller has checked that a point is pending. A click beside the photo leaves it pending,
    // so the user can try again.
    const ImVec2 q = ImGui::GetIO().MousePos;
    const bool inside = known(q) && rect.contains(q);
    if (tools.response.hovered && inside) painter->AddCircle(q, kPickRing, gui::to_toolkit(tools.palette->accent), 32, 1.5f);
    if (!tools.response.clicked || !inside) return;
    // A copy, because the pending point is cleared below while its tool and parameter are still
    // needed to store the click.
    const ToolParamRef target = *app.edit.pending_point;
    set_point_param(app, target.tool, target.param, rect.fraction(q));
    app.edit.pending_point.reset();
    app.edit_changed("Place point");
}

}  // namespace

// Collects a marker for each point parameter of the tools whose sections are open. Ids without a
// known tool are skipped, and a tool that has no edit yet still gets its markers.
std::vector<PointMarker> point_markers(const App& app) {
    std::vector<PointMarker> out;
    for (const std::string& id : app.open_tool_sections) {
        const ToolSpec* spec = tools::find(id);
        if (!spec) continue;
        const auto edit = std::ranges::find(app.recipe.edits, id, &Edit::tool);
        for (const ToolParam& param : spec->params) {
            const ParamValue::Custom* custom = param.value.as_custom();
            if (!custom || custom->kind != CustomKind::Point) continue;
            // A tool without an edit is read from this empty object, together with the parameter's
            // default value handed to point_value.
            static const json::Object kNoEdit;
            const json::Object& params = edit != app.recipe.edits.end() ? edit->params : kNoEdit;
            const Point point = edit_panel::point_value(params, param.key, param.value.to_json());
            out.push_back({spec->id, param.key, spec->label, param.label, point});
        }
    }
    return out;
}

// Stores the point in the tool's first edit, or adds an edit that holds just this parameter. It
// marks the preview dirty but does not record the step; callers do that once the click or drag is
// over.
void set_point_param(App& app, std::string_view tool, std::string_view key, Point point) {
    json::Value value = value_from_f32_pair(std::clamp(point[0], 0.0f, 1.0f), std::clamp(point[1], 0.0f, 1.0f));
    if (Edit* edit = first_edit(app.recipe, tool)) {
        edit->params.insert_or_assign(std::string(key), std::move(value));
    } else {
        json::Object params;
        params.insert_or_assign(std::string(key), std::move(value));
        app.recipe.edits.push_back(Edit::new_(tool, std::move(params), app.recipe));
    }
    app.preview_dirty = true;
}

// Handles a requested pick first, then the draggable markers of the open tools.
void place_point(const CanvasTools& tools, App& app) {
    const PhotoRect rect = photo_rect(tools);
    ImDrawList* painter = ImGui::GetWindowDrawList();
    // This runs before the markers are gathered, so a point picked in this frame is already shown
    // at its new place.
    if (app.edit.pending_point) pick_point(tools, app, rect, painter);

    const std::vector<PointMarker> markers = point_markers(app);
    std::vector<ImGuiID> ids;
    for (const PointMarker& m : markers) {
        const std::string key = fmt::format("point-{}-{}", m.tool, m.key);
        const ImGuiID id = ImGui::GetID(key.c_str());
        // The hit area reaches 11 from the middle, a little past the drawn radius of 8.
        canvas_handle(tools, id, rect.screen(m.point), kMarkerHalf, ids);
        ids.push_back(id);
    }
    const ImGuiIO& io = ImGui::GetIO();
    const ImVec2 q = io.MousePos;
    std::optional<std::string> hovered_text;
    std::optional<std::string_view> label;
    for (std::size_t i = 0; i < markers.size(); ++i) {
        const PointMarker& m = markers[i];
        const HandleState state = handle_state(ids[i]);
        Point at = m.point;
        // A press alone moves nothing: the point follows the pointer once it moves.
        if (state.held && !state.just_pressed && known(q) && (io.MouseDelta.x != 0 || io.MouseDelta.y != 0)) {
            // The position is clamped, so a marker stops at the photo's edge when the pointer
            // leaves it. The drawing below uses the same value and keeps up with the drag.
            at = clamp01(rect.fraction(q));
            set_point_param(app, m.tool, m.key, at);
        }
        const ImVec2 c = rect.screen(at);
        painter->AddCircleFilled(c, kMarkerRadius, gui::to_toolkit(scaled(tools.palette->accent, state.hovered ? 0.9f : 0.6f)), 32);
        painter->AddCircle(c, kMarkerRadius, gui::to_toolkit(kWhite), 32, 1.5f);
        painter->AddCircleFilled(c, 2, gui::to_toolkit(kWhite), 12);
        if (state.hovered) hovered_text = fmt::format("{} \u00b7 {}", m.tool_label, m.param_label);
        if (state.stopped) label = m.tool_label;
    }
    if (hovered_text) tooltip(*hovered_text);
    if (label) app.edit_changed(*label);
}

// Turns a movement in photo fractions into parameter changes on two axes. Tools other than the
// overlay and the sky are left alone.
void apply_placement_drag(std::string_view tool, json::Object& params, Point movement) {
    struct Axis {
        std::string_view key;
        float gain;
    };
    std::array<Axis, 2> axes;
    // The gain is the parameter change for a drag over the whole photo. For the overlay 0.1 of the
    // width adds 20, so the range from -100 to 100 spans one full width. The horizon moves faster:
    // 0.35 of the height is already 100.
    if (tool == "overlay") axes = {{{"x", 200}, {"y", 200}}};
    else if (tool == "sky") axes = {{{"offsetX", 200}, {"horizon", 2000.0f / 7}}};
    else return;
    for (std::size_t i = 0; i < 2; ++i) {
        const json::Value* v = params.find(axes[i].key);
        const json::Number* n = v ? v->as_number() : nullptr;
        // A missing value, or one that is not a number, counts as 0.
        const double now = n ? n->to_f64() : 0.0;
        const double moved = std::clamp(now + double(axes[i].gain) * double(movement[i]), -100.0, 100.0);
        // Values are kept in tenths: a drag of 0.1 on a horizon of 0 gives 28.57, which is stored
        // as 28.6.
        params.insert_or_assign(std::string(axes[i].key), json::Value(std::round(moved * 10) / 10));
    }
}

// Moves the sky or the overlay while its placing mode is on. The caller guarantees that
// placing_tool is set, as the owner table's predicate does.
void place_sky_or_overlay(const CanvasTools& tools, App& app) {
    const std::string tool = *app.edit.placing_tool;
    // Closing the tool's section also ends placing, as the button that stops it is no longer at
    // hand.
    if (!app.open_tool_sections.contains(tool)) {
        app.edit.placing_tool.reset();
        return;
    }
    const ToolSpec* spec = tools::find(tool);
    const std::string label(spec ? spec->label : "Place");
    const PhotoRect rect = photo_rect(tools);
    ImDrawList* painter = ImGui::GetWindowDrawList();
    outline(painter, rect.min, rect.max, 1.5f, gui::to_toolkit(tools.palette->accent));
    hint_pill(painter, rect,
              tool == "sky" ? "Drag to move the sky \u00b7 up / down sets the horizon" : "Drag to move the overlay");
    const gui::Response& r = tools.response;
    // The toolkit has no grabbing hand: the hand shows in both states.
    if (r.hovered || r.held) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);

    const ImGuiIO& io = ImGui::GetIO();
    // The frame of the press is left out because its delta can include a jump of the pointer to
    // that place. The finite checks keep NaN out of the stored parameters.
    if (r.held && !r.activated && known(io.MousePos) && std::isfinite(io.MouseDelta.x) && std::isfinite(io.MouseDelta.y)) {
        const Point d = rect.movement(io.MouseDelta);
        if (d[0] != 0 || d[1] != 0) {
            if (Edit* edit = first_edit(app.recipe, tool)) {
                apply_placement_drag(tool, edit->params, d);
                // Dragging a tool that was switched off turns it on, so the result of the drag can
                // be seen.
                edit->enabled = true;
            } else {
                // Without an edit, the drag starts from the tool's defaults, and the edit is added
                // with the movement already applied.
                json::Object params = tools::default_params(tool);
                apply_placement_drag(tool, params, d);
                app.recipe.edits.push_back(Edit::new_(tool, std::move(params), app.recipe));
            }
            app.preview_dirty = true;
        }
    }
    if (r.deactivated) app.edit_changed(label);
}

// Switches placing on or off. It returns true just when placing starts for a tool that has no edit
// yet, which tells the caller that one is still to be made.
bool place_on_photo_button(std::string_view tool, App& app, const theme::Palette& palette, bool has_edit) {
    const bool placing = app.edit.placing_tool == tool;
    const bool clicked = widgets::theme_button(placing ? kDonePlacing : kPlaceOnPhoto, placing, palette).clicked;
    gui::hover_text(tool == "sky" ? "Drag on the photo to move the sky and its horizon"
                                  : "Drag on the photo to move the overlay");
    if (!clicked) return false;
    if (placing) {
        app.edit.placing_tool.reset();
        return false;
    }
    app.edit.placing_tool = std::string(tool);
    return !has_edit;
}

// ---- Heal and clone spots ----

namespace {

constexpr gui::Rgba kSpotShadow{0, 0, 0, 102};
constexpr gui::Rgba kSpotIdle{140, 140, 140, 140};
constexpr float kSpotHalf = 9, kSourceDot = 4, kFollowAfter = 6;

// The spot geometry of one frame: positions on screen and stored points.
struct SpotFrame {
    // `s` is the photo's true extent, used for drawing; `t` is the same but at least 1 on each
    // axis, so stored() can divide by it. stored() also clamps, which keeps a spot on the photo
    // when the pointer leaves it.
    ImVec2 min, s, t;
    float long_side, aspect;
    ImVec2 screen(Point p) const { return {min.x + s.x * p[0], min.y + s.y * p[1]}; }
    Point stored(ImVec2 q) const {
        return {std::clamp((q.x - min.x) / t.x, 0.0f, 1.0f), std::clamp((q.y - min.y) / t.y, 0.0f, 1.0f)};
    }
    // The size is a diameter relative to the longer side: 0.05 on a side of 1000 gives a radius of
    // 25. Spots are drawn no smaller than 3.
    float radius(double size) const { return std::max(long_side * static_cast<float>(size) * 0.5f, 3.0f); }
};

SpotFrame spot_frame(const PhotoRect& rect) {
    const ImVec2 s(rect.max.x - rect.min.x, rect.max.y - rect.min.y);
    const ImVec2 t(std::max(s.x, 1.0f), std::max(s.y, 1.0f));
    return {rect.min, s, t, std::max(s.x, s.y), t.x / t.y};
}

// Dashes 4 on, 3 off from a to b.
void dashed_line(ImDrawList* painter, ImVec2 a, ImVec2 b, ImU32 colour) {
    const float dx = b.x - a.x, dy = b.y - a.y, length = std::hypot(dx, dy);
    // Written this way round, the test also turns away a NaN length, besides two points in the
    // same place.
    if (!(length > 0)) return;
    const float ux = dx / length, uy = dy / length;
    // The step is the dash plus the gap, and the last dash is cut at the end point: a length of 16
    // gives 0 to 4, 7 to 11 and 14 to 16.
    for (float at = 0; at < length; at += 7) {
        const float end = std::min(at + 4, length);
        painter->AddLine(ImVec2(a.x + ux * at, a.y + uy * at), ImVec2(a.x + ux * end, a.y + uy * end), colour, 1.0f);
    }
}

ImGuiID spot_handle_id(const char* which, std::size_t i) {
    const int n = static_cast<int>(i);
    // The name seeds the hash of the index, so the target and source handles of the same spot have
    // different ids. The id follows the position in the list, not the spot itself.
    const ImGuiID id = ImHashData(&n, sizeof n, ImGui::GetID(which));
    // A hashed id is not kept alive as the toolkit's own ids are: a drag would end when the pointer
    // runs ahead of the handle.
    ImGui::KeepAliveID(id);
    return id;
}

}  // namespace

// Handles the clone tool's spots for one frame: it registers the handles, applies drags, draws the
// rings and places a new spot when asked. The result is true while placing is on, which stops the
// rest of the default chain.
bool spots(const CanvasTools& tools, App& app) {
    namespace clone = clone_ui;
    gui::Gui* gui = gui::Gui::current();
    if (!gui || !app.open_tool_sections.contains("clone")) return false;
    clone::CloneUiState state = clone::load_state(gui->memory());
    const theme::Palette& p = *tools.palette;
    const PhotoRect rect = photo_rect(tools);
    const SpotFrame f = spot_frame(rect);
    const gui::Response& r = tools.response;
    const ImGuiIO& io = ImGui::GetIO();
    const ImVec2 q = io.MousePos;
    // A press of the canvas that ended out of sight leaves no pending spot.
    if (!r.held && !r.deactivated) state.pending.reset();

    const clone::CloneUiState before = state;
    const Edit* found = clone::clone_edit(std::as_const(app.recipe));
    // A working copy of the spots. Changes go into it first and reach the recipe through
    // write_spots.
    json::Array list = found ? clone::spot_list(found->params) : json::Array{};
    const auto valid = [&](std::optional<std::size_t> i) { return i && *i < list.size() ? i : std::nullopt; };
    // An index left over from a longer list counts as no selection. The value is fixed for the
    // frame, so a spot pressed now shows its source handle from the next frame on.
    const std::optional<std::size_t> selected = valid(state.selected);
    bool changed = false, list_changed = false;

    ImDrawList* painter = ImGui::GetWindowDrawList();
    const ImVec2 clip_min = painter->GetClipRectMin(), clip_max = painter->GetClipRectMax();
    painter->PushClipRect(ImVec2(std::max(rect.min.x, clip_min.x), std::max(rect.min.y, clip_min.y)),
                          ImVec2(std::min(rect.max.x, clip_max.x), std::min(rect.max.y, clip_max.y)));

    // The handles first, a later one on top; then what the pointer did with them.
    std::vector<ImGuiID> ids;
    ids.reserve(list.size() + 1);
    std::optional<ImGuiID> source_id;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const ImGuiID id = spot_handle_id("clone_to", i);
        canvas_handle(tools, id, f.screen(clone::spot_point(list[i], "to")), kSpotHalf, ids);
        ids.push_back(id);
    }
    // Only the selected spot offers its source for dragging. It is registered last, so it lies on
    // top when it overlaps a target.
    if (selected) {
        source_id = spot_handle_id("clone_from", *selected);
        canvas_handle(tools, *source_id, f.screen(clone::spot_point(list[*selected], "from")), kSpotHalf, ids);
    }
    const bool pointer = known(q);
    // Shared by target and source handles. The spot moves once the pointer moves after the press;
    // list_changed asks for a write in this frame, and changed asks for the step to be recorded at
    // the end of the drag.
    const auto follow = [&](std::size_t i, std::string_view key, const HandleState& h) {
        if (h.held && !h.just_pressed && pointer && (io.MouseDelta.x != 0 || io.MouseDelta.y != 0)) {
            const Point at = f.stored(q);
            clone::set_spot_key(list[i], key, value_from_f32_pair(at[0], at[1]));
            list_changed = true;
        }
        if (h.stopped) changed = true;
    };
    for (std::size_t i = 0; i < list.size(); ++i) {
        const HandleState h = handle_state(ids[i]);
        if (h.just_pressed) state.selected = i;
        follow(i, "to", h);
    }
    if (source_id) follow(*selected, "from", handle_state(*source_id));
    // Writing before the drawing and the placing below keeps the recipe in step with the local
    // list.
    if (list_changed) clone::write_spots(app, list);

    for (std::size_t i = 0; i < list.size(); ++i) {
        const ImVec2 to = f.screen(clone::spot_point(list[i], "to"));
        const float radius = f.radius(clone::spot_size(list[i]));
        const bool sel = selected == i;
        // The wider dark ring lies under the thin light one, so the outline stays visible on
        // bright parts of the photo.
        painter->AddCircle(to, radius, gui::to_toolkit(kSpotShadow), 0, 3.0f);
        painter->AddCircle(to, radius, gui::to_toolkit(sel ? kWhite : kSpotIdle), 0, 1.5f);
        if (!sel) continue;
        const ImVec2 from = f.screen(clone::spot_point(list[i], "from"));
        const ImU32 accent = gui::to_toolkit(p.accent);
        painter->AddCircle(from, radius, accent, 0, 1.0f);
        dashed_line(painter, from, to, accent);
        painter->AddCircleFilled(from, kSourceDot, accent, 16);
    }

    if (state.placing) {
        if (r.hovered && pointer && rect.contains(q))
            painter->AddCircle(q, f.radius(state.size), gui::to_toolkit(p.text), 0, 1.0f);
        const ImVec2 press = io.MouseClickedPos[0];
        const bool press_in = known(press) && rect.contains(press);
        const bool dragging = r.held && ImGui::IsMouseDragging(ImGuiMouseButton_Left);
        const float threshold = io.MouseDragThreshold;
        // The toolkit keeps the greatest distance from the press, squared, hence the squared
        // threshold. A drag that returned to its start therefore does not count as a click.
        const bool was_drag = io.MouseDragMaxDistanceSqr[0] >= threshold * threshold;
        // There are two ways to place a spot. A drag puts it at the press and then picks its
        // source; a plain click puts it at the pointer and is complete at once. The pending index
        // stops a drag from placing a second one.
        if (press_in && dragging && !state.pending) {
            state.pending = clone::place_spot(list.size(), f.aspect, app, state, f.stored(press));
            // place_spot works on the recipe, so the local list is read again; the pending index
            // refers to this new list.
            list = clone::spot_list(clone::clone_edit(app.recipe)->params);
        } else if (r.clicked && !was_drag && !state.pending && pointer && rect.contains(q)) {
            clone::place_spot(list.size(), f.aspect, app, state, f.stored(q));
            changed = true;
        }
        // The source follows the pointer once it is more than 6 from the press. Below that, a
        // slight slip of the hand leaves the source that the new spot came with.
        if (r.held && state.pending && *state.pending < list.size() && press_in && pointer &&
            std::hypot(q.x - press.x, q.y - press.y) > kFollowAfter) {
            const Point at = f.stored(q);
            clone::set_spot_key(list[*state.pending], "from", value_from_f32_pair(at[0], at[1]));
            clone::write_spots(app, list);
        }
        // The release ends the placement, and the new spot and its source are recorded together as
        // one step.
        if (r.deactivated && state.pending) {
            state.pending.reset();
            changed = true;
        }
    }
    painter->PopClipRect();

    if (changed) app.edit_changed(state.heal ? "Heal a spot" : "Clone a spot");
    // The state was loaded as a copy, so a new selection or pending spot is lost unless it is
    // stored here.
    if (state != before) clone::store_state(gui->memory(), state);
    return state.placing;
}

// ---- Picture-layer placement ----

namespace {

// Placing works on the selected layer if it is an enabled image layer. The pointer leads into the
// recipe's layer list and lasts only as long as that list is unchanged.
Layer* placed_layer(App& app) {
    if (!app.edit.selected_layer) return nullptr;
    const auto it = std::ranges::find_if(app.recipe.layers, [&](const Layer& l) {
        return l.id == *app.edit.selected_layer && l.kind == LayerKind::Image && l.enabled;
    });
    return it == app.recipe.layers.end() ? nullptr : &*it;
}

ImGuiMouseCursor place_cursor(layer_place::PlaceHandle handle) {
    switch (handle) {
        case layer_place::PlaceHandle::Move: return ImGuiMouseCursor_ResizeAll;
        case layer_place::PlaceHandle::Corner: return ImGuiMouseCursor_ResizeNWSE;
        case layer_place::PlaceHandle::Rotate: return ImGuiMouseCursor_Hand;
        case layer_place::PlaceHandle::None: break;
    }
    return ImGuiMouseCursor_Arrow;
}

void draw_placement(ImDrawList* painter, const layer_place::Placement& at, const PhotoRect& rect,
                    const theme::Palette& p) {
    const ImU32 accent = gui::to_toolkit(p.accent), white = gui::to_toolkit(kWhite);
    painter->AddPolyline(at.corners.data(), static_cast<int>(at.corners.size()), accent, ImDrawFlags_Closed, 1.5f);
    painter->AddLine(at.top_middle, at.knob, accent, 1.5f);
    painter->AddCircleFilled(at.knob, 5, white, 24);
    painter->AddCircle(at.knob, 5, accent, 24, 1.5f);
    // The corner marks are squares of 8 centred on the corners, drawn after the outline so that it
    // does not cross them.
    for (const ImVec2& c : at.corners) {
        const ImVec2 lo(c.x - 4, c.y - 4), hi(c.x + 4, c.y + 4);
        painter->AddRectFilled(lo, hi, white, 1);
        painter->AddRect(lo, hi, accent, 1, 0, 1.5f);
    }
    hint_pill(painter, rect, "Drag to move \u00b7 corners resize \u00b7 knob turns");
}

}  // namespace

// Moves, resizes and turns the selected picture layer. The press decides which handle is held, the
// following frames apply the movement step by step, and the release records it.
void place_layer(const CanvasTools& tools, App& app) {
    using layer_place::PlaceHandle;
    Layer* layer = placed_layer(app);
    gui::Gui* gui = gui::Gui::current();
    if (!layer || !layer->asset || !gui) return;
    // The picture's pixel size is needed for the layer's outline and the hit test, so nothing is
    // shown or handled until the texture is there.
    const std::optional<AssetTexture> picture = app.picture_cache.get_or_load(*gui, *layer->asset);
    if (!picture) return;
    const ImVec2 size(static_cast<float>(picture->width), static_cast<float>(picture->height));
    const PhotoRect rect = photo_rect(tools);
    const gui::Response& r = tools.response;
    const ImGuiIO& io = ImGui::GetIO();
    const bool pointer_known = ImGui::IsMousePosValid(&io.MousePos);

    if (r.activated) {
        const ImVec2 press = io.MouseClickedPos[0];
        // The handle found at the press is kept in App for the whole drag, so a quick pointer that
        // leaves a corner goes on resizing and does not start moving.
        app.place_handle = static_cast<std::uint8_t>(
            ImGui::IsMousePosValid(&press) ? layer_place::hit_test(*layer, size, rect, press) : PlaceHandle::None);
    }
    const auto held = static_cast<PlaceHandle>(app.place_handle);
    // The press itself moves nothing: the pointer may have jumped there in this frame.
    if (r.held && !r.activated && pointer_known && held != PlaceHandle::None &&
        (io.MouseDelta.x != 0 || io.MouseDelta.y != 0)) {
        // apply_drag gets this frame's step, from where the pointer was one frame ago to where it
        // is now.
        const ImVec2 from(io.MousePos.x - io.MouseDelta.x, io.MousePos.y - io.MouseDelta.y);
        layer_place::apply_drag(*layer, held, rect, from, io.MousePos);
        app.preview_dirty = true;
    }
    if (r.deactivated) {
        // The held handle is read and cleared in one go. A press that hit no handle records
        // nothing.
        const auto was = static_cast<PlaceHandle>(std::exchange(app.place_handle, 0xff));
        if (was != PlaceHandle::None) app.edit_changed(layer->name + ": placed");
    }
    if (r.hovered && pointer_known) {
        // During a drag the cursor stays with the held handle; otherwise it shows what a press
        // here would take hold of.
        const PlaceHandle under = r.held ? static_cast<PlaceHandle>(app.place_handle)
                                         : layer_place::hit_test(*layer, size, rect, io.MousePos);
        ImGui::SetMouseCursor(place_cursor(under));
    }

    ImDrawList* painter = ImGui::GetWindowDrawList();
    const ImVec2 clip_min = painter->GetClipRectMin(), clip_max = painter->GetClipRectMax();
    // The clip reaches 35 beyond the photo, so the knob and the corner marks of a layer near the
    // edge stay visible, but it still keeps within the clip already set.
    painter->PushClipRect(ImVec2(std::max(rect.min.x - 35, clip_min.x), std::max(rect.min.y - 35, clip_min.y)),
                          ImVec2(std::min(rect.max.x + 35, clip_max.x), std::min(rect.max.y + 35, clip_max.y)));
    // The placement is worked out after the drag was applied, so the outline matches the layer in
    // the same frame.
    draw_placement(painter, layer_place::placement(*layer, size, rect), rect, *tools.palette);
    painter->PopClipRect();
}

}  // namespace vantorel::ui::views::canvas_tools
