#include "vantorel/ui/app/sync.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <chrono>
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

std::string progress_text(const EditsJob& job) {
    const std::string_view doing = job.label == "Paste edits" ? "Pasting edits\u2026" : "Syncing edits\u2026";
    return fmt::format("{} {} of {}", doing, job.done(), job.total);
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

using Clock = std::chrono::steady_clock;

// Equal but for the ids that the merge gives the edits and layers it appends.
bool same_apart_from_ids(Recipe a, Recipe b) {
    for (Recipe* r : {&a, &b}) {
        for (Edit& e : r->edits) e.id.clear();
        for (Layer& l : r->layers) l.id.clear();
    }
    return a == b;
}

// The job's next targets in order until `until` has passed (at least one), or all of them.
void apply_job_targets(catalog::Catalog& catalog, sync::EditsJob& job, std::optional<Clock::time_point> until) {
    while (job.next < job.targets.size()) {
        const std::int64_t id = job.targets[job.next++];
        // Read, merge and save under one write lock, so that an edit stored meanwhile by another
        // writer is merged with rather than overwritten.
        auto saved = catalog.change_recipe(id, [&](Recipe& stored) -> std::expected<std::string, std::string> {
            Recipe merged = sync::merge_edits(stored, job.source, job.keys);
            if (same_apart_from_ids(merged, stored)) return std::unexpected(std::string("unchanged"));
            stored = std::move(merged);
            return job.label;
        });
        if (!saved) job.outcome.errors.push_back(saved.error().text());
        else if (*saved) ++job.outcome.changed;  // the refusal: nothing to change
        if (until && Clock::now() >= *until) return;
    }
}

// The photo's recipe in its own shape: while a layer's edits are swapped in, they go back to it.
void swap_target_layer(const App& app, Recipe& recipe) {
    if (!app.layer_edits_swapped || !app.edit.selected_layer) return;
    auto layer = std::ranges::find(recipe.layers, *app.edit.selected_layer, &Layer::id);
    if (layer != recipe.layers.end()) std::swap(layer->edits, recipe.edits);
}

Recipe open_photo_recipe(const App& app) {
    Recipe out = app.recipe;
    swap_target_layer(app, out);
    return out;
}

}  // namespace

void App::copy_edits(std::int64_t photo) {
    finish_edits_job();
    Recipe copied;
    if (open_photo_id == photo && recipe_loaded) {
        copied = open_photo_recipe(*this);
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
    Recipe source = open_photo_recipe(*this);
    std::vector<std::string> keys = sync::sync_group_keys(source);
    sync_source = {std::move(source), std::move(keys), *open_photo_id};
}

void App::apply_edits_to(const Recipe& source, std::span<const std::string> keys,
                         std::span<const std::int64_t> targets, std::string_view label) {
    finish_edits_job();
    sync::EditsJob job{source, {keys.begin(), keys.end()}, std::string(label), {}, 0, targets.size(), {}};
    for (const std::int64_t id : targets) {
        // The open photo takes the merge as an edit of its own (undoable); one whose stored recipe
        // could not be read goes the catalog's way, which refuses it.
        if (open_photo_id != id || !recipe_loaded) {
            job.targets.push_back(id);
            continue;
        }
        // Merged in its own shape; a layer whose edits are swapped in gets them back in place, unless
        // the merge replaced the layers (then the swap finds it no more).
        Recipe own = open_photo_recipe(*this);
        Recipe merged = sync::merge_edits(own, source, keys);
        if (same_apart_from_ids(merged, own)) continue;
        swap_target_layer(*this, merged);
        recipe = std::move(merged);
        edit_changed(label);
        ++job.outcome.changed;
    }
    edits_job = std::move(job);
    if (edits_job->targets.empty()) finish_edits_job();
    else set_busy(sync::progress_text(*edits_job), {BusyWork::Kind::EditsJob, 0, {}});
}

void App::step_edits_job(Clock::duration slice) {
    if (!edits_job) return;
    const Clock::time_point until = Clock::now() + slice;
    apply_job_targets(catalog, *edits_job, until);
    // The reload waits for the next frame when the last target took this frame's slice.
    if (edits_job->next == edits_job->targets.size() && Clock::now() < until) {
        finish_edits_job();
        return;
    }
    // Another work's text stays.
    if (!busy_work || busy_work->kind == BusyWork::Kind::EditsJob)
        set_busy(sync::progress_text(*edits_job), {BusyWork::Kind::EditsJob, 0, {}});
}

std::optional<App::AppliedEdits> App::finish_edits_job() {
    if (!edits_job) return std::nullopt;
    sync::EditsJob job = std::move(*edits_job);
    edits_job.reset();
    apply_job_targets(catalog, job, std::nullopt);
    reload_photos();
    const AppliedEdits& out = job.outcome;
    if (out.errors.empty())
        status_text = fmt::format("{} {} changed", out.changed, out.changed == 1 ? "photo" : "photos");
    else
        status_text = fmt::format("{} photos changed, {} could not be saved: {}", out.changed, out.errors.size(),
                                  out.errors.front());
    settle_busy({BusyWork::Kind::EditsJob, 0, {}});
    return std::move(job.outcome);
}

}  // namespace vantorel::ui
