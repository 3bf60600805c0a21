// Damaged recipe texts: every read ends in a record or an error, never a crash.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "vantorel/contract/json.hpp"
#include "vantorel/contract/recipe.hpp"
#include "vantorel/testing/recipes.hpp"

namespace {

using namespace vantorel;

// Takes the text through both routes: straight into a recipe, and through a parsed value when
// json::parse accepts it. A text error must name a line counted from 1. A value error is checked
// for its message alone, since a value has no text positions left.
void expect_read_or_error(const std::string& text) {
    auto r = Recipe::read_json(text);
    if (!r) {
        EXPECT_FALSE(r.error().message.empty());
        EXPECT_GE(r.error().line, 1u);
    }
    if (auto value = json::parse(text)) {
        auto from_value = Recipe::from_value(*value);
        if (!from_value) {
            EXPECT_FALSE(from_value.error().message.empty());
        }
    }
}

TEST(RecipeFuzz, SampleRecipeReadsWhole) {
    auto text = vantorel::testing::sample_recipe_json(12);
    auto r = Recipe::read_json(text);
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(r->edits.size(), 12u);
    ASSERT_TRUE(r->edits[0].mask);
    EXPECT_EQ(r->edits[0].mask->nodes.size(), 3u);
}

TEST(RecipeFuzz, EveryTruncationIsAnError) {
    auto text = vantorel::testing::sample_recipe_json(4);
    // The first pass gives the empty text and the last drops a single byte, so the sample has to
    // end on its closing brace. With a newline after it, the longest prefix would already be a
    // whole recipe.
    for (std::size_t n = 0; n < text.size(); ++n) {
        auto r = Recipe::read_json(std::string_view(text).substr(0, n));
        ASSERT_FALSE(r) << n;
        EXPECT_GE(r.error().line, 1u);
    }
}

TEST(RecipeFuzz, MutatedTextsReadOrFailCleanly) {
    const std::string base = vantorel::testing::sample_recipe_json(4);
    const std::string interesting = "{}[],:\"\\0-e.n tf1\x01\xff";
    // The seed is fixed and std::mt19937 yields the same sequence everywhere, so a failing round
    // comes back on the next run.
    std::mt19937 rng(20261221);
    for (int round = 0; round < 4000; ++round) {
        std::string text = base;
        int edits = 1 + static_cast<int>(rng() % 4);
        for (int e = 0; e < edits; ++e) {
            std::size_t at = rng() % text.size();
            char c = interesting[rng() % interesting.size()];
            switch (rng() % 3) {
                case 0: text[at] = c; break;
                case 1: text.insert(text.begin() + static_cast<std::ptrdiff_t>(at), c); break;
                default: text.erase(at, 1 + rng() % 8); break;
            }
            // The next edit takes rng() modulo the length, which is undefined for zero.
            if (text.empty()) text = "{";
        }
        expect_read_or_error(text);
    }
}

}  // namespace
