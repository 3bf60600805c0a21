#pragma once

// The one place that hands the pointer on the photo to a canvas tool: each frame exactly one owner,
// the first of a fixed table whose mode is on, or the default chain (spots, point placement,
// gradient handles, panning).

#include <array>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include <imgui.h>

#include "vantorel/ui/app/app.hpp"
#include "vantorel/ui/gui/layout.hpp"
#include "vantorel/ui/gui/theme.hpp"
#include "vantorel/ui/views/edit/crop_math.hpp"

namespace vantorel::ui::views::canvas_tools {

// The pointer owners in their order.
enum class CanvasTool : std::uint8_t {
    Crop,
    Brush,
    EraseObjectClick,
    ObjectMaskClick,
    MaskColorPick,
    WbEyedropper,
    HueDrag,
    PlaceLayer,
    PlaceSkyOrOverlay,
    Default,
};

struct CanvasTools;

// A tool's work with the pointer for one frame; each writes the App itself.
using ToolFn = std::function<void(const CanvasTools&, App&)>;

// An owner: its mode test on the App and its tool (none until the tool lands: the owner still takes
// the pointer, so nothing pans, and does nothing).
struct Owner {
    CanvasTool tool;
    bool (*on)(const App&);
    ToolFn run;
};

// The default chain: the spots tool says whether it took the pointer; point placement and the
// gradient handles run every frame it did not; panning comes last.
struct DefaultChain {
    std::function<bool(const CanvasTools&, App&)> spots;
    ToolFn place_point;
    ToolFn gradient_drag;
};

// The strokes of the selected brush target, painted clipped to the image.
using StrokeOverlayFn = std::function<void(ImDrawList*, const CanvasTools&, const App&)>;

// The owners in their order, each with the tool that has landed.
std::span<const Owner> owners();
const DefaultChain& default_chain();
const StrokeOverlayFn& stroke_overlay();

// What one frame's dispatch did.
struct Dispatch {
    CanvasTool owner = CanvasTool::Default;
    bool strokes_drawn = false;
    bool panned = false;
    bool operator==(const Dispatch&) const = default;
};

// What the canvas hands on each frame, borrowed for the one call.
struct CanvasTools {
    bool before = false;
    ImVec2 image_min{0, 0}, image_max{0, 0};  // where the photo is painted (Side: the right pane)
    const theme::Palette* palette = nullptr;
    ImVec2 canvas_min{0, 0}, canvas_max{0, 0};
    gui::Response response;
    bool split_active = false;
    ImVec2 display_size{0, 0};  // the displayed image in points
    ImVec2 drag_delta{0, 0};    // the pointer's move this frame while the canvas is dragged

    Dispatch interact(App& app) const { return interact(app, owners(), default_chain(), stroke_overlay()); }
    Dispatch interact(App& app, std::span<const Owner> table, const DefaultChain& chain,
                      const StrokeOverlayFn& strokes) const;
};

// The pan after a drag by `delta`: a photo smaller than the canvas on an axis stays centred on it,
// a larger one moves until its edge meets the canvas edge.
ImVec2 clamped_pan(ImVec2 pan, ImVec2 delta, ImVec2 display_size, ImVec2 canvas_size);

std::string_view tool_name(CanvasTool tool);

// ---- What every tool on the photo shares ----

// The photo's rectangle on screen. Positions on the photo are fractions of the displayed photo,
// (0, 0) its top-left and (1, 1) its bottom-right corner.
struct PhotoRect {
    ImVec2 min{0, 0}, max{0, 0};

