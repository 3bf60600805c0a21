#include "vantorel/ui/app/sync.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <utility>

#include "vantorel/contract/tools.hpp"
#include "vantorel/ui/app/app.hpp"

namespace vantorel::ui::sync {
namespace {

// Tools whose edits belong to one photo's content: not chosen by default.
constexpr std::array<std::string_view, 5> kLocalTools{"erase", "clone", "aidenoise", "aisharpen", "dodgeburn"};

bool chosen(std::span<const std::string> keys, std::string_view key) { return std::ranges::find(keys, key) != keys.end(); }

}  // namespace

std::vector<EditGroup> edit_groups(const Recipe& recipe) {
    std::vector<EditGroup> out;
    for (const Edit& e : recipe.edits) {
        if (std::ranges::any_of(out, [&](const EditGroup& g) { return g.key == e.tool; })) continue;
        const ToolSpec* spec = tools::find(e.tool);
        if (!spec) continue;
        out.push_back({e.tool, std::string(spec->label), tools::group_label(spec->group),
                       std::ranges::find(kLocalTools, e.tool) != kLocalTools.end()});
    }
    if (recipe.profile != Profile::Standard) out.push_back({"profile", "Profile", "Photo", false});
    if (!recipe.layers.empty()) out.push_back({"layers", "Layers", "Photo", false});
    out.push_back({"geometry", "Crop and geometry", "Photo", true});
    if (std::ranges::any_of(recipe.edits, [](const Edit& e) { return e.mask.has_value(); }))
        out.push_back({"masks", "Masks", "Photo", false});
    return out;
}

std::vector<std::string> sync_group_keys(const Recipe& recipe) {
    std::vector<std::string> out;
    for (EditGroup& g : edit_groups(recipe))
        if (!g.excluded) out.push_back(std::move(g.key));
    return out;
}

Recipe merge_edits(const Recipe& target, const Recipe& source, std::span<const std::string> keys) {
    Recipe out = target;
    const bool masks = chosen(keys, "masks");
    std::vector<const Edit*> arriving;
    for (const Edit& e : source.edits)
        if (chosen(keys, e.tool) && (masks || !e.mask)) arriving.push_back(&e);
    // A tool is replaced only by itself: its edits go only when one of the source's arrives.
    std::erase_if(out.edits, [&](const Edit& e) {
        return std::ranges::any_of(arriving, [&](const Edit* a) { return a->tool == e.tool; });
    });
    for (const Edit* a : arriving) {
        Edit copy = *a;
        copy.id = fresh_id(out);
        if (json::Value* result = copy.params.find("result")) *result = json::Value(std::string());
        out.edits.push_back(std::move(copy));
    }
    if (chosen(keys, "profile")) {
        out.profile = source.profile;
        out.profileAsset = source.profileAsset;
        out.profileName = source.profileName;
    }
    if (chosen(keys, "geometry")) out.geometry = source.geometry;
    if (chosen(keys, "layers")) {
        out.layers.clear();
        for (const Layer& l : source.layers) {
            Layer copy = l;
            copy.id = fresh_id(out);
            out.layers.push_back(std::move(copy));
        }
    }
    return out;
}

std::set<std::int64_t> extend_selection(std::span<const std::int64_t> order, const std::set<std::int64_t>& selection,
                                        std::optional<std::int64_t> anchor, std::int64_t clicked, bool command,
                                        bool shift) {
    if (shift && anchor) {
        auto from = std::ranges::find(order, *anchor);
        auto to = std::ranges::find(order, clicked);
        if (from != order.end() && to != order.end()) {
            if (to < from) std::swap(from, to);
            std::set<std::int64_t> out = command ? selection : std::set<std::int64_t>{};
            out.insert(from, to + 1);
            return out;
        }
    }
    if (!shift && !command) return {clicked};
    std::set<std::int64_t> out = selection;
    if (shift && !command) out.insert(clicked);
    else if (!out.erase(clicked)) out.insert(clicked);
    return out;
}

}  // namespace vantorel::ui::sync

namespace vantorel::ui {
namespace {

// Equal but for the ids that the merge gives the edits and layers it appends.
bool same_apart_from_ids(Recipe a, Recipe b) {
    for (Recipe* r : {&a, &b}) {
        for (Edit& e : r->edits) e.id.clear();
        for (Layer& l : r->layers) l.id.clear();
    }
    return a == b;
}

}  // namespace

void App::copy_edits(std::int64_t photo) {
    Recipe copied;
    if (open_photo_id == photo && recipe_loaded) {
        copied = recipe;
    } else {
        auto stored = catalog.load_recipe(photo);
        if (!stored) {
            status_text = "Copy edits failed: " + stored.error().text();
            return;
        }
        copied = std::move(*stored);
    }
    status_text = fmt::format("Copied {} edit(s)", copied.edits.size());
    clipboard.keys = sync::sync_group_keys(copied);
    clipboard.recipe = std::move(copied);
}

void App::paste_edits(const std::vector<std::int64_t>& ids) {
    if (!clipboard.recipe) return;
    const EditClipboard copy = clipboard;
    apply_edits_to(*copy.recipe, copy.keys, ids, "Paste edits");
}

void App::start_sync_edits() {
    if (!open_photo_id) return;
    sync_source = {recipe, sync::sync_group_keys(recipe), *open_photo_id};
}

App::AppliedEdits App::apply_edits_to(const Recipe& source, std::span<const std::string> keys,
                                      std::span<const std::int64_t> targets, std::string_view label) {
    AppliedEdits out;
    for (const std::int64_t id : targets) {
        // The open photo takes the merge as an edit of its own (undoable); one whose stored recipe
        // could not be read goes the catalog's way, which refuses it.
        if (open_photo_id == id && recipe_loaded) {
            Recipe merged = sync::merge_edits(recipe, source, keys);
            if (same_apart_from_ids(merged, recipe)) continue;
            recipe = std::move(merged);
            edit_changed(label);
            ++out.changed;
            continue;
        }
        // Read, merge and save under one write lock, so that an edit stored meanwhile by another
        // writer is merged with rather than overwritten.
        auto saved = catalog.change_recipe(id, [&](Recipe& stored) -> std::expected<std::string, std::string> {
            Recipe merged = sync::merge_edits(stored, source, keys);
            if (same_apart_from_ids(merged, stored)) return std::unexpected(std::string("unchanged"));
            stored = std::move(merged);
            return std::string(label);
        });
        if (!saved) out.errors.push_back(saved.error().text());
        else if (*saved) ++out.changed;  // the refusal: nothing to change
    }
    reload_photos();
    if (out.errors.empty())
        status_text = fmt::format("{} {} changed", out.changed, out.changed == 1 ? "photo" : "photos");
    else
        status_text = fmt::format("{} photos changed, {} could not be saved: {}", out.changed, out.errors.size(),
                                  out.errors.front());
    return out;
}

}  // namespace vantorel::ui
