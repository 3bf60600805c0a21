// The photos a library command acts on, the click rules of the grid and the filmstrip, and the
// commands that set ratings, flags, colour labels and favourite marks.

#include <algorithm>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_set>
#include <variant>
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
    selection = sync::extend_selection(order, selection, grid_anchor ? grid_anchor : open_photo_id, photo, command, shift);
    // A Shift-click keeps the anchor, so that successive ones extend from the same start.
    if (!shift) grid_anchor = photo;
    // A command-click that takes the photo out of the selection leaves the open photo as it was.
    if (selection.contains(photo)) open_photo(photo);
}

// Each photo's write stands alone: an error is dropped and the next photo goes on; the library is
// reloaded in any case.
void App::set_rating_selected(std::uint8_t stars) {
    for (const std::int64_t id : acted_on_ids()) (void)catalog.set_rating(id, stars);
    reload_photos();
}

void App::set_flag_selected(catalog::PickFlag flag) {
    for (const std::int64_t id : acted_on_ids()) (void)catalog.set_flag(id, flag);
    reload_photos();
}

void App::set_color_label(std::string_view label) {
    if (!open_photo_id) return;
    const catalog::PhotoRecord* open = photo_row(*open_photo_id);
    if (!open) return;
    const std::string value = open->label == label ? std::string() : std::string(label);
    for (const std::int64_t id : acted_on_ids()) (void)catalog.set_label(id, value);
    reload_photos();
}

void App::toggle_favorite() {
    if (!open_photo_id) return;
    const catalog::PhotoRecord* open = photo_row(*open_photo_id);
    if (!open) return;
    const bool value = !open->favorite;
    for (const std::int64_t id : acted_on_ids()) (void)catalog.set_favorite(id, value);
    reload_photos();
}

void App::run_photo_action(PhotoAction action) {
    namespace act = photo_action;
    std::visit(
        [this](auto& a) {
            using A = std::decay_t<decltype(a)>;
            if constexpr (std::is_same_v<A, act::CopyEdits>) {
                copy_edits(a.photo);
            } else if constexpr (std::is_same_v<A, act::SyncEdits>) {
                open_photo(a.photo);
                start_sync_edits();
            } else if constexpr (std::is_same_v<A, act::PasteEdits>) {
                paste_edits(action_targets(a.photo));
            } else if constexpr (std::is_same_v<A, act::ExportToFolder>) {
                export_to_folder(action_targets(a.photo));
            } else if constexpr (std::is_same_v<A, act::OpenInEditor>) {
                open_in_external_editor(a.photo, static_cast<std::size_t>(a.editor));
            } else if constexpr (std::is_same_v<A, act::SetRating>) {
                for (const std::int64_t id : action_targets(a.photo)) (void)catalog.set_rating(id, a.stars);
                reload_photos();
            } else if constexpr (std::is_same_v<A, act::SetFlag>) {
                for (const std::int64_t id : action_targets(a.photo)) (void)catalog.set_flag(id, a.flag);
                reload_photos();
            } else if constexpr (std::is_same_v<A, act::SetColorLabel>) {
                for (const std::int64_t id : action_targets(a.photo)) (void)catalog.set_label(id, a.label);
                reload_photos();
            } else if constexpr (std::is_same_v<A, act::ToggleFavorite>) {
                const std::vector<std::int64_t> targets = action_targets(a.photo);
                const std::unordered_set<std::int64_t> wanted(targets.begin(), targets.end());
                // A mixed group becomes all favourites; only a group entirely favourite is cleared.
                const bool value = std::ranges::any_of(
                    photos, [&](const catalog::PhotoRecord& p) { return wanted.contains(p.id) && !p.favorite; });
                for (const std::int64_t id : targets) (void)catalog.set_favorite(id, value);
                reload_photos();
            }
        },
        action);
}

}  // namespace vantorel::ui
