#pragma once

// Moving edits between photos, and the selection that a click with Shift or the command key makes.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vantorel/contract/recipe.hpp"

namespace vantorel::ui::sync {

// One unit of copied and synced edits: a tool (all its edits) or a photo-level part.
struct EditGroup {
    std::string key;           // the tool id, or "profile", "layers", "geometry", "masks"
    std::string label;         // the tool's label, or "Profile", "Layers", "Crop and geometry", "Masks"
    std::string_view section;  // the tool family's name, or "Photo"
    bool excluded = false;     // not chosen by default
    bool operator==(const EditGroup&) const = default;
};

// The Sync edits window's source: a copy of the open photo's recipe taken when the window opened,
// the chosen keys and the photo. The window is shown exactly while the recipe is present.
struct SyncSource {
    std::optional<Recipe> recipe;
    std::vector<std::string> keys;
    std::int64_t photo = 0;
};

// What a paste or sync did: the photos changed and the errors of those that could not be saved.
struct AppliedEdits {
    std::uint64_t changed = 0;
    std::vector<std::string> errors;
};

// A paste or sync onto photos other than the open one, applied over frames in target order.
struct EditsJob {
    Recipe source;
    std::vector<std::string> keys;
    std::string label;                  // the history label of each save
    std::vector<std::int64_t> targets;  // the photos the catalog changes
    std::size_t next = 0;               // the first target not applied yet
    std::size_t total = 0;              // every target given, the open photo included
    AppliedEdits outcome;

    std::size_t done() const { return total - (targets.size() - next); }
};

// "Syncing edits… 3 of 40", or "Pasting edits… …" for a paste.
std::string progress_text(const EditsJob& job);

// The groups of a recipe in display order: its tools in first-met order (tools outside the table
// give none), then profile (a non-standard profile), layers (at least one), geometry (always) and
// masks (an edit with a mask).
std::vector<EditGroup> edit_groups(const Recipe& recipe);

// The keys of the groups chosen by default.
std::vector<std::string> sync_group_keys(const Recipe& recipe);

// The target with the source's chosen groups: a chosen tool's source edits (masked ones only with
// "masks") appended with fresh ids and an empty "result", replacing the target's edits of that
// tool only when at least one of them arrives; profile, geometry and layers (fresh layer ids)
// copied when chosen; everything else of the target kept.
Recipe merge_edits(const Recipe& target, const Recipe& source, std::span<const std::string> keys);

// The selection after a click on `clicked`, from `selection` (never changed) and the grid order:
// - Shift with the anchor and the clicked photo both in the order: the run between them, both
//   included, added to the selection with command held, else alone;
// - Shift without such a run and without command: the selection plus the clicked photo;
// - command (no run): the clicked photo toggled;
// - neither: the clicked photo alone.
std::set<std::int64_t> extend_selection(std::span<const std::int64_t> order, const std::set<std::int64_t>& selection,
                                        std::optional<std::int64_t> anchor, std::int64_t clicked, bool command,
                                        bool shift);

}  // namespace vantorel::ui::sync
