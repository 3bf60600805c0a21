// Applying an edit plan: finding the edit of a tool for a region, updating or appending it, and
// the AI masks that select a region.

#include <array>

#include "vantorel/ai/command.hpp"
#include "vantorel/contract/tools.hpp"

namespace vantorel::ai::command {

namespace {

using T = AiTarget;

// region_info uses the Region value as an index into these rows, so moving a row changes which
// region it stands for. Background has no target of its own: it is the Subject mask with the
// inverted flag set.
const std::array<RegionInfo, 10> kRegionTable{{
    {"Sky", T::Sky, false},
    {"Background", T::Subject, true},
    {"Skin", T::Skin, false},
    {"Subject", T::Subject, false},
    {"People", T::Person, false},
    {"Water", T::Water, false},
    {"Plants", T::Plants, false},
    {"Buildings", T::Building, false},
    {"Mountains", T::Mountain, false},
    {"Ground", T::Ground, false},
}};

// A region without a table row matches an edit with no mask or an empty one. A listed region needs
// exactly one AI node with the same target and the same mask inversion, which is what keeps
// Subject and Background apart. Feather, opacity and the enabled flag are not compared, so
// changing them does not stop the match.
bool matches_region(const Edit& edit, Region region) {
    const RegionInfo* info = region_info(region);
    if (info == nullptr) return !edit.mask || edit.mask->nodes.empty();
    if (!edit.mask || edit.mask->nodes.size() != 1) return false;
    const MaskNode& node = edit.mask->nodes.front();
    const auto* ai = std::get_if<MaskShape::Ai>(&node.shape.shape);
    return ai != nullptr && ai->target == info->target && !node.invert && edit.mask->invert == info->inverted;
}

Mask mask_with_node_id(const RegionInfo& info, std::string id) {
    MaskNode node;
    node.id = std::move(id);
    node.name = std::string(info.label);
    node.op = MaskOp::Add;
    node.invert = false;
    node.enabled = true;
    node.opacity = 100;
    node.shape.shape = MaskShape::Ai{info.target};
    Mask mask;
    mask.nodes.push_back(std::move(node));
    // Inversion belongs on the mask, not the node, because matches_region rejects an inverted
    // node.
    mask.invert = info.inverted;
    mask.feather = info.target == T::Sky ? 6 : 4;
    mask.shift = 0;
    mask.density = 100;
    return mask;
}

}  // namespace

std::span<const RegionInfo> region_table() { return kRegionTable; }

const RegionInfo* region_info(Region region) {
    return region < kRegionTable.size() ? &kRegionTable[region] : nullptr;
}

const Edit* find_edit(const std::vector<Edit>& edits, std::string_view tool, Region region) {
    for (const Edit& edit : edits)
        if (edit.tool == tool && matches_region(edit, region)) return &edit;
    return nullptr;
}

// The first match wins, even when that edit is disabled. The pointer refers into the vector, so
// adding or removing edits can invalidate it.
Edit* find_edit(std::vector<Edit>& edits, std::string_view tool, Region region) {
    for (Edit& edit : edits)
        if (edit.tool == tool && matches_region(edit, region)) return &edit;
    return nullptr;
}

Mask region_mask(Region region) {
    const RegionInfo* info = region_info(region);
    return info != nullptr ? mask_with_node_id(*info, fresh_id()) : Mask{};
}

Mask region_mask(Region region, const Recipe& into) {
    const RegionInfo* info = region_info(region);
    return info != nullptr ? mask_with_node_id(*info, fresh_id(into)) : Mask{};
}

void apply_change(Recipe& recipe, const EditChange& change) {
    if (Edit* edit = find_edit(recipe.edits, change.tool, change.region)) {
        edit->enabled = true;
        // Parameters the change does not name keep their values, and a key listed twice ends with
        // its last value. Clamping then runs over the merged set.
        for (const auto& [key, value] : change.params) edit->params.insert_or_assign(key, value);
        edit->params = tools::clamp_params(edit->tool, edit->params);
        return;
    }
    json::Object params;
    for (const auto& [key, value] : change.params) params.insert_or_assign(key, value);
    Edit edit = Edit::new_(change.tool, std::move(params), recipe);
    if (region_info(change.region) != nullptr) {
        // Drawn after the edit's id, so the two differ.
        edit.mask = region_mask(change.region, recipe);
    }
    recipe.edits.push_back(std::move(edit));
}

void apply_plan(Recipe& recipe, const EditPlan& plan) {
    if (plan.reset) {
        recipe.edits.clear();
        recipe.layers.clear();
        recipe.geometry = Geometry{};
    }
    // Changes run in order after the reset, so a second change for the same tool and region
    // updates the edit the first one appended.
    for (const EditChange& change : plan.changes) apply_change(recipe, change);
}

}  // namespace vantorel::ai::command
