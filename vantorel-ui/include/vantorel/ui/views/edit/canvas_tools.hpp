#pragma once

// The one place that hands the pointer on the photo to a canvas tool: each frame exactly one owner,
// the first of a fixed table whose mode is on, or the default chain (spots, point placement,
// gradient handles, panning).

#include <functional>
#include <span>
#include <string_view>

#include <imgui.h>

#include "vantorel/ui/app/app.hpp"
#include "vantorel/ui/gui/layout.hpp"
#include "vantorel/ui/gui/theme.hpp"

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

}  // namespace vantorel::ui::views::canvas_tools
