// The built-in looks and preset application.

#include "vantorel/contract/presets.hpp"

#include <algorithm>
#include <cstdlib>
#include <deque>

#include "vantorel/contract/blend.hpp"
#include "vantorel/contract/log.hpp"
#include "vantorel/contract/text.hpp"
#include "vantorel/contract/tools.hpp"

namespace vantorel::embedded::contract_data {
// builtin_text() asks this lookup for "builtin_presets.json", and table() parses the text that
// comes back.
std::string_view find(std::string_view name);
}

namespace vantorel {

namespace {

// Logs the expectation that did not hold and ends the process. Being noreturn, it lets table()
// dereference a pointer straight after testing it.
[[noreturn]] void table_broken(std::string_view why) {
    log::get("vantorel_contract::presets")->critical("builtin_presets.json is valid: {}", why);
    std::abort();
}

// Null both for a missing member and for one that is not a string, so callers need a single test.
const std::string* member_text(const json::Object& o, std::string_view key) {
    const json::Value* v = o.find(key);
    return v ? v->as_string() : nullptr;
}

struct BuiltTable {
    // The texts the presets point into live as long as the table.
    std::deque<std::string> texts;
    std::vector<BuiltinPreset> presets;
};

// Built on the first call and kept until the program ends. Initialization of a local static runs
// once even when threads race for it, and later calls only return the reference.
const BuiltTable& table() {
    static const BuiltTable built = [] {
        BuiltTable t;
        auto parsed = json::parse(presets::builtin_text());
        if (!parsed) table_broken(parsed.error().text());
        const json::Array* rows = parsed->as_array();
        if (!rows) table_broken("not an array");
        for (const json::Value& row : *rows) {
            const json::Object* o = row.as_object();
            if (!o) table_broken("a row is not an object");
            const std::string* id = member_text(*o, "id");
            const std::string* name = member_text(*o, "name");
            const std::string* group = member_text(*o, "group");
            const json::Value* tools_value = o->find("tools");
            if (!id || !name || !group || !tools_value || !tools_value->as_array())
                table_broken("a row lacks id, name, group or tools");
            Recipe recipe;
            if (const json::Value* profile = o->find("profile")) {
                // A profile that is not a string and a name from_name does not know both end as
                // nullopt, so one test covers them. A row without "profile" keeps the default of
                // Recipe.
                auto p = profile->as_string() ? from_name<Profile>(*profile->as_string()) : std::nullopt;
                if (!p) table_broken("unknown profile in " + *id);
                recipe.profile = *p;
            }
            for (const json::Value& pair : *tools_value->as_array()) {
                const json::Array* a = pair.as_array();
                if (!a || a->size() != 2 || !(*a)[0].as_string() || !(*a)[1].as_object())
                    table_broken("a tool of " + *id + " is not [tool, params]");
                // Edit::new_ clamps the parameters and draws an id, so building the table also
                // advances the id counter.
                recipe.edits.push_back(Edit::new_(*(*a)[0].as_string(), *(*a)[1].as_object()));
            }
            // push_back on a deque leaves existing elements where they are, so views taken here
            // outlast later rows. A vector would move its strings when it grows, and the views of
            // short ones would dangle.
            t.texts.push_back(*id);
            std::string_view id_view = t.texts.back();
            t.texts.push_back(*name);
            std::string_view name_view = t.texts.back();
            t.texts.push_back(*group);
            t.presets.push_back({id_view, name_view, t.texts.back(), std::move(recipe)});
        }
        return t;
    }();
    return built;
}

// Appends `edit` with an id that `into` does not hold yet.
void append_new_edit(Recipe& into, std::string_view tool, json::Object params, std::optional<Mask> mask) {
    // The id is checked against `into`, and the parameters start empty because the caller's set,
    // already clamped, replaces them on the next line.
    Edit e = Edit::new_(tool, {}, into);
    e.params = std::move(params);
    if (mask) {
        // Only node ids that `into` already holds are replaced; the others stay as the preset has
        // them.
        for (MaskNode& node : mask->nodes)
            if (into.uses_id(node.id)) node.id = fresh_id(into);
        e.mask = std::move(mask);
    }
    into.edits.push_back(std::move(e));
}

}  // namespace

// Blends each usable preset edit into a copy of `base`. An edit without a mask merges into the
// first unmasked edit of the same tool, while one with a mask becomes an edit of its own, since
// its parameters apply to a different area.
Recipe apply_preset(const Recipe& base, const Recipe& preset, double strength) {
    double s = std::clamp<double>(strength, kPresetStrengthMin, kPresetStrengthMax) / kPresetStrengthFull;
    if (!(s > 0)) return base;  // also a NaN strength
    Recipe result = base;
    for (const Edit& pe : preset.edits) {
        // Looking the tool up first means that default_params and clamp_params below see only
        // tools the table knows.
        if (!pe.enabled || tools::find(pe.tool) == nullptr) continue;
        json::Object params = tools::default_params(pe.tool);
        if (pe.mask) {
            auto blended = tools::clamp_params(pe.tool, blend_tool_params(pe.tool, params, pe.params, s));
            append_new_edit(result, pe.tool, std::move(blended), pe.mask);
            continue;
        }
        // The search runs over `result`, not `base`, so a second unmasked preset edit of the same
        // tool blends on top of what the first one left.
        auto target = std::ranges::find_if(result.edits, [&](const Edit& e) { return e.tool == pe.tool && !e.mask; });
        // The target's values overlay the defaults, so a key it lacks still has a starting value.
        // A disabled target adds nothing: the blend starts from the defaults and the edit is
        // switched on below.
        if (target != result.edits.end() && target->enabled)
            for (const auto& [key, value] : target->params) params.insert_or_assign(key, value);
        auto blended = tools::clamp_params(pe.tool, blend_tool_params(pe.tool, params, pe.params, s));
        if (target != result.edits.end()) {
            target->params = std::move(blended);
            target->enabled = true;
        } else {
            append_new_edit(result, pe.tool, std::move(blended), std::nullopt);
        }
    }
    // The profile is not blended: any strength above zero takes it whole. A preset with the
    // Standard profile and no asset leaves the base's profile alone.
    if (preset.profile != Profile::Standard || preset.profileAsset) {
        result.profile = preset.profile;
        result.profileAsset = preset.profileAsset;
        result.profileName = preset.profileName;
    }
    return result;
}

// Ids come from the counter alone, without a look at any recipe. Object shapes lose their points
// and asset in the copy.
Mask Mask::with_fresh_ids() const {
    Mask copy = *this;
    for (MaskNode& node : copy.nodes) {
        node.id = fresh_id();
        if (auto* object = std::get_if<MaskShape::Object>(&node.shape.shape)) {
            object->points.clear();
            object->asset.clear();
        }
    }
    return copy;
}

MaskNode MaskNode::from_template(const MaskPartTemplate& part, MaskOp op) {
    MaskNode node;
    node.id = fresh_id();
    node.name = std::string(part.name);
    node.op = op;
    node.invert = part.invert;
    node.shape = part.shape;
    return node;
}

// Renews the ids of the recipe's own edits and of their mask nodes; layers are copied with the ids
// they have.
Recipe recipe_with_fresh_ids(const Recipe& recipe) {
    Recipe copy = recipe;
    for (Edit& e : copy.edits) {
        e.id = fresh_id();
        if (e.mask) e.mask = e.mask->with_fresh_ids();
    }
    return copy;
}

}  // namespace vantorel

namespace vantorel::presets {

std::string_view builtin_text() { return embedded::contract_data::find("builtin_presets.json"); }

std::span<const BuiltinPreset> builtin() { return table().presets; }

// Rows are tried in table order, each by id and then by name, so an earlier row's name wins over a
// later row's id. The pointer leads into the static table and stays valid; null means no match.
const BuiltinPreset* find_builtin(std::string_view text) {
    for (const BuiltinPreset& p : builtin())
        if (equals_ignoring_ascii_case(text, p.id) || equals_ignoring_ascii_case(text, p.name)) return &p;
    return nullptr;
}

}  // namespace vantorel::presets
