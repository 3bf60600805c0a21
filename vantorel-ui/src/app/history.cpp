/*
 * Turns changes of the open photo's recipe into undo steps and stored edits. A change ends in
 * edit_changed, which commits at once or, while the pointer is down, leaves a label that is
 * committed on release. commit_history pushes the whole recipe on the undo list and writes it to
 * the catalog if a photo is open and its recipe was loaded. Undo and redo take a whole recipe back
 * from the list and save it without a label. While layer_edits_swapped is set, commits only leave
 * their label in deferred_history_label.
 */
#include "vantorel/ui/app/history.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>

#include <fmt/format.h>

#include "vantorel/contract/log.hpp"
#include "vantorel/contract/tools.hpp"
#include "vantorel/ui/app/app.hpp"

namespace vantorel::ui {

// Adds a step after the current position and drops those ahead of it: with five steps and position
// 2, steps three to five go and the new one becomes the third. A recipe equal to the current one
// adds nothing and keeps the steps ahead, so a drag that ends where it began leaves no trace.
bool UndoList::push(std::string label, const Recipe& recipe) {
    if (current() == recipe) return false;
    steps_.resize(position_);
    steps_.push_back({std::move(label), recipe});
    if (steps_.size() > kMaxSteps) {
        // The oldest step becomes the new base, so undoing everything then ends at that recipe
        // instead of the earlier base.
        base_ = std::move(steps_.front().recipe);
        steps_.erase(steps_.begin());
    }
    position_ = steps_.size();
    return true;
}

void App::edit_changed(std::string_view label) {
    preview_dirty = true;
    if (layer_edits_swapped) {
        deferred_history_label = std::string(label);
        return;
    }
    ensure_recipe_inputs();
    // A drag through fifty values overwrites this label fifty times and becomes one step on
    // release, under the last label.
    if (pointer_down) pending_history_label = std::string(label);
    else commit_history(label);
}

void App::pending_label_step(bool down) {
    pointer_down = down;
    if (!down) commit_pending_label();
}

void App::commit_pending_label() {
    if (!pending_history_label) return;
    std::string label = std::move(*pending_history_label);
    pending_history_label.reset();
    commit_history(label);
}

void App::commit_history(std::string_view label) {
    if (layer_edits_swapped) {
        deferred_history_label = std::string(label);
        return;
    }
    // The recipe pushed below already holds the pending change, so its label must not be committed
    // again on release.
    pending_history_label.reset();
    const bool pushed = undo_list.push(std::string(label), recipe);
    // A stored recipe that could not be read is never overwritten by what the window shows.
    if (!open_photo_id || !recipe_loaded) return;
    // After a failed save the next commit writes the recipe again, step or not.
    if (pushed) save_open_recipe(label);
    else if (!recipe_saved) save_open_recipe(std::nullopt);
}

// Needs an open photo, which the callers check. Without a label the recipe is written with no step
// name, as after undo and redo.
void App::save_open_recipe(std::optional<std::string_view> label) {
    auto saved = catalog.save_recipe_step(*open_photo_id, recipe, label);
    recipe_saved = saved.has_value();
    if (!saved) {
        status_text = "The edits could not be saved: " + saved.error().text();
        return;
    }
    // The open photo's list and the counts follow the save in memory, as a reload would read them.
    if (saved->entry) {
        history_rows.insert(history_rows.begin(), std::move(*saved->entry));
        if (history_rows.size() > kHistoryRows) history_rows.resize(kHistoryRows);
    }
    // A difference can only be added to counts that were really read; otherwise all of them are
    // read anew.
    if (sidebar_counts_known_) sidebar_counts.edited += saved->edited_change;
    else reload_sidebar_counts();
}

// Does not push to the undo list, since that would cut off the steps redo still needs.
void App::apply_history_state(std::optional<Recipe> state) {
    if (!state) return;
    recipe = std::move(*state);
    preview_dirty = true;
    ensure_recipe_inputs();
    if (!open_photo_id || !recipe_loaded) return;
    save_open_recipe(std::nullopt);
}

void App::undo() {
    // A change still being dragged becomes a step of its own first, so this undo takes back that
    // change and not the one before it.
    commit_pending_label();
    if (!undo_list.can_undo()) return;
    apply_history_state(undo_list.step_back());
}

void App::redo() {
    // If this adds a step, the steps ahead are dropped, so can_redo has to be asked afterwards.
    commit_pending_label();
    if (!undo_list.can_redo()) return;
    apply_history_state(undo_list.step_forward());
}

namespace {

// "Version " and one more than both the count and the highest n of a listed "Version n", so a
// removed snapshot's name is never given again.
std::string next_snapshot_name(const std::vector<catalog::SnapshotEntry>& snapshots) {
    // Starts from the count, so two snapshots named "Sky" and "Version 1" give "Version 3", while
    // a single "Version 7" gives "Version 8".
    std::uint64_t highest = snapshots.size();
    constexpr std::string_view kPrefix = "Version ";
    for (const catalog::SnapshotEntry& s : snapshots) {
        std::string_view name = s.name;
        if (!name.starts_with(kPrefix)) continue;
        name.remove_prefix(kPrefix.size());
        std::uint64_t n = 0;
        const auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), n);
        // The whole rest of the name must be a number: "Version 2b" and a bare "Version " are
        // passed over.
        if (ec == std::errc() && end == name.data() + name.size() && !name.empty()) highest = std::max(highest, n);
    }
    return fmt::format("{}{}", kPrefix, highest + 1);
}

}  // namespace

