/*
 * Pins the exact JSON text that recipe_to_json and box_to_json write, so that a change in member
 * order, spacing or number form shows up as a failure. The default recipe is compared whole; the
 * other text tests set a few members and search the document for the fragment they affect,
 * printing the document on a mismatch. The last test joins writer and reader: text goes through
 * Recipe::read_json, back out through recipe_to_json, and in again.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "vantorel/contract/recipe.hpp"
#include "vantorel/contract/recipe_writer.hpp"
#include "vantorel/testing/recipes.hpp"

namespace {

using namespace vantorel;

TEST(RecipeWriter, DefaultRecipeDocument) { EXPECT_EQ(recipe_to_json(Recipe()), vantorel::testing::kDefaultRecipeDocument); }

TEST(RecipeWriter, EditWithAMaskByteForByte) {
    Recipe r;
    r.edits.push_back(vantorel::testing::masked_light_edit());
    std::string doc = recipe_to_json(r);
    // The bracket on each side of the edit shows that it is the only element and that no space
    // separates it from the array.
    EXPECT_NE(doc.find(R"("edits":[)" + vantorel::testing::kMaskedLightEditDocument + "]"), std::string::npos) << doc;
}

TEST(RecipeWriter, OptionalMembersTextsAndNumberForms) {
    Recipe r;
    // An engaged but empty name must still be written; only a disengaged one is left out.
    r.profileName.emplace();
    r.geometry.angle = 0.1f;
    r.geometry.vertical = -0.0f;
    r.geometry.horizontal = 1e-7f;
    r.geometry.scaleX = 1e13f;
    // 16777217 is 2^24 + 1, which a float cannot hold, so the member already contains 16777216
    // before the writer sees it.
    r.geometry.crop[0] = 16777217.0f;
    r.geometry.aspect = "a\"b\\c\td\ne\x01 \xc3\xa9\xe4\xb8\xad";
    std::string doc = recipe_to_json(r);
    EXPECT_NE(doc.find(R"("profile":"standard","profileName":"","edits")"), std::string::npos) << doc;
    EXPECT_NE(doc.find(R"("crop":[16777216.0,0.0,1.0,1.0])"), std::string::npos) << doc;
    EXPECT_NE(doc.find("\"aspect\":\"a\\\"b\\\\c\\td\\ne\\u0001 \xc3\xa9\xe4\xb8\xad\""), std::string::npos) << doc;
    EXPECT_NE(doc.find(R"("angle":0.1,)"), std::string::npos) << doc;
    EXPECT_NE(doc.find(R"("vertical":-0.0,"horizontal":1e-7,"scaleX":1e+13})"), std::string::npos) << doc;
    EXPECT_EQ(box_to_json({0.12345f, 0.5f, 0.25f, 1}), "[0.12345,0.5,0.25,1.0]");
    // JSON has no spelling for NaN or infinity, so both become null.
    EXPECT_EQ(box_to_json({std::nanf(""), std::numeric_limits<float>::infinity(), 0, 1}), "[null,null,0.0,1.0]");

    Layer l;
    l.kind = LayerKind::Image;
    Stroke s;
    s.points = {{}, {0.5f, 0.25f}};
    s.erase = false;
    Mask m;
    m.nodes.push_back({"n9", "b", MaskOp::Subtract, true, false, 50, {MaskShape::Brush{{s}}}});
    m.nodes.push_back({"n10", "o", MaskOp::Intersect, false, true, 100,
                       {MaskShape::Object{{{0.5f, 0.5f, 1}}, ""}}});
    l.mask = m;
    r.layers.push_back(l);
    doc = recipe_to_json(r);
    EXPECT_NE(doc.find(R"("strokes":[{"points":[[],[0.5,0.25]],"size":0.0,"softness":0.0,"flow":0.0,"erase":false}])"),
              std::string::npos)
        << doc;
    // The third number of an object point is written as 1, without the ".0" that the two
    // coordinates would carry.
    EXPECT_NE(doc.find(R"("shape":{"type":"object","points":[[0.5,0.5,1]],"asset":""})"), std::string::npos) << doc;
    EXPECT_NE(doc.find(R"("kind":"image","enabled":true,"opacity":100.0,"blend":"normal")"), std::string::npos) << doc;
}

TEST(RecipeWriter, DocumentsReadBackIntoEqualRecipes) {
    auto read = Recipe::read_json(vantorel::testing::sample_recipe_json(7));
    ASSERT_TRUE(read) << read.error().text();
    std::string doc = recipe_to_json(*read);
    auto again = Recipe::read_json(doc);
    ASSERT_TRUE(again) << again.error().text();
    EXPECT_EQ(*again, *read);
    // Comparing the text as well catches differences that float equality misses, such as 0.0
    // against -0.0.
    EXPECT_EQ(recipe_to_json(*again), doc);
}

}  // namespace
