/*
 * Checks the JSON values that recipes, edits and strokes turn into, mostly by comparing printed
 * text. Keys come out sorted, so the expected strings are fixed whatever order the fields were set
 * in. Optional members that are unset are left out, and f32 numbers are widened to double. The
 * closing test feeds such a value back to the reader and expects an equal recipe.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "vantorel/contract/json.hpp"
#include "vantorel/contract/recipe.hpp"
#include "vantorel/testing/recipes.hpp"

namespace {

using namespace vantorel;

// Of the seven fields of a recipe, the unset profileAsset and profileName are missing from the
// output. Floats print with a decimal part even when whole, while quarter and version stay
// integers.
TEST(RecipeToValue, DefaultRecipeHasFiveKeysInKeyOrder) {
    EXPECT_EQ(json::to_string(Recipe().to_value()),
              R"({"edits":[],"geometry":{"angle":0.0,"aspect":"original","crop":[0.0,0.0,1.0,1.0],"flipX":false,)"
              R"("flipY":false,"horizontal":0.0,"quarter":0,"scaleX":0.0,"vertical":0.0},"layers":[],)"
              R"("profile":"standard","version":2})");
}

TEST(RecipeToValue, FloatsWidenExactlyAndNonFiniteBecomesNull) {
    Recipe r;
    r.geometry.crop[0] = std::numeric_limits<float>::infinity();
    // 0.1 has no exact f32 form. Widening keeps the stored value, which prints as
    // 0.10000000149011612; rounding it back to 0.1 would hide what the recipe holds.
    r.geometry.angle = 0.1f;
    Layer l;
    l.opacity = std::nanf("");
    l.asset = "sky.jpg";
    r.layers.push_back(l);
    Edit e;
    e.id = "n1";
    e.tool = "light";
    // Params are passed on as they are, so this 5 prints as an integer and does not become 5.0.
    e.params.insert_or_assign("a", 5);
    e.params.insert_or_assign("b", 0.5);
    e.params.insert_or_assign("c", "text");
    r.edits.push_back(e);
    std::string text = json::to_string(r.to_value());
    EXPECT_NE(text.find(R"("crop":[null,0.0,1.0,1.0])"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("angle":0.10000000149011612)"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("asset":"sky.jpg","blend":"normal","edits":[],"enabled":true,"flipX":false,"id":"",)"
                        R"("kind":"photo","name":"","opacity":null,"rotate":0.0,"scale":1.0,"x":0.5,"y":0.5})"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find(R"({"enabled":true,"id":"n1","params":{"a":5,"b":0.5,"c":"text"},"tool":"light"})"),
              std::string::npos)
        << text;
}

TEST(RecipeToValue, ShapesStrokesAndPoints) {
    Stroke s;
    // A point has two numbers or three; the third is written only where it was given.
    s.points = {{0.25f, 0.5f}, {1, 0, 3}};
    s.size = 0.1f;
    s.softness = 1;
    s.flow = 1;
    EXPECT_EQ(json::to_string(s.to_value()),
              R"({"flow":1.0,"points":[[0.25,0.5],[1.0,0.0,3.0]],"size":0.10000000149011612,"softness":1.0})");
    // An erase flag that is set to false is still written, unlike one that was never set.
    s.erase = false;
    EXPECT_EQ(s.to_value().as_object()->find("erase")[0], json::Value(false));
    s.points.clear();
    EXPECT_EQ(json::to_string(*s.to_value().as_object()->find("points")), "[]");
    EXPECT_EQ(json::to_string(value_from_f32_pair(0.25f, std::nanf(""))), "[0.25,null]");
    EXPECT_EQ(json::to_string(value_from_f32_slice({})), "[]");

    Edit e;
    Mask m;
    m.nodes.push_back({"n2", "r", MaskOp::Add, false, true, 100, {MaskShape::Radial{{0.5f, 0.5f}, {0.25f, 0.5f}, 0, 50}}});
    // The third number of an object point prints as the integer 1, whereas that of a stroke point
    // prints as a float.
    m.nodes.push_back({"n3", "o", MaskOp::Add, false, true, 100, {MaskShape::Object{{{0.25f, 0.5f, 1}}, ""}}});
    e.mask = m;
    json::Value edits = edits_to_value({e});
    const json::Object& edit = *edits.as_array()->at(0).as_object();
    const json::Array& nodes = *edit.find("mask")->as_object()->find("nodes")->as_array();
    EXPECT_EQ(json::to_string(*nodes[0].as_object()->find("shape")),
              R"({"angle":0.0,"center":[0.5,0.5],"feather":50.0,"radius":[0.25,0.5],"type":"radial"})");
    EXPECT_EQ(json::to_string(*nodes[1].as_object()->find("shape")),
              R"({"asset":"","points":[[0.25,0.5,1]],"type":"object"})");
    EXPECT_EQ(json::to_string(edits_to_value({})), "[]");
    Edit plain;
    // The four keys are enabled, id, params and tool; an unset mask adds none.
    EXPECT_EQ(edits_to_value({plain}).as_array()->at(0).as_object()->size(), 4u);
}

TEST(RecipeToValue, ReadsBackThroughTheValueReaders) {
    auto recipe = Recipe::read_json(vantorel::testing::sample_recipe_json(5));
    ASSERT_TRUE(recipe) << recipe.error().text();
    auto back = Recipe::from_value(recipe->to_value());
    ASSERT_TRUE(back) << back.error().text();
    // Exact equality is possible because widening an f32 to double and narrowing it again loses
    // nothing.
    EXPECT_EQ(*back, *recipe);

    // Parameter insertion order does not matter; edit order does.
    Edit a = Edit::new_("light", {});
    Edit b = Edit::new_("color", {});
    Edit a2 = a;
    a2.params = json::Object();
    // Refills the parameters from last to first, so the same members go in by the opposite order.
    // The iterator steps back before it is read because end() itself holds no member.
    for (auto it = a.params.end(); it != a.params.begin();) {
        --it;
        a2.params.insert_or_assign(it->first, it->second);
    }
    EXPECT_EQ(edits_to_value({a, b}), edits_to_value({a2, b}));
    EXPECT_NE(edits_to_value({a, b}), edits_to_value({b, a}));
}

}  // namespace
