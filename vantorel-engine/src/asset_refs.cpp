/*
 * Lists what a recipe needs before it is rendered: AI planes, landmarks and named assets, without
 * opening a file. Engine::asset_refs walks the recipe's edits and enabled layers and hands edits
 * and masks to the collect overloads. Those take a tool's planes from its row in the tools table,
 * thin them out by kPlaneConditions and add names by kNamedAssets. Everything gathers in one
 * AssetRefs, which keeps the order of first mention and drops repeats.
 */
#include "vantorel/engine/asset_refs.hpp"

#include <algorithm>
#include <array>
#include <variant>

#include "vantorel/contract/tools.hpp"
#include "vantorel/engine/asset_cache.hpp"
#include "vantorel/engine/engine.hpp"

namespace vantorel::engine {

namespace {

// When a parameter keeps one of a tool's planes out of the list.
enum class PlaneRule : std::uint8_t {
    // A missing parameter, or one of another type, keeps the plane under the two Drop rules and
    // removes it under KeepWhenTrue.
    DropWhenFalse,  // the parameter is the boolean false
    DropWhenText,   // the parameter is the given text
    KeepWhenTrue,   // listed only when the parameter is the boolean true
};

struct PlaneCondition {
    std::string_view tool;
    AiTarget plane;
    std::string_view param;
    PlaneRule rule;
    std::string_view text = {};
};

// Rows only take planes away; a plane the tool's row does not need is not added by them. All rows
// for a tool and plane must agree: a blur with "protect" true but "type" "tilt" passes the first
// row and loses the subject plane at the second.
constexpr std::array<PlaneCondition, 5> kPlaneConditions{{
    {"blur", AiTarget::Subject, "protect", PlaneRule::DropWhenFalse},
    {"blur", AiTarget::Subject, "type", PlaneRule::DropWhenText, "tilt"},
    {"structure", AiTarget::Person, "protectPeople", PlaneRule::DropWhenFalse},
    {"overlay", AiTarget::Subject, "behind", PlaneRule::KeepWhenTrue},
    {"overlay", AiTarget::Sky, "sky", PlaneRule::KeepWhenTrue},
}};

// Which name of a tool's parameter is listed.
enum class NameRule : std::uint8_t {
    // An empty name is a request of its own here: find_asset answers it with the first library
    // entry.
    Always,     // also empty (missing or not a text)
    NonEmpty,   // only a non-empty text
    ImageMode,  // only a non-empty text, and only when "mode" is "image"
};

struct NamedAsset {
    std::string_view tool;
    std::uint8_t kind;
    std::string_view param;
    NameRule rule;
};

// "match" and "background" use the overlay kind, so their pictures are found by the same rules as
// an overlay's.
constexpr std::array<NamedAsset, 9> kNamedAssets{{
    {"sky", asset_kind::sky, "asset", NameRule::Always},
    {"lut", asset_kind::lut, "asset", NameRule::Always},
    {"overlay", asset_kind::overlay, "asset", NameRule::Always},
    {"match", asset_kind::overlay, "asset", NameRule::NonEmpty},
    {"background", asset_kind::overlay, "asset", NameRule::ImageMode},
    {"erase", asset_kind::erase_patch, "result", NameRule::NonEmpty},
    {"restore", asset_kind::ai_result, "result", NameRule::NonEmpty},
    {"aidenoise", asset_kind::ai_result, "result", NameRule::NonEmpty},
    {"aisharpen", asset_kind::ai_result, "result", NameRule::NonEmpty},
}};

// False for a missing or non-boolean parameter whichever value is asked, so testing for false is
// not the opposite of testing for true.
bool is_bool(const json::Object& params, std::string_view key, bool value) {
    const json::Value* v = params.find(key);
    const bool* b = v ? v->as_bool() : nullptr;
    return b && *b == value;
}

bool is_text(const json::Object& params, std::string_view key, std::string_view text) {
    const json::Value* v = params.find(key);
    const std::string* s = v ? v->as_string() : nullptr;
    return s && *s == text;
}

bool plane_wanted(const Edit& edit, AiTarget plane) {
    for (const PlaneCondition& c : kPlaneConditions) {
        if (c.tool != edit.tool || c.plane != plane) continue;
        switch (c.rule) {
            case PlaneRule::DropWhenFalse:
                if (is_bool(edit.params, c.param, false)) return false;
                break;
            case PlaneRule::DropWhenText:
                if (is_text(edit.params, c.param, c.text)) return false;
                break;
            case PlaneRule::KeepWhenTrue:
                if (!is_bool(edit.params, c.param, true)) return false;
                break;
        }
    }
    return true;
}

// Landmarks are a flag of their own and never enter the plane numbers.
void add_plane(AssetRefs& refs, AiTarget target) {
    if (target == AiTarget::Landmarks) {
        refs.landmarks = true;
        return;
    }
    const auto number = static_cast<std::uint8_t>(target);
    if (std::find(refs.planes.begin(), refs.planes.end(), number) == refs.planes.end()) refs.planes.push_back(number);
}

// Shapes other than these three add nothing to the list.
void collect(AssetRefs& refs, const Mask& mask) {
    for (const MaskNode& node : mask.nodes) {
        if (!node.enabled) continue;
        if (const auto* object = std::get_if<MaskShape::Object>(&node.shape.shape)) {
            // The object-mask kind, so the picture is only read from the AI-results folders.
            if (!object->asset.empty()) refs.add_asset(asset_kind::object_mask, object->asset);
        } else if (const auto* ai = std::get_if<MaskShape::Ai>(&node.shape.shape)) {
            add_plane(refs, ai->target);
        } else if (std::holds_alternative<MaskShape::Depth>(node.shape.shape)) {
            add_plane(refs, AiTarget::Depth);
        }
    }
}

void collect(AssetRefs& refs, const Edit& edit) {
    // Comes before the tests below, so the mask of a disabled or neutral edit is still listed.
    if (edit.mask) collect(refs, *edit.mask);
    if (!edit.enabled || tools::is_neutral(edit.tool, edit.params)) return;
    const ToolSpec* row = tools::find(edit.tool);
    // A tool without a row lists neither planes nor names.
    if (!row) return;
    for (const AiTarget plane : row->needs)
        if (plane_wanted(edit, plane)) add_plane(refs, plane);
    for (const NamedAsset& named : kNamedAssets) {
        if (named.tool != edit.tool) continue;
        const std::string_view name = param_str(edit.params, named.param, "");
        // Leaving an empty name out matters: for the overlay kind it would stand for the library's
        // first overlay.
        if (named.rule != NameRule::Always && name.empty()) continue;
        if (named.rule == NameRule::ImageMode && !is_text(edit.params, "mode", "image")) continue;
        refs.add_asset(named.kind, name);
    }
}

}  // namespace

// Kind and name together make an entry, so one name under two kinds is listed twice. The name is
// copied and does not depend on the recipe's text.
void AssetRefs::add_asset(std::uint8_t kind, std::string_view name) {
    const auto same = [&](const auto& pair) { return pair.first == kind && pair.second == name; };
    if (std::none_of(assets.begin(), assets.end(), same)) assets.emplace_back(kind, std::string(name));
}

AssetRefs Engine::asset_refs(const Recipe& recipe) {
    AssetRefs refs;
    // Camera profiles have no library list, so an empty name could not be resolved.
    if (recipe.profileAsset && !recipe.profileAsset->empty()) refs.add_asset(asset_kind::camera_profile, *recipe.profileAsset);
    for (const Edit& edit : recipe.edits) collect(refs, edit);
    for (const Layer& layer : recipe.layers) {
        // Unlike a disabled edit, a disabled layer drops everything below it, masks included.
        if (!layer.enabled) continue;
        if (layer.kind == LayerKind::Image && layer.asset && !layer.asset->empty())
            refs.add_asset(asset_kind::overlay, *layer.asset);
        if (layer.mask) collect(refs, *layer.mask);
        for (const Edit& edit : layer.edits) collect(refs, edit);
    }
    return refs;
}

}  // namespace vantorel::engine
