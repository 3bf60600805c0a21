/*
 * Flags the photos in compare_state.ids through the catalog and exchanges them for others from the
 * library list, opening a photo of the new set.
 */
#include <algorithm>

#include "vantorel/ui/app/app.hpp"

namespace vantorel::ui {

using views::cull::library_ids;

void App::compare_set_flag(std::int64_t id, std::uint8_t flag) {
    (void)catalog.set_flag(id, static_cast<catalog::PickFlag>(std::min<std::uint8_t>(flag, 2)));
    // With go_on set, 1 and 2 both bring in the next photo; otherwise 2 alone does, so 1 leaves
    // the set unchanged.
    if ((compare_state.go_on && (flag == 1 || flag == 2)) || (!compare_state.go_on && flag == 2))
        compare_replace(id, +1);
    reload_photos();
}

void App::compare_keep_marked() {
    auto& ids = compare_state.ids;
    if (!open_photo_id || std::ranges::find(ids, *open_photo_id) == ids.end()) return;
    const std::int64_t marked = *open_photo_id;
    for (const std::int64_t id : ids)
        (void)catalog.set_flag(id, id == marked ? catalog::PickFlag::Pick : catalog::PickFlag::Reject);
    // Without a next batch the set, open photo and zoom stay as they are.
    if (auto batch = views::cull::next_batch(ids, library_ids(*this))) {
        open_photo(batch->front());
        ids = std::move(*batch);
        compare_state.zoom = false;
    }
    reload_photos();
}

void App::compare_replace(std::int64_t id, int direction) {
    auto found = views::cull::replacement(compare_state.ids, library_ids(*this), id, direction);
    if (!found) return;
    compare_state.ids = std::move(found->first);
    open_photo(found->second);
}

}  // namespace vantorel::ui
