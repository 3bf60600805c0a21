// The library's reversible commands (stacks, virtual copies, the catalog Trash, albums, batch
// rename) with their undo, and the Trash's commands that cannot be undone.

#include "vantorel/ui/app/library_undo.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <ranges>
#include <string>
#include <type_traits>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "vantorel/catalog/organize.hpp"
#include "vantorel/catalog/rename.hpp"
#include "vantorel/ui/app/app.hpp"

namespace vantorel::ui {

namespace {

constexpr std::string_view kUndoHint = " \u2014 \u2318Z to undo";

// Undoes one record by running the opposite catalog command for its kind. The last branch takes
// whatever the others leave, which is the album record; a new kind would land there too and needs
// a branch of its own.
catalog::Result<void> reverse(catalog::Catalog& catalog, const LibraryUndo& record) {
    return std::visit(
        [&](const auto& r) -> catalog::Result<void> {
            using R = std::decay_t<decltype(r)>;
            if constexpr (std::is_same_v<R, LibraryUndo::Trash>) {
                // The record holds the ids that set_trashed gave back, not the whole selection, so
                // undo works on just those.
                auto changed = catalog.set_trashed(r.photos, !r.trashed);
                if (!changed) return std::unexpected(changed.error());
                return {};
            } else if constexpr (std::is_same_v<R, LibraryUndo::Stack>) {
                return catalog.restore_stacks(r.changes);
            } else if constexpr (std::is_same_v<R, LibraryUndo::VirtualCopy>) {
                return catalog.delete_photos(std::span(&r.copy, 1));
            } else if constexpr (std::is_same_v<R, LibraryUndo::Rename>) {
                // Last renamed first, so that a name an earlier rename freed is free again.
                for (const catalog::rename::FileRename& f : r.renames | std::views::reverse)
                    if (auto back = catalog::rename::apply_one(catalog, f.new_path, f.old_path); !back) return back;
                return {};
            } else {
                return catalog.remove_from_album(r.album, r.photos);
            }
        },
        record.change);
}

// After rows were deleted: what is selected or open among them is so no more. A photo whose row
// cannot be read is kept.
void forget_gone_photos(App& app) {
    // The open photo may lie outside the selection, so it is added, and one read covers both.
    std::vector<std::int64_t> held(app.selection.begin(), app.selection.end());
    if (app.open_photo_id) held.push_back(*app.open_photo_id);
    if (held.empty()) return;
    auto rows = app.catalog.photos_by_ids(held);
    if (!rows) return;
    std::unordered_set<std::int64_t> present;
    for (const catalog::PhotoRecord& p : *rows) present.insert(p.id);
    std::erase_if(app.selection, [&](std::int64_t id) { return !present.contains(id); });
    if (app.grid_anchor && !present.contains(*app.grid_anchor)) app.grid_anchor.reset();
    if (app.open_photo_id && !present.contains(*app.open_photo_id)) {
        app.commit_pending_label();
        app.open_photo_id.reset();
    }
}

}  // namespace

// Called once the command has changed the catalog. The record goes on the end of the list, which
// is where undo takes from, and the reload makes the window show the change.
void App::push_library_undo(LibraryUndo record, std::string status) {
    library_undo.push_back(std::move(record));
    status_text = std::move(status);
    reload_photos();
}

// Returns false only when there was nothing to undo. A failed undo also returns true and tells of
// the failure in the status.
bool App::undo_library_action() {
    if (library_undo.empty()) return false;
    const LibraryUndo record = std::move(library_undo.back());
    // Removed before it is tried, so a record that fails is not tried again and the next undo goes
    // on to the one before it.
    library_undo.pop_back();
    const auto undone = reverse(catalog, record);
    if (undone) {
        status_text = "Undone";
        // Undoing a virtual copy deletes its row, and the copy may be selected or open by now. The
        // other kinds delete no photo rows.
        if (std::holds_alternative<LibraryUndo::VirtualCopy>(record.change)) forget_gone_photos(*this);
    } else {
        status_text = "Undo failed: " + undone.error().text();
    }
    // Needed after a failure too, since a batch rename may have been partly reversed.
    reload_photos();
    return true;
}

void App::stack_selected(bool stack) {
    const std::vector<std::int64_t> ids = selected_ids();
    // The minimum of two holds for stacking only; unstacking also accepts a single photo.
    if (stack && ids.size() < 2) {
        status_text = "Select two or more photos to stack them (\u2318-click).";
        return;
    }
    auto changes = stack ? catalog.stack_photos(ids) : catalog.unstack(ids);
    if (!changes) {
        status_text = "Stack failed: " + changes.error().text();
        return;
    }
    push_library_undo({LibraryUndo::Stack{std::move(*changes)}}, stack ? "Stacked" : "Unstacked");
}

void App::trash_selected(bool trash) {
    const std::vector<std::int64_t> ids = selected_ids();
    auto changed = catalog.set_trashed(ids, trash);
    if (!changed) {
        status_text = "Trash failed: " + changed.error().text();
        return;
    }
    // With nothing changed there is nothing to undo, so no record is pushed and the selection
    // stays.
    if (changed->empty()) return;
    // Built here because the list is moved into the record below and its size could not be read
    // afterwards.
    const std::string status =
        fmt::format("{} photos {}{}", changed->size(), trash ? "moved to Trash" : "put back", kUndoHint);
    selection.clear();
    grid_anchor.reset();
    if (open_photo_id) {
        // Has to come before the photo is closed: commit_history saves the recipe only while a
        // photo is open, so the other order would leave the last drag unsaved.
        commit_pending_label();
        open_photo_id.reset();
    }
    push_library_undo({LibraryUndo::Trash{trash, std::move(*changed)}}, status);
}

void App::put_all_back() {
    auto ids = catalog.trashed_ids();
    if (!ids) {
        status_text = "Put back failed: " + ids.error().text();
        return;
    }
    auto changed = catalog.set_trashed(*ids, false);
    if (!changed) {
        status_text = "Put back failed: " + changed.error().text();
        return;
    }
    const std::string status = fmt::format("{} photos put back", changed->size());
    // Recorded as a Trash change to false, so undoing it moves these photos into the Trash again.
    push_library_undo({LibraryUndo::Trash{false, std::move(*changed)}}, status);
}

void App::create_virtual_copy() {
    if (!open_photo_id) return;
    auto copy = catalog.create_virtual_copy(*open_photo_id);
    if (!copy) {
        status_text = "Virtual copy failed: " + copy.error().text();
        return;
    }
    push_library_undo({LibraryUndo::VirtualCopy{*copy}}, "Virtual copy created");
}

void App::add_selection_to_album(std::int64_t album) {
    auto added = catalog.add_to_album(album, selected_ids());
    if (!added) {
        status_text = "Add to album failed: " + added.error().text();
        return;
    }
    // Counts the ids the catalog gave back, which are also the ones undo takes out of the album.
    const std::string status = fmt::format("Added {} photos to album", added->size());
    push_library_undo({LibraryUndo::AlbumAdd{album, std::move(*added)}}, status);
}

void App::remove_trashed_from_catalog() {
    auto listed = catalog.trashed_ids();
    const std::vector<std::int64_t> ids = listed ? std::move(*listed) : std::vector<std::int64_t>{};
    if (auto removed = catalog.delete_photos(ids); removed) {
        status_text = fmt::format("{} photos removed from the catalog (files kept on disk)", ids.size());
        // The records may name the removed photos.
        library_undo.clear();
        forget_gone_photos(*this);
    } else {
        // One transaction: nothing was removed, so every record still holds.
        status_text = "Remove failed: " + removed.error().text();
    }
    reload_photos();
}

void App::move_trashed_files_to_trash() {
    auto listed = catalog.trashed_ids();
    const std::vector<std::int64_t> ids = listed ? std::move(*listed) : std::vector<std::int64_t>{};
    auto moved = catalog::organize::empty_trash(catalog, ids);
    status_text = moved ? fmt::format("Moved {} files to the system Trash", *moved)
                        : "Delete failed: " + moved.error().text();
    // Files may have gone before a failure: no record is safe to undo.
    library_undo.clear();
    // Run after a failure as well. It looks up which rows still exist, so photos that were not
    // removed stay selected and open.
    forget_gone_photos(*this);
    delete_dialog_open = false;
    reload_photos();
}

void App::rename_photos(std::vector<catalog::rename::RenameItem> items) {
    auto renamed = catalog::rename::apply(catalog, items);
    if (renamed) {
        const std::string status = fmt::format("Renamed {} files{}", renamed->size(), kUndoHint);
        push_library_undo({LibraryUndo::Rename{std::move(*renamed)}}, status);
        return;
    }
    const std::string failed = "Rename failed: " + renamed.error().error.text();
    // The files renamed before the failure carry their new names: that much can be undone.
    if (renamed.error().done.empty()) {
        // No file was renamed, so there is neither a record to keep nor a list to reload.
        status_text = failed;
        return;
    }
    // A partial rename goes through the same path as a full one, so the list reloads with the new
    // names and undo reverses just the finished files.
    push_library_undo({LibraryUndo::Rename{std::move(renamed.error().done)}}, failed + std::string(kUndoHint));
}

}  // namespace vantorel::ui
