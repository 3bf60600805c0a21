// The photos a library command acts on and the click rules of the grid and the filmstrip.

#include <vector>

#include "vantorel/ui/app/app.hpp"
#include "vantorel/ui/app/sync.hpp"

namespace vantorel::ui {

std::vector<std::int64_t> App::acted_on_ids() const {
    if (view != ViewMode::Compare) return selected_ids();
    return open_photo_id ? std::vector<std::int64_t>{*open_photo_id} : std::vector<std::int64_t>{};
}

std::vector<std::int64_t> App::action_targets(std::int64_t photo) const {
    return selection.contains(photo) ? selected_ids() : std::vector<std::int64_t>{photo};
}

void App::click_photo(std::int64_t photo, const gui::Modifiers& modifiers) {
    const bool shift = modifiers.shift, command = modifiers.command();
    if (!shift && !command) {
        select_only_and_open(photo);
        return;
    }
    std::vector<std::int64_t> order;
    order.reserve(photos.size());
    for (const catalog::PhotoRecord& p : photos) order.push_back(p.id);
    // A Shift-click keeps the anchor, so that successive ones extend from the same start.
    selection = sync::extend_selection(order, selection, grid_anchor ? grid_anchor : open_photo_id, photo, command, shift);
    if (!shift) grid_anchor = photo;
    // A command-click that takes the photo out of the selection leaves the open photo as it was.
    if (selection.contains(photo)) open_photo(photo);
}

}  // namespace vantorel::ui
