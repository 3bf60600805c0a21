#pragma once

// The whole window rendered without a window, on a headless GPU device of its own, frame after
// frame until the view is ready, read back and saved as a picture file.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include "vantorel/catalog/error.hpp"
#include "vantorel/gpu/gpu.hpp"
#include "vantorel/ui/app/app.hpp"
#include "vantorel/ui/app/launch.hpp"
#include "vantorel/ui/app/channel.hpp"
#include "vantorel/ui/gui/gui.hpp"

namespace vantorel::ui::headless {

// The frame loop's bounds: at most 400 frames, no new frame once more than 20 s have passed, 16 ms
// between frames; captured once the view was ready in 3 frames from frame 3 on.
inline constexpr std::uint32_t kMaxFrames = 400;
inline constexpr double kTimeLimit = 20.0;
inline constexpr std::uint32_t kFirstCountedFrame = 3;
inline constexpr std::uint32_t kReadyFrames = 3;

// Why the road stopped: the catalog did not open, or another step failed with a text.
using RenderError = std::variant<catalog::CatalogError, std::string>;

// What was captured: the index of the last frame run and the seconds the loop took.
struct Capture {
    std::uint32_t frame = 0;
    double seconds = 0;
};

// `thumb_decode` replaces the thumbnail pool's decode (empty: the pool's own).
std::expected<Capture, RenderError> render_ui(const LaunchOptions& options, const std::filesystem::path& path,
                                              std::uint32_t width, std::uint32_t height,
                                              thumb_pool::Decode thumb_decode = {});

// The view has what a screenshot should show, by its row of the view table: the Library its first
// thumbnails (12, or all of fewer photos; 5 for Merge) with none in flight; the Edit view the open
// photo's preview rendered and nothing in flight, or nothing to wait for (no photo open, or its
// decode failed); every other view at once.
bool view_ready(const App& app);

// One frame of `display` points laid out with app_layout, ending with the frame's draw data ready.
void headless_frame(App& app, gui::Gui& gui, gui::Input input, ImVec2 display);

// The map completion: sends the result on the one-shot channel the renderer waits on (a failed
// send ignored), then drops the sending end.
void readback_callback(std::optional<Sender<gpu::MapStatus>>& sender, gpu::MapStatus result);

// A text in the double quotes of its debug form: quotes, backslashes and control characters escaped.
std::string debug_quoted(std::string_view text);

}  // namespace vantorel::ui::headless
