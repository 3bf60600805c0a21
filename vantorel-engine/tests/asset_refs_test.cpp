/*
 * Checks which planes, named assets and landmarks Engine::asset_refs reports for a recipe, and
 * that AssetRefs::add_asset drops repeats. Small builders make the edits, masks and layers, the
 * first test gathers recipes with their expected lists in a table, and one loop compares them.
 * Lists are compared as ordered vectors, so the cases also pin the order of first use. Planes and
 * asset kinds appear as plain numbers, so renumbering either breaks the tables.
 */
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "vantorel/engine/asset_refs.hpp"
#include "vantorel/engine/engine.hpp"

namespace vantorel::engine {
namespace {

using Params = std::vector<json::Object::Member>;

// The defaults give an enabled edit without a mask, so a case spells out only what it tests.
Edit edit(std::string tool, Params params = {}, std::optional<Mask> mask = {}, bool enabled = true) {
    Edit e;
    e.tool = std::move(tool);
    e.params = json::Object::from_members(std::move(params));
    e.mask = std::move(mask);
    e.enabled = enabled;
    return e;
}

MaskNode node(MaskShape::Variant shape, bool enabled = true) {
    MaskNode n;
    n.enabled = enabled;
    n.shape.shape = std::move(shape);
    return n;
}

Mask mask(std::vector<MaskNode> nodes) {
    Mask m;
    m.nodes = std::move(nodes);
    return m;
}

MaskShape::Ai ai(AiTarget target) { return {target}; }
// Only the asset name matters to these tests; the first member keeps its default value.
MaskShape::Object object(std::string asset) { return {{}, std::move(asset)}; }

Recipe with_edits(std::vector<Edit> edits) {
    Recipe r;
    r.edits = std::move(edits);
    return r;
}

Layer layer(LayerKind kind, std::optional<std::string> asset, std::vector<Edit> edits = {},
            std::optional<Mask> m = {}, bool enabled = true) {
    Layer l;
    l.kind = kind;
    l.asset = std::move(asset);
    l.edits = std::move(edits);
    l.mask = std::move(m);
    l.enabled = enabled;
    return l;
}

// Whatever is left out is expected to be absent, not ignored, because the loop compares all three
// fields.
AssetRefs refs(std::vector<std::uint8_t> planes, std::vector<std::pair<std::uint8_t, std::string>> assets = {},
               bool landmarks = false) {
    return {std::move(planes), std::move(assets), landmarks};
}

// A recipe with a camera profile, a sky with a subject mask, studio light, a blur, a LUT, a
// disabled edit whose object mask still counts, and an image layer.
Recipe full_recipe() {
    Recipe r = with_edits({
        edit("sky", {{"asset", "sunset"}, {"horizon", 10}}, mask({node(ai(AiTarget::Subject))})),
        edit("studio", {{"amount", 50}}),
        edit("blur", {{"amount", 40}}),
        edit("lut", {{"asset", "film"}}),
        edit("lut", {{"asset", "other"}}, mask({node(object("/tmp/vantorel-ai-results/obj.png"))}), false),
    });
    // Set after the edits here, yet expected first in the asset list.
    r.profileAsset = "/profiles/cam.dcp";
    r.layers.push_back(layer(LayerKind::Image, "paper", {edit("lut", {{"asset", "film"}}), edit("enhance", {{"amount", 20}})},
                             mask({node(MaskShape::Depth{})})));
    return r;
}

TEST(AssetRefs, ListsPlanesAssetsAndLandmarksOfEachRecipe) {
    struct Case {
        std::string what;
        Recipe recipe;
        AssetRefs expected;
    };
    std::vector<Case> cases;
    cases.push_back({"empty recipe", Recipe{}, refs({})});
    // The horizon of 10 keeps this edit from being neutral, so the sky's planes and its empty
    // asset name are both listed. Compare the neutral sky below.
    cases.push_back({"sky with an empty asset", with_edits({edit("sky", {{"asset", ""}, {"horizon", 10}})}),
                     refs({2, 5, 0}, {{0, ""}})});
    cases.push_back({"sky without an asset parameter", with_edits({edit("sky", {{"amount", 50}})}),
                     refs({2, 5, 0}, {{0, ""}})});
    // A number in place of the name counts as an empty name, just as a missing parameter does.
    cases.push_back({"sky whose asset is not a text", with_edits({edit("sky", {{"asset", 3}}, {})}),
                     refs({2, 5, 0}, {{0, ""}})});
    // An edit that changes nothing asks for nothing, not even an empty asset name.
    cases.push_back({"neutral sky", with_edits({edit("sky", {{"asset", ""}})}), refs({})});
    cases.push_back({"two luts of one asset", with_edits({edit("lut", {{"asset", "film"}}), edit("lut", {{"asset", "film"}})}),
                     refs({}, {{2, "film"}})});
    // A LUT without a name is still listed with an empty one, unlike match or a background picture
    // further down.
    cases.push_back({"lut without an asset", with_edits({edit("lut", {{"amount", 50}})}), refs({}, {{2, ""}})});
    // Being disabled drops the sky's own planes and asset, but the mask's subject plane, 1,
    // remains.
    cases.push_back({"disabled edit with a subject mask node",
                     with_edits({edit("sky", {{"asset", "x"}, {"horizon", 10}}, mask({node(ai(AiTarget::Subject))}), false)}),
                     refs({1})});
    // The same holds for a neutral edit: its mask still asks for the depth plane, 0.
    cases.push_back({"neutral edit with a depth mask node", with_edits({edit("light", {}, mask({node(MaskShape::Depth{})}))}),
                     refs({0})});
    // The tool adds nothing, but its mask is read without knowing the tool.
    cases.push_back({"unknown tool with a mask", with_edits({edit("nosuch", {{"a", 1}}, mask({node(ai(AiTarget::Sky))}))}),
                     refs({2})});
    // The switch on a mask node does count, unlike the one on the edit that holds it.
    cases.push_back({"disabled mask nodes", with_edits({edit("light", {}, mask({node(ai(AiTarget::Sky), false),
                                                                                node(object("o.png"), false)}))}),
                     refs({})});
    // Landmarks are a target that sets the flag instead of adding a plane.
    cases.push_back({"landmarks mask node", with_edits({edit("light", {}, mask({node(ai(AiTarget::Landmarks))}))}),
                     refs({}, {}, true)});
    // An object node with an empty name is skipped, so only the first one is listed.
    cases.push_back({"object mask node", with_edits({edit("light", {}, mask({node(object("a.png")), node(object(""))}))}),
                     refs({}, {{6, "a.png"}})});
    // The blur protects the subject by default, hence plane 1. The next cases show that a tilt
    // blur or protect set to false removes it.
    cases.push_back({"blur", with_edits({edit("blur", {{"amount", 40}})}), refs({1})});
    cases.push_back({"tilt blur", with_edits({edit("blur", {{"amount", 40}, {"type", "tilt"}})}), refs({})});
    cases.push_back({"blur without protection", with_edits({edit("blur", {{"amount", 40}, {"protect", false}})}), refs({})});
    // Only a real false turns protection off; the number 0 leaves the default in place.
    cases.push_back({"blur whose protect is not a boolean", with_edits({edit("blur", {{"amount", 40}, {"protect", 0}})}),
                     refs({1})});
    cases.push_back({"structure", with_edits({edit("structure", {{"amount", 20}})}), refs({3})});
    cases.push_back({"structure without people protection",
                     with_edits({edit("structure", {{"amount", 20}, {"protectPeople", false}})}), refs({})});
    cases.push_back({"overlay behind the subject", with_edits({edit("overlay", {{"asset", "stars"}, {"behind", true}})}),
                     refs({1}, {{1, "stars"}})});
    // The number 1 for behind adds no subject plane, whereas true does in the case above.
    cases.push_back({"overlay in the sky", with_edits({edit("overlay", {{"sky", true}, {"behind", 1}})}),
                     refs({2}, {{1, ""}})});
    cases.push_back({"overlay alone", with_edits({edit("overlay", {{"amount", 50}})}), refs({}, {{1, ""}})});
    cases.push_back({"studio", with_edits({edit("studio", {{"amount", 50}})}), refs({0, 1}, {}, true)});
    cases.push_back({"face", with_edits({edit("face", {{"light", 30}})}), refs({}, {}, true)});
    // The name "beach" is ignored because the mode is a colour; only the subject plane is needed.
    cases.push_back({"background of a colour", with_edits({edit("background", {{"mode", "color"}, {"asset", "beach"}})}),
                     refs({1})});
    cases.push_back({"background of a picture", with_edits({edit("background", {{"mode", "image"}, {"asset", "beach"}})}),
                     refs({1}, {{1, "beach"}})});
    cases.push_back({"background of no picture", with_edits({edit("background", {{"mode", "image"}})}), refs({1})});
    // The first edit is listed although it gives no amount; the second has no asset and adds
    // nothing.
    cases.push_back({"match", with_edits({edit("match", {{"asset", "ref"}}), edit("match", {{"amount", 50}})}),
                     refs({}, {{1, "ref"}})});
    // Only a result names a file to load; a basis alone lists nothing.
    cases.push_back({"erase", with_edits({edit("erase", {{"result", "p.png"}}), edit("erase", {{"basis", "b"}})}),
                     refs({}, {{4, "p.png"}})});
    // Three tools share kind 3, and the last restore, lacking a result, adds no entry.
    cases.push_back({"AI results", with_edits({edit("restore", {{"result", "r.png"}}), edit("aidenoise", {{"result", "d.png"}}),
                                               edit("aisharpen", {{"result", "s.png"}}), edit("restore", {{"amount", 50}})}),
                     refs({}, {{3, "r.png"}, {3, "d.png"}, {3, "s.png"}})});
    // Repeats are judged by kind and name together, so "a" appears twice.
    cases.push_back({"same name of two kinds", with_edits({edit("match", {{"asset", "a"}}), edit("lut", {{"asset", "a"}})}),
                     refs({}, {{1, "a"}, {2, "a"}})});
    {
        Recipe r;
        r.profileAsset = "";
        // An empty profile name lists nothing, while the full recipe's profile is listed as kind
        // 5.
        cases.push_back({"empty camera profile", r, refs({})});
    }
    {
        Recipe r;
        // A photo layer's asset is not listed, but its water edit still asks for plane 5.
        r.layers.push_back(layer(LayerKind::Photo, "ignored", {edit("water", {{"amount", 10}})}));
        // A disabled layer is left out whole, mask included, unlike a disabled edit: neither its
        // depth mask nor its asset shows up.
        r.layers.push_back(layer(LayerKind::Image, "hidden", {edit("fog", {{"amount", 10}})}, mask({node(MaskShape::Depth{})}),
                                 false));
        // An empty image name is left out, but the mask's skin plane, 4, is kept.
        r.layers.push_back(layer(LayerKind::Image, "", {}, mask({node(ai(AiTarget::Skin))})));
        // The layer's mask comes before its edits: hair gives 12, then neon gives 1.
        r.layers.push_back(layer(LayerKind::Image, "tex", {edit("neon", {{"amount", 10}})}, mask({node(ai(AiTarget::Hair))})));
        cases.push_back({"layers", r, refs({5, 4, 12, 1}, {{1, "tex"}})});
    }
    // The first edit gives 1 from its mask, then 2, 5 and 0 from the sky tool; studio and blur
    // repeat planes already there. "other" is missing because its edit is disabled, and the
    // layer's "film" is a repeat.
    cases.push_back({"full recipe", full_recipe(),
                     refs({1, 2, 5, 0},
                          {{5, "/profiles/cam.dcp"},
                           {0, "sunset"},
                           {2, "film"},
                           {6, "/tmp/vantorel-ai-results/obj.png"},
                           {1, "paper"}},
                          true)});

    // EXPECT rather than ASSERT lets the remaining cases run after a mismatch, and the case's text
    // tells which one failed.
    for (const Case& c : cases) {
        const AssetRefs got = Engine::asset_refs(c.recipe);
        EXPECT_EQ(got.planes, c.expected.planes) << c.what;
        EXPECT_EQ(got.assets, c.expected.assets) << c.what;
        EXPECT_EQ(got.landmarks, c.expected.landmarks) << c.what;
    }
}

TEST(AssetRefs, AddAssetKeepsEachKindAndNameOnce) {
    AssetRefs r;
    r.add_asset(1, "a");
    r.add_asset(1, "a");
    r.add_asset(2, "a");
    // An empty name is treated like any other: kept, but only once. Dropping empty names is thus
    // left to the callers of add_asset.
    r.add_asset(1, "");
    r.add_asset(1, "");
    const std::vector<std::pair<std::uint8_t, std::string>> expected{{1, "a"}, {2, "a"}, {1, ""}};
    EXPECT_EQ(r.assets, expected);
}

}  // namespace
}  // namespace vantorel::engine