void App::save_snapshot() {
    if (!open_photo_id) return;
    commit_pending_label();
    const std::string name = next_snapshot_name(snapshots);
    auto saved = catalog.save_snapshot(*open_photo_id, name, recipe);
    if (!saved) {
        status_text = "The snapshot could not be saved: " + saved.error().text();
        return;
    }
    status_text = "Saved snapshot " + name;
    // The new entry goes in front as a reload would list it, without reading every stored recipe back.
    snapshots.insert(snapshots.begin(), std::move(*saved));
}

void App::add_mask_node(std::string_view name, MaskShape shape) {
    // A mask belongs to an edit, so an empty recipe first gets a light edit to carry it. Otherwise
    // the node joins the first edit's mask, beside any nodes already there.
    if (recipe.edits.empty()) {
        json::Object light;
        light.insert_or_assign("exposure", 0.8);
        recipe.edits.push_back(Edit::new_("light", std::move(light), recipe));
    }
    Edit& first = recipe.edits.front();
    if (!first.mask) first.mask = Mask{};
    MaskNode node;
    node.id = fresh_id(recipe);
    node.name = std::string(name);
    node.shape = std::move(shape);
    first.mask->nodes.push_back(std::move(node));
    edit_changed(fmt::format("Mask: {}", name));
}

void App::set_lens_params(const json::Object& values, std::string_view label) {
    auto lens = std::ranges::find(recipe.edits, "lens", &Edit::tool);
    if (lens == recipe.edits.end()) {
        recipe.edits.push_back(Edit::new_("lens", tools::default_params("lens"), recipe));
        // Taken again because push_back may move the edits and leave the old iterator dangling.
        lens = recipe.edits.end() - 1;
    }
    // A switched-off edit would take the values and show nothing.
    lens->enabled = true;
    // The new values are laid over the present ones, so keys missing from the call keep their
    // setting and clamping sees the full set.
    json::Object merged = lens->params;
    for (const auto& [key, value] : values) merged.insert_or_assign(key, value);
    lens->params = tools::clamp_params("lens", merged);
    edit_changed(label);
}

void App::reload_sidebar_counts() {
    auto counts = catalog.sidebar_counts();
    // After a failed read the old numbers stay but are marked unknown, so the next successful save
    // reads them again instead of adding to them.
    sidebar_counts_known_ = counts.has_value();
    if (counts) sidebar_counts = *counts;
    else log::get("vantorel_ui::library")->error("the sidebar counts could not be read: {}", counts.error().text());
}

}  // namespace vantorel::ui
