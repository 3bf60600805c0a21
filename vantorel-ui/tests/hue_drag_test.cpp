/*
 * Follows a hue drag from the colour under the pointer to the stored edit. The first tests take
 * the pure steps one at a time: a colour gives weighted bands, the bands and the pointer's
 * distance give new values, and the values give a status line. The sampling test checks where the
 * colour is read from, which is one pixel of the display texture or a small copy in memory. The
 * frame tests then drive the mouse over a rendered photo and look at the recipe, the status text
 * and the history.
 */
#include "vantorel/ui/views/edit/hue_drag.hpp"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "mixer_fixture.hpp"
#include "ui_shots.hpp"

namespace vantorel::ui_test {
namespace {

namespace drag = ui::views::hue_drag;
using drag::Item;

// sRGB bytes as the sampler turns them into linear Rec. 2020.
Rgb rec2020_of_srgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    // Undoes the sRGB curve, which is a straight line for small values: byte 10 is 0.039 and is
    // divided by 12.92, byte 11 is 0.043 and takes the power branch.
    const auto lin = [](std::uint8_t byte) {
        const double c = byte / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    const double R = lin(r), G = lin(g), B = lin(b);
    // Each row of the matrix sums to 1, so equal channels stay equal: grey remains grey and white
    // stays at 1.
    return {float(0.6274039 * R + 0.329283 * G + 0.0433131 * B), float(0.0690973 * R + 0.9195404 * G + 0.0113623 * B),
            float(0.0163914 * R + 0.0880133 * G + 0.8955953 * B)};
}

// ---- Band weights ----

TEST(HueDragBands, PrimariesGreyAndTheirNeighbours) {
    struct Case {
        const char* name;
        Rgb colour;
        std::vector<Item> want;  // weights within 0.02
    };
    // The bands lie on a circle: pure red also draws in its neighbours 1 (orange) and 7 (magenta),
    // and the list is ordered by weight, not by band number. Colours without saturation give an
    // empty list.
    const Case cases[] = {
        {"pure red: red, orange, magenta", rec2020_of_srgb(255, 0, 0), {{0, 1.0f}, {1, 0.34f}, {7, 0.25f}}},
        {"pure green alone", rec2020_of_srgb(0, 255, 0), {{3, 1.0f}}},
        {"pure yellow with green", rec2020_of_srgb(255, 255, 0), {{2, 1.0f}, {3, 0.33f}}},
        {"mid grey: none", rec2020_of_srgb(128, 128, 128), {}},
        {"black: none", {0, 0, 0}, {}},
        {"white: none", rec2020_of_srgb(255, 255, 255), {}},
        {"negative channels count as 0", {-1.0f, 0.0f, -0.5f}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Item> got = drag::band_weights(c.colour);
        // The size has to match before the loop indexes both lists.
        ASSERT_EQ(got.size(), c.want.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].band, c.want[i].band) << i;
            EXPECT_NEAR(got[i].weight, c.want[i].weight, 0.02f) << i;
        }
    }
    EXPECT_TRUE(drag::band_weights({std::numeric_limits<float>::quiet_NaN(), 0, 0}).empty()) << "not a number: grey";
}

TEST(HueDragBands, SharesAboveAFifthOfTheStrongestAreKeptStrongestFirst) {
    // The next float above 0.18. It shows that the limit is exclusive: exactly 0.18 of the
    // strongest is dropped, the smallest step more is kept.
    const float above = std::nextafter(0.18f, 1.0f);
    struct Case {
        const char* name;
        std::array<float, 8> weights;
        std::vector<Item> want;
    };
    // Weights are divided by the strongest: 0.25 beside 0.5 becomes 0.5 beside 1, and two of 0.4
    // both become 1. All zeros leave no strongest band to divide by and must give an empty list.
    const Case cases[] = {
        {"exactly 0.18 of the strongest is left out", {1, 0.18f, 0, 0, 0, 0, 0, 0}, {{0, 1}}},
        {"just above is kept", {1, above, 0, 0, 0, 0, 0, 0}, {{0, 1}, {1, above}}},
        {"shares of the strongest, strongest first", {0, 0.25f, 0, 0, 0.5f, 0, 0, 0}, {{4, 1}, {1, 0.5f}}},
        {"equal shares keep band order", {0, 0, 0.4f, 0, 0, 0.4f, 0, 0}, {{2, 1}, {5, 1}}},
        {"nothing above 0", {0, 0, 0, 0, 0, 0, 0, 0}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(drag::strongest_bands(c.weights), c.want);
    }
}

// Every hue lies within 48 degrees of a band's centre: round the colour wheel, every saturated
// colour finds a band, its strongest at 1.
TEST(HueDragBands, EverySaturatedHueOfTheWheelFindsABand) {
    for (int degrees = 0; degrees < 360; ++degrees) {
        // The HSV wheel at full saturation and value, in sRGB bytes.
        const double h = degrees / 60.0;
        // The middle channel, which rises and falls between 0 and 1. At 30 degrees h is 0.5 and x
        // is 0.5, which gives the bytes 255, 128, 0; at 60 degrees x is 1 and the colour is
        // yellow.
        const double x = 1 - std::abs(std::fmod(h, 2.0) - 1);
        double r = 0, g = 0, b = 0;
        switch (int(h)) {
            case 0: r = 1, g = x; break;
            case 1: r = x, g = 1; break;
            case 2: g = 1, b = x; break;
            case 3: g = x, b = 1; break;
            case 4: r = x, b = 1; break;
            default: r = 1, b = x; break;
        }
        const auto byte = [](double v) { return static_cast<std::uint8_t>(std::lround(v * 255)); };
        const std::vector<Item> items = drag::band_weights(rec2020_of_srgb(byte(r), byte(g), byte(b)));
        ASSERT_FALSE(items.empty()) << degrees;
        // The list is sorted and scaled, so the first item must be exactly the strongest, at 1.
        EXPECT_FLOAT_EQ(items.front().weight, 1.0f) << degrees;
        for (const Item& item : items) EXPECT_GT(item.weight, 0.18f) << degrees;
    }
}

// ---- Drag values ----

TEST(HueDragValues, HalfAStepAPointATenthWithShiftClampedAndRoundedAwayFromZero) {
    const std::vector<Item> two{{0, 1.0f}, {1, 0.5f}};
    struct Case {
        const char* name;
        std::vector<Item> items;
        std::vector<double> base;
        char letter;
        float distance;
        bool fine;
        std::vector<std::pair<std::string, double>> want;
    };
    // A value is its base plus distance * 0.5 * weight, or a tenth of that with Shift. 40 points
    // give 20 at weight 1 and 10 at weight 0.5; with Shift 2 and 1. From a base of -4, 30 points
    // down at weight 0.5 give -11.5, which rounds to -12. Sums beyond 100 either way are clamped.
    // In the last row two bands meet one base value, so one result comes back.
    const Case cases[] = {
        {"40 up at weights 1 and 0.5", two, {0, 0}, 'S', 40, false, {{"redS", 20}, {"orangeS", 10}}},
        {"40 up with Shift", two, {0, 0}, 'S', 40, true, {{"redS", 2}, {"orangeS", 1}}},
        {"down from a base", two, {10, -4}, 'H', -30, false, {{"redH", -5}, {"orangeH", -12}}},
        {"clamped at 100", two, {95, 0}, 'L', 4000, false, {{"redL", 100}, {"orangeL", 100}}},
        {"clamped at -100", two, {-95, 0}, 'L', -4000, false, {{"redL", -100}, {"orangeL", -100}}},
        {"a half up rounds up", {{5, 1.0f}}, {0}, 'S', 1, false, {{"blueS", 1}}},
        {"a half down rounds down", {{5, 1.0f}}, {0}, 'S', -1, false, {{"blueS", -1}}},
        {"one and a half", {{7, 1.0f}}, {0}, 'S', 3, false, {{"magentaS", 2}}},
        {"as many as the shorter list", two, {3}, 'S', 0, false, {{"redS", 3}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(drag::drag_values(c.items, c.base, c.letter, c.distance, c.fine), c.want);
    }
    // A value that rounds to zero from below is zero, not minus zero.
    const auto zero = drag::drag_values({{0, 1.0f}}, {0}, 'S', -0.4f, false);
    // -0.4 * 0.5 = -0.2 rounds to minus zero, which compares equal to zero. Looking at the sign
    // bit is what tells them apart.
    EXPECT_FALSE(std::signbit(zero.at(0).second));
}

TEST(HueDragValues, TheStatusLineSignsEveryValue) {
    // The separator stands between entries only, zero counts as positive, and no values give an
    // empty line.
    EXPECT_EQ(drag::status_text({{"redS", 12}, {"orangeS", 7}}), "redS +12 \u00b7 orangeS +7");
    EXPECT_EQ(drag::status_text({{"blueL", -3}, {"aquaL", 0}}), "blueL -3 \u00b7 aquaL +0");
    EXPECT_EQ(drag::status_text({}), "");
}

// ---- Sampling the preview ----

TEST(SamplePreviewColor, OnePixelOfTheDisplayTextureOrTheSmallCopyWhileItIsTheOpenPhotos) {
    VANTOREL_UI_HARNESS(harness, kMixerW, kMixerH);
    MixerApp m(harness);
    ASSERT_TRUE(m.ready());
    ui::App& app = *m.app;
    // A reference into the App's optional. It stays valid to the end because the test changes the
    // texture's photo id in place and draws no further frame that could replace it.
    const ui::ShownTexture& shown = *app.display_texture;
    // The offsets below assume four bytes a pixel, in red, green, blue, alpha order.
    ASSERT_EQ(shown.texture.format, gpu::TextureFormat::Rgba8Unorm);
    // What the whole read-back holds at the pixel, as the sampler should read it.
    const auto whole = app.engine->read_texture(shown.texture, 4);
    ASSERT_TRUE(whole);
    const auto expected_at = [&](const std::vector<std::uint8_t>& bytes, std::uint32_t w, std::uint32_t x,
                                 std::uint32_t y) {
        // Rows follow each other without padding, so pixel (x, y) starts at (y * w + x) * 4. The
        // width is passed in because the texture and the small copy can differ in size.
        const std::uint8_t* px = &bytes[(std::size_t{y} * w + x) * 4];
        return rec2020_of_srgb(px[0], px[1], px[2]);
    };
    const std::uint32_t w = shown.texture.width, h = shown.texture.height;
    struct Case {
        const char* name;
        double u, v;
        std::uint32_t x, y;
    };
    // A position from 0 to 1 is multiplied by the size and cut to a whole pixel, then held inside
    // the picture. 1.0 would land on row h, one past the end, so it becomes h - 1. A position that
    // is not a number falls back to pixel 0 on its own axis alone.
    const Case cases[] = {
        {"red quadrant", 0.25, 0.25, std::uint32_t(0.25 * w), std::uint32_t(0.25 * h)},
        {"grey quadrant", 0.8, 0.9, std::uint32_t(0.8 * w), std::uint32_t(0.9 * h)},
        {"left of and above the photo: its corner", -3, -0.5, 0, 0},
        {"beyond the right and bottom: the last pixel", 5, 1.0, w - 1, h - 1},
        {"not a number: the first pixel", std::nan(""), 0.5, 0, std::uint32_t(0.5 * h)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto got = app.sample_preview_color(c.u, c.v);
        ASSERT_TRUE(got);
        const Rgb want = expected_at(*whole, w, c.x, c.y);
        for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ((*got)[i], want[i]) << i;
    }
    // The red quadrant is pure red in the preview, within the render's rounding.
    const Rgb red = rec2020_of_srgb(255, 0, 0);
    const auto sampled_red = app.sample_preview_color(0.25, 0.25);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR((*sampled_red)[i], red[i], 0.02f) << i;
    // Counted after the samples above, so the difference is the cost of the next call by itself.
    const std::uint64_t reads = app.engine->readbacks();
    (void)app.sample_preview_color(0.5, 0.5);
    EXPECT_EQ(app.engine->readbacks(), reads + 1) << "one read of one pixel";

    // While clipping, the overlay or Split is on: the small copy, by its own size.
    const ui::PreviewCopies& copy = app.preview_copies;
    ASSERT_FALSE(copy.preview_pixels.empty());
    const std::uint32_t cw = copy.preview_width, ch = copy.preview_height;
    // One mode is on at a time, so each must lead to the small copy without help from the others.
    // The expected pixel is worked out from the copy's own width and height.
    for (const int mode : {0, 1, 2}) {
        SCOPED_TRACE(mode);
        app.clipping = mode == 0;
        app.mask_overlay = mode == 1;
        app.compare_mode = mode == 2 ? ui::CompareMode::Split : ui::CompareMode::Edit;
        const auto got = app.sample_preview_color(0.75, 0.25);
        ASSERT_TRUE(got);
        const Rgb want = expected_at(copy.preview_pixels, cw, std::uint32_t(0.75 * cw), std::uint32_t(0.25 * ch));
        for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ((*got)[i], want[i]) << i;
        const auto corner = app.sample_preview_color(9, 9);
        const Rgb last = expected_at(copy.preview_pixels, cw, cw - 1, ch - 1);
        ASSERT_TRUE(corner);
        EXPECT_FLOAT_EQ((*corner)[0], last[0]);
    }
    EXPECT_EQ(app.engine->readbacks(), reads + 1) << "the small copy reads nothing back";
    // A small copy shorter than its size says: no colour.
    app.preview_copies.preview_pixels.resize(8);
    EXPECT_FALSE(app.sample_preview_color(0.9, 0.9));
    app.clipping = app.mask_overlay = false;
    app.compare_mode = ui::CompareMode::Edit;

    // A texture of another photo gives none, on either path.
    app.display_texture->photo = m.other;
    EXPECT_FALSE(app.sample_preview_color(0.25, 0.25));
    app.clipping = true;
    EXPECT_FALSE(app.sample_preview_color(0.25, 0.25));
}

// ---- The drag through the frame ----

TEST(HueDragFrames, APressOnRedAndFortyPointsUpWriteANewEditAsOneStep) {
    VANTOREL_UI_HARNESS(harness, kMixerW, kMixerH);
    MixerApp m(harness);
    ASSERT_TRUE(m.ready());
    ui::App& app = *m.app;
    // Puts another edit in the recipe first, so the drag has to add an hsl edit of its own behind
    // it.
    app.recipe.edits.push_back(Edit::new_("light", tools::default_params("light")));
    app.commit_history("start");
    // The letter becomes the end of the keys the drag writes, as in "redS".
    app.edit.hue_drag = 'S';
    harness.frames(2);
    const std::size_t steps = app.history_rows.size();
    const std::size_t edits = app.recipe.edits.size();

    const ImVec2 press = m.at(0.25f, 0.25f);
    harness.move_to(press);
    harness.press(press);
    // Ten moves of 4 points. The value follows the distance from the press, so 40 points up give
    // red 20.
    for (int dy = 4; dy <= 40; dy += 4) harness.move_to(ImVec2(press.x, press.y - float(dy)));
    // The text is compared up to orange's sign. The exact orange and magenta depend on the
    // rendered pixel and are checked as ranges further down.
    EXPECT_EQ(app.status_text.rfind("redS +20 \u00b7 orangeS +", 0), 0u) << app.status_text;
    EXPECT_EQ(app.history_rows.size(), steps) << "no step while the button is held";
    testing::keep_shot(harness, "hue_drag_red");
    harness.release(ImVec2(press.x, press.y - 40));
    harness.frames(2);

    ASSERT_EQ(app.recipe.edits.size(), edits + 1);
    const Edit& hsl = app.recipe.edits.back();
    EXPECT_EQ(hsl.tool, "hsl");
    EXPECT_TRUE(hsl.enabled);
    std::vector<std::string> keys;
    for (const auto& [key, value] : hsl.params) keys.push_back(key);
    // The keys come out in alphabetical order, unlike the status line, which lists the bands from
    // strongest to weakest.
    EXPECT_EQ(keys, (std::vector<std::string>{"magentaS", "orangeS", "redS"})) << "only the dragged keys";
    // EXPECT does not stop the test, so the return tests the pointers again and gives NaN when the
    // key is absent. The number must also be stored as a float, even if it is whole.
    const auto value = [&](const Edit& e, const char* key) {
        const json::Value* v = e.params.find(key);
        EXPECT_TRUE(v && v->as_number() && v->as_number()->kind() == json::Number::Kind::Float) << key;
        return v && v->as_number() ? v->as_number()->to_f64() : std::nan("");
    };
    EXPECT_EQ(value(hsl, "redS"), 20.0);
    const double orange = value(hsl, "orangeS"), magenta = value(hsl, "magentaS");
    // At weights near 0.34 and 0.25, 20 for red means about 6.8 for orange and 5 for magenta. The
    // ranges leave a step either way for the render's rounding.
    EXPECT_GE(orange, 6);
    EXPECT_LE(orange, 8);
    EXPECT_GE(magenta, 4);
    EXPECT_LE(magenta, 6);
    EXPECT_EQ(app.status_text, fmt::format("redS +20 \u00b7 orangeS +{} \u00b7 magentaS +{}", orange, magenta));
    ASSERT_EQ(app.history_rows.size(), steps + 1);
    EXPECT_EQ(app.history_rows.front().label, drag::kHistoryLabel);
    // The undo list must have taken the finished drag too, or the next undo would miss it.
    EXPECT_EQ(app.undo_list.current(), app.recipe);

    // A later drag down from the stored values updates the same edit and switches it on.
    app.recipe.edits.back().enabled = false;
    app.commit_history("off");
    harness.frames(1);
    harness.drag(press, ImVec2(press.x, press.y + 20), 5);
    harness.frames(2);
    ASSERT_EQ(app.recipe.edits.size(), edits + 1);
    EXPECT_TRUE(app.recipe.edits.back().enabled);
    EXPECT_EQ(value(app.recipe.edits.back(), "redS"), 10.0);
    EXPECT_EQ(app.history_rows.front().label, drag::kHistoryLabel);
}

TEST(HueDragFrames, GreyAndPressesOffThePhotoChangeNothingAndALayerTakesTheDrag) {
    VANTOREL_UI_HARNESS(harness, kMixerW, kMixerH);
    MixerApp m(harness);
    ASSERT_TRUE(m.ready());
    ui::App& app = *m.app;
    app.edit.hue_drag = 'L';
    harness.frames(2);
    const Recipe before = app.recipe;
    const std::size_t steps = app.history_rows.size();
    // Grey belongs to no band, so the drag has nothing to change: the user gets the "no colour"
    // status, and neither the recipe nor the history moves.
    const ImVec2 grey = m.at(0.75f, 0.75f);
    harness.drag(grey, ImVec2(grey.x, grey.y - 50), 5);
    harness.frames(2);
    EXPECT_EQ(app.status_text, drag::kNoColour);
    EXPECT_EQ(app.recipe, before);
    EXPECT_EQ(app.history_rows.size(), steps);
    // Beside the photo: nothing at all.
    app.status_text.clear();
    // Ten points left of the picture. The status was cleared first, so an empty one afterwards
    // shows that the press was ignored and not answered like the grey one.
    const ImVec2 beside(m.image().min.x - 10, grey.y);
    harness.drag(beside, ImVec2(beside.x, beside.y - 50), 5);
    harness.frames(2);
    EXPECT_EQ(app.status_text, "");
    EXPECT_EQ(app.recipe, before);
    // A click without a move makes no step.
    const ImVec2 green = m.at(0.75f, 0.25f);
    // The press finds a colour, but the distance stays 0, so no edit may be left behind.
    harness.click(green);
    harness.frames(2);
    EXPECT_EQ(app.recipe, before);

    // With a picture layer targeted, the layer's list gets the edit.
    Recipe layered = app.recipe;
    Layer layer;
    layer.id = "L1";
    layer.name = "Layer";
    layered.layers.push_back(layer);
    app.recipe = layered;
    // The layer is recorded as a step of its own before the drag, so the drag's label at the end
    // stands for a separate, newer step.
    app.commit_history("layer");
    app.edit.selected_layer = "L1";
    harness.frames(2);
    harness.drag(green, ImVec2(green.x, green.y - 20), 4);
    harness.frames(2);
    EXPECT_EQ(app.recipe.edits, before.edits) << "the photo's own edits stay";
    ASSERT_EQ(app.recipe.layers.at(0).edits.size(), 1u);
    const Edit& hsl = app.recipe.layers[0].edits[0];
    EXPECT_EQ(hsl.tool, "hsl");
    // Green fills its band alone at weight 1, so 20 points up make 10. The edit lands in the
    // layer's list, and the flag below must be off again, because a label is held back while it is
    // set.
    EXPECT_EQ(hsl.params.find("greenL")->as_number()->to_f64(), 10.0);
    EXPECT_FALSE(app.layer_edits_swapped);
    EXPECT_EQ(app.history_rows.front().label, drag::kHistoryLabel);
}

TEST(HueDragFrames, ShiftMakesTheDragTenTimesFiner) {
    VANTOREL_UI_HARNESS(harness, kMixerW, kMixerH);
    MixerApp m(harness);
    ASSERT_TRUE(m.ready());
    ui::App& app = *m.app;
    app.edit.hue_drag = 'H';
    harness.frames(2);
    const ImVec2 green = m.at(0.75f, 0.25f);
    // Shift is held for the whole drag and let go before the settling frames. 40 points would give
    // 20 without it and give 2 with it.
    harness.hold_modifiers(ui::gui::modifiers::shift);
    harness.drag(green, ImVec2(green.x, green.y - 40), 4);
    harness.hold_modifiers({});
    harness.frames(2);
    // Gives the edit's index, if there is one, so the position in the list is not assumed.
    const auto hsl = ui::first_edit_of(app.recipe.edits, "hsl");
    ASSERT_TRUE(hsl);
    EXPECT_EQ(app.recipe.edits[*hsl].params.find("greenH")->as_number()->to_f64(), 2.0);
    EXPECT_EQ(app.status_text, "greenH +2");
}

}  // namespace
}  // namespace vantorel::ui_test
