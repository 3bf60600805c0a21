/*
 * Checks how a click on the shown picture becomes the temperature and tint of the recipe's
 * "balance" edit. The tests build a small float picture, file it under the open photo, call
 * white_balance_from_sample with a position given as fractions of width and height, and read the
 * edit back. Where a sample is usable, the expected pair comes from engine::wb::temp_tint_from_rgb
 * on the same colour, so what is tested is the sampling, the reference temperature and the
 * bookkeeping, not the colour maths.
 */
#include <algorithm>
#include <cmath>
#include <memory>

#include <gtest/gtest.h>

#include "vantorel/testing/app_fixture.hpp"
#include "vantorel/engine/wb.hpp"

namespace vantorel::ui_test {
namespace {

using Rgb = std::array<float, 3>;

// A picture of one colour with a block of another at (x0, y0), w x h pixels.
std::shared_ptr<const codecs::Picture> picture_with_block(std::uint32_t width, std::uint32_t height, Rgb fill,
                                                          Rgb block, std::uint32_t x0, std::uint32_t y0,
                                                          std::uint32_t w, std::uint32_t h,
                                                          std::optional<float> as_shot = std::nullopt) {
    auto p = std::make_shared<codecs::Picture>();
    p->width = width;
    p->height = height;
    p->as_shot_kelvin = as_shot;
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            // With w or h at 0 no pixel passes this test, so the picture is all `fill`. Several
            // tests pass 0, 0, 0, 0 for that reason.
            const bool in = x >= x0 && x < x0 + w && y >= y0 && y < y0 + h;
            const Rgb& c = in ? block : fill;
            p->pixels.insert(p->pixels.end(), {c[0], c[1], c[2], 1.0f});
        }
    return p;
}

// Gives NaN for a key that is absent or not a number. NaN fails both the near and the greater-than
// checks, so a missing parameter can't slip through.
double param(const Edit& e, const char* key) {
    const json::Value* v = e.params.find(key);
    return v && v->as_number() ? v->as_number()->to_f64() : std::nan("");
}

struct Eyedropper : OpenApp {
    using OpenApp::OpenApp;
    // The photo id has to go with the picture: a sample is ignored while the picture belongs to
    // another photo.
    void show(std::shared_ptr<const codecs::Picture> p) { app->shown_picture.emplace(photo, std::move(p)); }
    // The pointer leads into the recipe's own list, so fetch it again after the recipe is replaced
    // or another sample is taken.
    const Edit* balance() const {
        auto it = std::ranges::find(app->recipe.edits, "balance", &Edit::tool);
        return it == app->recipe.edits.end() ? nullptr : &*it;
    }
};

const Rgb kWarmGrey{0.50f, 0.42f, 0.33f};
const Rgb kBlue{0.10f, 0.20f, 0.70f};

TEST(WhiteBalanceEyedropper, SamplesTheWindowAroundTheClickCutAtTheEdges) {
    VANTOREL_UI_HARNESS(harness, 64, 64);
    Eyedropper e(harness);
    // These pictures carry no as-shot temperature, hence the 5500 reference.
    const auto expected = engine::wb::temp_tint_from_rgb(kWarmGrey[0], kWarmGrey[1], kWarmGrey[2], 5500);
    ASSERT_TRUE(expected);
    struct Case {
        const char* name;
        std::uint32_t x0, y0, w, h;  // the warm block: exactly the window sampled
        double x, y;
    };
    // The window reaches two pixels each way from the clicked one. For "inside", 8.5 / 20 of 20
    // columns is column 8 and 6.5 / 16 of 16 rows is row 6, so it covers columns 6 to 10 and rows
    // 4 to 8. For "left edge", column 0 leaves columns 0 to 2.
    const Case cases[] = {
        {"top-left corner: 3 x 3", 0, 0, 3, 3, 0.0, 0.0},
        {"bottom-right corner: 3 x 3", 17, 13, 3, 3, 1.0, 1.0},
        {"beyond the picture clamps to the corner", 17, 13, 3, 3, 7.0, 9.0},
        {"not a number is the first pixel", 0, 0, 3, 3, std::nan(""), std::nan("")},
        {"inside: 5 x 5", 6, 4, 5, 5, 8.5 / 20, 6.5 / 16},
        {"left edge: 3 x 5", 0, 5, 3, 5, 0.01, 7.2 / 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without the reset, a case that sampled nothing would pass on the edit left by the case
        // before.
        e.app->recipe = Recipe{};
        e.show(picture_with_block(20, 16, kBlue, kWarmGrey, c.x0, c.y0, c.w, c.h));
        e.app->white_balance_from_sample(c.x, c.y);
        EXPECT_EQ(e.app->status_text, "Sampled neutral white balance");
        const Edit* b = e.balance();
        ASSERT_TRUE(b);
        EXPECT_TRUE(b->enabled);
        EXPECT_NEAR(param(*b, "temp"), expected->first, 1e-9);
        EXPECT_NEAR(param(*b, "tint"), expected->second, 1e-9);
    }
    // One pixel more of the blue in the window moves the result.
    e.app->recipe = Recipe{};
    e.show(picture_with_block(20, 16, kBlue, kWarmGrey, 0, 0, 3, 2));
    e.app->white_balance_from_sample(0, 0);
    ASSERT_TRUE(e.balance());
    EXPECT_GT(std::abs(param(*e.balance(), "temp") - expected->first), 1.0);
}

TEST(WhiteBalanceEyedropper, ClippedSkyLeavesTheRecipeAndSaysWhy) {
    VANTOREL_UI_HARNESS(harness, 64, 64);
    Eyedropper e(harness);
    const Recipe before = e.app->recipe;
    const std::int64_t history = e.history_rows();
    e.show(picture_with_block(10, 10, {0.99f, 0.985f, 0.995f}, {0.99f, 0.99f, 0.99f}, 0, 0, 0, 0));
    // Pixel (5, 2) has a full window inside the picture, so the refusal comes from the bright
    // colour and not from the edges.
    e.app->white_balance_from_sample(0.5, 0.2);
    EXPECT_EQ(e.app->status_text, "Pick a gray that is neither black nor clipped");
    EXPECT_EQ(e.app->recipe, before);
    EXPECT_EQ(e.history_rows(), history);
}

TEST(WhiteBalanceEyedropper, ReferenceIsTheAsShotTemperatureElse5500) {
    VANTOREL_UI_HARNESS(harness, 64, 64);
    Eyedropper e(harness);
    const Rgb grey{0.40f, 0.42f, 0.45f};
    for (std::optional<float> as_shot : {std::optional<float>(4300.0f), std::optional<float>()}) {
        SCOPED_TRACE(as_shot ? "raw at 4300 K" : "JPEG");
        const auto expected = engine::wb::temp_tint_from_rgb(grey[0], grey[1], grey[2], as_shot ? 4300 : 5500);
        ASSERT_TRUE(expected);
        e.app->recipe = Recipe{};
        e.show(picture_with_block(8, 8, grey, grey, 0, 0, 0, 0, as_shot));
        e.app->white_balance_from_sample(0.5, 0.5);
        ASSERT_TRUE(e.balance());
        EXPECT_NEAR(param(*e.balance(), "temp"), expected->first, 1e-9);
        EXPECT_NEAR(param(*e.balance(), "tint"), expected->second, 1e-9);
    }
    // The two references differ, so the case above tells them apart.
    EXPECT_NE(engine::wb::temp_tint_from_rgb(grey[0], grey[1], grey[2], 4300)->first,
              engine::wb::temp_tint_from_rgb(grey[0], grey[1], grey[2], 5500)->first);
}

TEST(WhiteBalanceEyedropper, DisabledBalanceEditIsEnabledWithItsOtherValuesKept) {
    VANTOREL_UI_HARNESS(harness, 64, 64);
    Eyedropper e(harness);
    Recipe r;
    r.edits.push_back(Edit::new_("light", json::Object::from_members({{"exposure", 0.5}})));
    r.edits.push_back(Edit::new_("balance", json::Object::from_members({{"tint", 12.0}, {"temp", -30.0}})));
    // A parameter the eyedropper does not set, as a newer tool table might store.
    r.edits.back().params.insert_or_assign("strength", 25.0);
    r.edits.back().enabled = false;
    // `r` stays behind as the untouched copy that the result is compared with below.
    e.app->recipe = r;
    e.show(picture_with_block(8, 8, kWarmGrey, kWarmGrey, 0, 0, 0, 0));
    e.app->white_balance_from_sample(0.5, 0.5);

    const auto expected = engine::wb::temp_tint_from_rgb(kWarmGrey[0], kWarmGrey[1], kWarmGrey[2], 5500);
    ASSERT_EQ(e.app->recipe.edits.size(), 2u);
    const Edit& b = e.app->recipe.edits[1];
    // The same id at the same index shows that the edit was changed in place, not removed and
    // added anew.
    EXPECT_EQ(b.id, r.edits[1].id);
    EXPECT_TRUE(b.enabled);
    EXPECT_NEAR(param(b, "temp"), expected->first, 1e-9);
    EXPECT_NEAR(param(b, "tint"), expected->second, 1e-9);
    for (const auto& [key, value] : r.edits[1].params)
        if (key != "temp" && key != "tint") {
            EXPECT_EQ(*b.params.find(key), value) << key;
        }
    // temp, tint and strength: nothing was dropped and nothing added.
    EXPECT_EQ(b.params.size(), 3u);
    EXPECT_EQ(e.app->recipe.edits[0], r.edits[0]);
    // One history step under the eyedropper's label, saved with the photo.
    EXPECT_EQ(e.app->undo_list.steps().back().label, "White Balance Eyedropper");
    EXPECT_EQ(count_rows(e.lib.catalog, "SELECT COUNT(*) FROM history WHERE label = 'White Balance Eyedropper'"), 1);
}

TEST(WhiteBalanceEyedropper, NothingHappensBeforeTheOpenPhotosPictureArrives) {
    VANTOREL_UI_HARNESS(harness, 64, 64);
    Eyedropper e(harness);
    const Recipe before = e.app->recipe;
    // Emptied so that a message from either call below would show up in the last check.
    e.app->status_text.clear();
    e.app->white_balance_from_sample(0.5, 0.5);  // nothing shown yet
    // The previous photo's picture is still the one on screen.
    e.app->shown_picture.emplace(e.photo + 100, picture_with_block(8, 8, kWarmGrey, kWarmGrey, 0, 0, 0, 0));
    e.app->white_balance_from_sample(0.5, 0.5);
    EXPECT_EQ(e.app->recipe, before);
    EXPECT_EQ(e.app->status_text, "");
}

}  // namespace
}  // namespace vantorel::ui_test
