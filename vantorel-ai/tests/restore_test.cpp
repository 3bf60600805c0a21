#include "vantorel/ai/restore.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "runtime_required.hpp"
#include "vantorel/codecs/color/color.hpp"
#include "vantorel/testing/models.hpp"
#include "vantorel/testing/temp_dir.hpp"

using vantorel::ai::AiContext;
using vantorel::ai::AiError;
using vantorel::testing::copy_stand_in;
using vantorel::testing::TempDir;
namespace restore = vantorel::ai::restore;

namespace {

std::vector<float> grey(std::uint32_t w, std::uint32_t h, float v) { return std::vector<float>(std::size_t{w} * h * 3, v); }

// Paints the half-open range x0 to x1 in every row, so 100, 101 is one column and 100, 108 is
// eight. x1 must not exceed w, or the paint runs into the next row and, on the last row, past the
// end of the buffer.
void paint_columns(std::vector<float>& rgb, std::uint32_t w, std::uint32_t h, std::uint32_t x0, std::uint32_t x1,
                   float v) {
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = x0; x < x1; ++x)
            for (int c = 0; c < 3; ++c) rgb[(std::size_t{y} * w + x) * 3 + c] = v;
}

}  // namespace

TEST(RepairScratches, AThinLineGoesAWideBandStays) {
    const std::uint32_t w = 200, h = 120;  // radius 3: a band of 7 px or more stays
    std::vector<float> line = grey(w, h, 0.4f);
    paint_columns(line, w, h, 100, 101, 1.0f);
    // The result counts pixels, not channel values: one column over 120 rows gives 120, not 360.
    EXPECT_EQ(restore::repair_scratches(line, w, h, 0.6f), std::size_t{h});
    // Strength 0.6 already replaces this line in full. A plain mix would leave 1.0 - 0.6 * 0.6 =
    // 0.64 here instead of 0.4.
    for (std::uint32_t y = 0; y < h; ++y)
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(line[(std::size_t{y} * w + 100) * 3 + c], 0.4f, 1e-6f);

    std::vector<float> band = grey(w, h, 0.4f);
    paint_columns(band, w, h, 100, 108, 1.0f);
    const std::vector<float> before = band;
    // Full strength, so only the width of the band can be what keeps it.
    EXPECT_EQ(restore::repair_scratches(band, w, h, 1.0f), 0u);
    EXPECT_EQ(band, before);
}

TEST(RepairScratches, NothingHappensForTinyPicturesNoStrengthOrBlack) {
    std::vector<float> narrow = grey(7, 100, 0.4f);
    paint_columns(narrow, 7, 100, 3, 4, 1.0f);
    const std::vector<float> kept = narrow;
    // A one-pixel line at full strength would be repaired in a larger picture; the width of 7
    // pixels alone must stop it.
    EXPECT_EQ(restore::repair_scratches(narrow, 7, 100, 1.0f), 0u);
    EXPECT_EQ(narrow, kept);

    std::vector<float> line = grey(100, 100, 0.4f);
    paint_columns(line, 100, 100, 50, 51, 1.0f);
    const std::vector<float> unchanged = line;
    EXPECT_EQ(restore::repair_scratches(line, 100, 100, 0.0f), 0u);
    EXPECT_EQ(line, unchanged);

    std::vector<float> dark = grey(100, 100, 0.0f);
    paint_columns(dark, 100, 100, 50, 51, 0.00005f);  // a black line on black is never a scratch
    const std::vector<float> black = dark;
    restore::repair_scratches(dark, 100, 100, 1.0f);
    EXPECT_EQ(dark, black);
}

TEST(FadeLevels, WashedOutValuesStretchToTheirLevels) {
    // Grey values 0.4 .. 0.6: low 0.33 and high low + 0.3.
    std::vector<float> rgb;
    for (int i = 0; i <= 1000; ++i) {
        const float v = 0.4f + 0.2f * static_cast<float>(i) / 1000.0f;
        rgb.insert(rgb.end(), {v, v, v});
    }
    // The ramp is only 0.2 wide, yet its levels lie 0.3 apart, the smallest distance that the
    // colour cast test accepts too.
    const restore::FadeLevels levels = restore::fade_levels(rgb);
    EXPECT_TRUE(levels.linked);
    for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(levels.low[c], 0.33f, 1e-3f);
        EXPECT_NEAR(levels.high[c], 0.63f, 1e-3f);
        EXPECT_EQ(levels.gamma[c], 1.0f);
    }
    EXPECT_EQ(levels.saturation, 1.0f);
    std::vector<float> repaired = rgb;
    restore::repair_fade(repaired);
    // With gamma and saturation at 1 the stretch is linear: 0.4 becomes (0.4 - 0.33) / 0.3, about
    // 0.233, and 0.6 becomes (0.6 - 0.33) / 0.3 = 0.9.
    EXPECT_NEAR(repaired[0], (0.4f - levels.low[0]) / 0.3f, 1e-3f);
    EXPECT_NEAR(repaired.back(), 0.9f, 2e-3f);
}

