#pragma once

// The Compare view: two to four photos side by side, one zoom and pan point, and the culling keys
// and footers that pick, reject, rate, label and move on.

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "vantorel/catalog/photo.hpp"
#include "vantorel/ui/gui/theme.hpp"

namespace vantorel::ui {
class App;
namespace gui {
class Gui;
}
}  // namespace vantorel::ui

namespace vantorel::ui::views::cull {

// The view's state, kept by the App and never saved.
struct CompareState {
    std::vector<std::int64_t> ids;  // the compared photos in pane order; at most 4
    std::uint64_t last_frame = 0;   // the frame number at which the view was last drawn
    std::pair<float, float> pan{0, 0};  // the picture point at the pane centre, 0..1 each
    bool zoom = false;                  // every pane shows its photo at 100 %
    bool go_on = false;                 // a pick moves on like a reject
};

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