    // The size with each side at least 1 px, which pointer positions and movements divide by.
    ImVec2 size() const;
    // A pointer position as fractions: (q - min) / size().
    std::array<float, 2> fraction(ImVec2 q) const;
    // A pointer movement as fractions: d / size().
    std::array<float, 2> movement(ImVec2 d) const;
    // Where a fraction lies on screen: min + p * (max - min).
    ImVec2 screen(std::array<float, 2> p) const;
    // Inside the rectangle, edges included.
    bool contains(ImVec2 q) const;
};
PhotoRect photo_rect(const CanvasTools& tools);

// A premultiplied colour with each of its four bytes c made floor(clamp(f c + 0.5, 0, 255)).
gui::Rgba scaled(gui::Rgba colour, float f);

// A draggable handle over the canvas: the square centre +- half, taking the pointer from the canvas
// item under it and from the handles made before it this frame whose ids are in `below` (a later
// handle lies on top).
void canvas_handle(const CanvasTools& tools, ImGuiID id, ImVec2 centre, float half, std::span<const ImGuiID> below);
// The same over the rectangle min..max.
void canvas_region(const CanvasTools& tools, ImGuiID id, ImVec2 min, ImVec2 max, std::span<const ImGuiID> below);
// What the pointer does with a handle, read once all of a tool's handles are made.
struct HandleState {
    bool hovered = false;
    bool held = false;
    bool just_pressed = false;  // the first frame it is held
    bool stopped = false;       // let go this frame after being held
};
HandleState handle_state(ImGuiID id);

// ---- Mask tools ----

// One handle of a linear or radial gradient this frame: its kind (0 to 7) and position.
struct GradientHandle {
    std::uint8_t kind = 0;
    std::array<float, 2> pos{0, 0};
    bool operator==(const GradientHandle&) const = default;
};
// A linear shape's handles 0, 1, 2 and a radial shape's 3 to 7, in drawing order; none for others.
std::vector<GradientHandle> gradient_handles(const MaskShape& shape);
// One frame of a drag of handle `kind` with the pointer at `pos` moved by `delta` (fractions).
void drag_gradient_handle(MaskShape& shape, std::uint8_t kind, std::array<float, 2> pos, std::array<float, 2> delta);
// The 65 screen points of a radial shape's outline at `scale`, the last one the first again.
std::array<ImVec2, 65> ellipse_outline(std::array<float, 2> center, std::array<float, 2> radius, float angle,
                                       float scale, const PhotoRect& rect);

// The guides and handles of the selected linear or radial part, dragged live; one step at release.
void gradient_drag(const CanvasTools& tools, App& app);
// The colour pick: the next click on the photo stores the colour there in the selected colour part.
void pick_mask_color(const CanvasTools& tools, App& app);
// The pick's marker at the pointer: an accent ring of radius 9 and white lines 13 px each way.
void draw_crosshair(ImDrawList* painter, ImVec2 at, const theme::Palette& palette);

// ---- Points, sky and overlay placement, spots ----

// A point marker of an open card this frame: the tool and its point parameter, their labels and the
// point (photo fractions).
struct PointMarker {
    std::string_view tool, key, tool_label, param_label;
    std::array<float, 2> point{0.5f, 0.5f};
    bool operator==(const PointMarker&) const = default;
};
// The markers of the open cards, in the order of the open sections and then of the table's point
// parameters; the point read from the tool's first edit, else the parameter's default.
std::vector<PointMarker> point_markers(const App& app);
// The point stored (each coordinate clamped to 0..1) in the tool's first edit, or in a new edit of
// the tool appended; the preview marked dirty, no history.
void set_point_param(App& app, std::string_view tool, std::string_view key, std::array<float, 2> point);
// The point pick's ring and click, then every open card's marker, dragged live with one step (the
// tool's label) at release.
void place_point(const CanvasTools& tools, App& app);

// One frame's drag of the sky ("offsetX", "horizon") or the overlay ("x", "y") by a movement in
// photo fractions: each value clamped to -100..100 with one decimal. Other tools: nothing.
void apply_placement_drag(std::string_view tool, json::Object& params, std::array<float, 2> movement);
// While a tool is placed: the photo outlined, the hint shown, a drag anywhere moving the tool's
// first edit (made from the defaults when missing); one step at release.
void place_sky_or_overlay(const CanvasTools& tools, App& app);
// The "Place on photo" / "Done placing" row of the sky and overlay cards; true when placing began
// and the card has no edit yet (`has_edit` false).
bool place_on_photo_button(std::string_view tool, App& app, const theme::Palette& palette, bool has_edit);
inline constexpr std::string_view kPlaceOnPhoto = "Place on photo";
inline constexpr std::string_view kDonePlacing = "Done placing";

// The heal and clone spots over the photo while the "clone" card is open: drawn, selected and
// dragged by their handles, and placed while "Place spots" is on. True when placing is on (the tool
// took the pointer).
bool spots(const CanvasTools& tools, App& app);

// ---- The brush and the white-balance eyedropper ----

// The brush's cursor ring radius over the photo: half the size times its longer side, at least 4.
float brush_ring_radius(const PhotoRect& rect, float size);
// Where the brush panel floats: 66 high, its middle 48 above the canvas bottom, centred, at most
// 640 wide and 12 in from each side.
struct PanelRect {
    ImVec2 min{0, 0}, max{0, 0};
};
PanelRect brush_panel_rect(ImVec2 canvas_min, ImVec2 canvas_max);
// The brush: the ring, each drag one stroke into the mask or the brush target, then the panel.
void brush_paint(const CanvasTools& tools, App& app);
// The end of a stroke (its label) and the floating panel: modes, "Overlay", "Done" and the sliders.
void brush_panel(const CanvasTools& tools, App& app);
// The eyedropper: a click on the photo neutralises the white balance there and ends the tool.
void wb_eyedropper(const CanvasTools& tools, App& app);

// ---- Crop tool ----

// The crop rectangle on screen: the normalised crop mapped linearly onto the photo's rectangle.
struct CropFrame {
    ImVec2 min{0, 0}, max{0, 0};
};
CropFrame crop_frame(const PhotoRect& rect, const crop_math::Rect& crop);

// One drag region of the crop frame: its name, the edges it moves and its rectangle on screen.
struct CropRegion {
    std::string_view name;
    crop_math::Direction direction{0, 0};
    ImVec2 min{0, 0}, max{0, 0};
};
// The nine regions in the order they are made: the body, the four edges, the four corners (a
// later one lies on top where they overlap).
std::array<CropRegion, 9> crop_regions(const CropFrame& frame);

// Lines at these fractions across and down the crop (the two diagonals are no fractions).
std::span<const float> guide_fractions(CropGuides guides);

// A ruler line's deviation from level or plumb, in -45..45 degrees (a line falling to the right
// is positive, y pointing down).
float ruler_angle(ImVec2 d);

// The crop tool: the frame shaded, outlined, guided and its suggestion outlined; its edges,
// corners and body dragged live with one step "Crop" at release, or in ruler mode a line drawn
// that becomes level ("Straighten"). Nothing without the open photo's picture.
void crop_tool(const CanvasTools& tools, App& app);

// ---- Picture-layer placement ----

// The selected picture layer's outline, corners and knob over the photo, dragged live to move,
// resize and turn it; one step "<name>: placed" per drag. Nothing while its picture loads.
void place_layer(const CanvasTools& tools, App& app);

}  // namespace vantorel::ui::views::canvas_tools