TEST(RepairFade, AGreyPictureStaysGreyAndTwoValuesAreLeftAlone) {
    std::vector<float> rgb;
    for (int i = 0; i < 5000; ++i) {
        const float v = 0.2f + 0.5f * static_cast<float>(i % 97) / 96.0f;
        rgb.insert(rgb.end(), {v, v, v});
    }
    restore::repair_fade(rgb);
    // Exact equality, because even a rounding difference between the channels would tint a grey
    // picture.
    for (std::size_t i = 0; i < rgb.size(); i += 3) {
        ASSERT_EQ(rgb[i], rgb[i + 1]);
        ASSERT_EQ(rgb[i], rgb[i + 2]);
    }
    // Two values are less than one RGB pixel, so there is nothing to measure or to stretch.
    std::vector<float> two = {0.3f, 0.6f};
    restore::repair_fade(two);
    EXPECT_EQ(two, (std::vector<float>{0.3f, 0.6f}));
}

TEST(RepairFade, ColourCastsGetTheirOwnLevelsAndAGentleBoost) {
    std::vector<float> rgb;
    for (int i = 0; i < 3000; ++i) {
        const float t = static_cast<float>(i % 101) / 100.0f;
        // Red spans 0.5 to 0.8, green 0.3 to 0.5 and blue only 0.1 to 0.2, so green and blue need
        // their levels widened to reach the distance of 0.3 checked below.
        rgb.insert(rgb.end(), {0.5f + 0.3f * t, 0.3f + 0.2f * t, 0.1f + 0.1f * t});
    }
    const restore::FadeLevels levels = restore::fade_levels(rgb);
    EXPECT_FALSE(levels.linked);
    EXPECT_GT(levels.saturation, 1.06f);
    EXPECT_LT(levels.saturation, 1.24f);
    for (int c = 0; c < 3; ++c) EXPECT_GE(levels.high[c] - levels.low[c], 0.3f - 1e-6f);
}

TEST(LabToSrgb, WhiteGreyAndRed) {
    const auto white = restore::lab_to_srgb(100.0f, 0.0f, 0.0f);
    for (float v : white) EXPECT_NEAR(v, 1.0f, 2e-3f);
    const auto mid = restore::lab_to_srgb(50.0f, 0.0f, 0.0f);
    EXPECT_NEAR(mid[0], mid[1], 2e-3f);
    EXPECT_NEAR(mid[1], mid[2], 2e-3f);
    // A positive a moves the colour from green towards red at the same lightness, so red must rise
    // and green must fall against the grey of lightness 50.
    const auto red = restore::lab_to_srgb(50.0f, 30.0f, 0.0f);
    EXPECT_GT(red[0], mid[0]);
    EXPECT_LT(red[1], mid[1]);
}

TEST(Colorize, TheModelGivesColourTheLuminanceStaysThePhotos) {
    REQUIRE_RUNTIME();
    const std::uint32_t w = 300, h = 200;
    std::vector<float> rgb(std::size_t{w} * h * 3);
    for (std::size_t i = 0; i < rgb.size() / 3; ++i) {
        const float v = 0.1f + 0.8f * static_cast<float>(i % w) / w;
        rgb[i * 3] = v;
        rgb[i * 3 + 1] = v * 0.9f;
        rgb[i * 3 + 2] = v * 0.8f;
    }
    // The weights hold for linear light, so each sRGB value is decoded before it is weighted.
    const auto luminance = [](const float* p) {
        using vantorel::codecs::color::srgb_decode;
        return 0.2126f * srgb_decode(p[0]) + 0.7152f * srgb_decode(p[1]) + 0.0722f * srgb_decode(p[2]);
    };
    {
        TempDir dir;
        copy_stand_in("colorize_grey.onnx", dir.path(), "ddcolor-tiny.onnx");
        std::vector<float> out = rgb;
        ASSERT_TRUE(restore::colorize(AiContext{dir.path(), true, {}}, out, w, h));
        // A step of 37 shares no factor with the width of 300, so the samples wander through all
        // columns instead of staying in a few.
        for (std::size_t i = 0; i < out.size() / 3; i += 37) {
            EXPECT_NEAR(out[i * 3], out[i * 3 + 1], 2e-3f) << i;
            EXPECT_NEAR(out[i * 3], out[i * 3 + 2], 2e-3f) << i;
            EXPECT_NEAR(luminance(&out[i * 3]), luminance(&rgb[i * 3]), 2e-3f) << i;
        }
    }
    {
        TempDir dir;
        copy_stand_in("colorize_red.onnx", dir.path(), "ddcolor-tiny.onnx");
        std::vector<float> out = rgb;
        ASSERT_TRUE(restore::colorize(AiContext{dir.path(), true, {}}, out, w, h));
        // In the photo red exceeds green by 0.1 * v, only 0.01 in the left column, so the margin
        // of 0.02 there has to come from the model.
        for (std::size_t i = 0; i < out.size() / 3; i += 37) EXPECT_GT(out[i * 3], out[i * 3 + 1] + 0.02f) << i;
    }
}

TEST(Colorize, ModelProblemsLeaveTheBufferUnchanged) {
    TempDir empty;
    std::vector<float> rgb(10 * 10 * 3, 0.5f);
    const std::vector<float> before = rgb;
    // This half stands before REQUIRE_RUNTIME: a missing file must be reported even where no
    // runtime is installed.
    auto missing = restore::colorize(AiContext{empty.path(), true, {}}, rgb, 10, 10);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "missing model file: ddcolor-tiny.onnx");
    EXPECT_EQ(rgb, before);

    REQUIRE_RUNTIME();
    TempDir dir;
    copy_stand_in("tiles_lq.onnx", dir.path(), "ddcolor-tiny.onnx");  // an input of another name and size
    auto wrong = restore::colorize(AiContext{dir.path(), true, {}}, rgb, 10, 10);
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error().kind(), AiError::Kind::Runtime);
    EXPECT_EQ(rgb, before);
}
