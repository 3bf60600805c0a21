#pragma once

// The Compare view: two to four photos side by side, one zoom and pan point, and the culling keys
// and footers that pick, reject, rate, label and move on.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <utility>
#include <vector>

#include <imgui.h>

#include "vantorel/catalog/photo.hpp"
#include "vantorel/ui/app/channel.hpp"
#include "vantorel/ui/gui/theme.hpp"

namespace vantorel::ui {
class App;
namespace gui {
class Gui;
}
}  // namespace vantorel::ui

namespace vantorel::ui::views::cull {

// A worker's preview of one compared photo: 8-bit sRGB RGBA, alpha not premultiplied, rows from the
// top. No pixels: the photo could not be decoded.
struct CullPreview {
    std::int64_t id = 0;
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> pixels;
};

// The view's state, kept by the App and never saved.
struct CompareState {
    std::vector<std::int64_t> ids;  // the compared photos in pane order; at most 4
    std::uint64_t last_frame = 0;   // the frame number at which the view was last drawn
    std::pair<float, float> pan{0, 0};  // the picture point at the pane centre, 0..1 each
    bool zoom = false;                  // every pane shows its photo at 100 %
    bool go_on = false;                 // a pick moves on like a reject

    // The previews' channel, made the first time the view is drawn and kept while the App lives.
    std::optional<std::pair<Sender<CullPreview>, Receiver<CullPreview>>> preview_channel;
    std::map<std::int64_t, ImTextureID> textures;  // "cull-{id}": the latest preview of a compared photo
    std::set<std::int64_t> in_flight;              // a worker started, its preview not taken in yet
    std::set<std::int64_t> failed;                 // no preview could be made; never tried again
    std::set<std::int64_t> unknown;                // compared ids without a record at the last look
};

// What one preview worker owns.
struct PreviewRequest {
    Sender<CullPreview> tx;
    std::filesystem::path path;
    std::int64_t id = 0;
};

// The long side of a pane's preview.
inline constexpr std::uint32_t kPreviewSide = 2560;

// A preview worker's body: the photo at 2560 px on its long side (smaller ones enlarged), sent
// with its id; a preview without pixels when it cannot be decoded.
void load_preview(PreviewRequest request);
// The preview steps of one frame of the view: the previews that arrived taken in as textures,
// those of photos no longer compared freed, a worker started for each compared photo that has
// neither a preview nor a worker nor a failure.
void preview_steps(gui::Gui& gui, App& app);
// Nothing more will come to the drawn view by itself: every compared photo with a record has its
// preview or failed, and no thumbnail of a compared photo is on its way.
bool previews_ready(const App& app);

// The compared list on entering: the selection (two or more, in library order, the first four),
// else the anchor and the photo after it (the last photo with the one before it).
std::vector<std::int64_t> choose_list(std::span<const std::int64_t> library, std::span<const std::int64_t> selected,
                                      std::optional<std::int64_t> open_photo);
// The k photos after the compared one that stands last in the library; none when fewer than 2
// follow or no compared photo is listed.
std::optional<std::vector<std::int64_t>> next_batch(std::span<const std::int64_t> compared,
                                                    std::span<const std::int64_t> library);
// `photo` replaced by the first uncompared library photo after the last (+1) or before the first
// (-1) compared one: the new list and the replacement.
std::optional<std::pair<std::vector<std::int64_t>, std::int64_t>> replacement(std::span<const std::int64_t> compared,
                                                                              std::span<const std::int64_t> library,
                                                                              std::int64_t photo, int direction);
// "Add photo"'s candidate: the first uncompared photo after the last compared one, else the first
// uncompared photo of the library.
std::optional<std::int64_t> add_candidate(std::span<const std::int64_t> compared, std::span<const std::int64_t> library);
// The ids of the library list in grid order.
std::vector<std::int64_t> library_ids(const App& app);
// The photo's record from the library list, else the catalog's row; none when neither has it.
std::optional<catalog::PhotoRecord> photo_for_id(App& app, std::int64_t id);

// The shown size of a texture of tw x th in a pane whose inner area is iw x ih; `longest` is the
// longer side of the full-size photo (0: unknown).
std::pair<float, float> shown_size(float tw, float th, float iw, float ih, std::uint32_t longest, bool zoom,
                                   float pixels_per_point);

void compare_view(gui::Gui& gui, App& app, const theme::Palette& palette);

}  // namespace vantorel::ui::views::cull
