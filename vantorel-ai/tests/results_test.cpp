/*
 * Checks the texts of the errors and the way sRGB values, such as a model gives, become a Picture.
 * from_srgb_values takes size and metadata from a pattern picture, decodes the values, changes
 * them to Rec. 2020 primaries and sets alpha to 1. The other helpers are compared with simpler
 * routes to the same result: through_srgb8 with from_srgb_values fed from 8-bit values, match_size
 * with fit_within.
 */
#include "vantorel/ai/results.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "photos.hpp"
#include "vantorel/ai/error.hpp"
#include "vantorel/codecs/color/color.hpp"

using vantorel::ai::AiError;
using vantorel::codecs::Picture;
namespace results = vantorel::ai::results;
namespace color = vantorel::codecs::color;

TEST(AiErrorText, EachKindShowsItsText) {
    EXPECT_EQ(AiError::user_message("Paint over what to erase first.").message(), "Paint over what to erase first.");
    EXPECT_EQ(AiError::missing_model("upscale.onnx").message(), "missing model file: upscale.onnx");
    EXPECT_EQ(AiError::runtime("model gave 3 values, expected 4").message(),
              "onnx runtime error: model gave 3 values, expected 4");
}

TEST(FromSrgbValues, DecodesWithTheSignKeptThenChangesPrimaries) {
    Picture pattern = flat_photo(4, 1, 10, 20, 30);
    // Set so that the result has to clear it, while the camera, colour temperature and source size
    // below must be carried over.
    pattern.hdr = true;
    pattern.camera = "Maker Model";
    pattern.as_shot_kelvin = 5200.0f;
    pattern.source_width = 40;
    pattern.source_height = 10;
    // Pixels: black, white, a negative red, an ordinary colour; stride 4 skips the fourth value.
    const std::vector<float> values = {0, 0, 0, 9, 1, 1, 1, 9, -0.5f, 0, 0, 9, 0.2f, 0.5f, 0.8f, 9};
    const Picture out = results::from_srgb_values(pattern, values, 4);
    ASSERT_EQ(out.width, 4u);
    ASSERT_EQ(out.height, 1u);
    EXPECT_FALSE(out.hdr);
    EXPECT_EQ(out.camera, "Maker Model");
    EXPECT_EQ(out.as_shot_kelvin, 5200.0f);
    EXPECT_EQ(out.source_width, 40u);
    EXPECT_EQ(out.source_height, 10u);
    // 0.5 decodes to about 0.214. The third pixel has -0.5 in red, so its red comes out near
    // -0.627 * 0.214 = -0.134 instead of being cut off at 0.
    const float half = std::pow((0.5f + 0.055f) / 1.055f, 2.4f);
    const float expected[4][3] = {{0, 0, 0},
                                  {1, 1, 1},
                                  {-0.6274039f * half, -0.0690973f * half, -0.0163914f * half},
                                  {0, 0, 0}};
    // Stops before the fourth row of the table, which only fills the space; that pixel is compared
    // with the colour functions below.
    for (int p = 0; p < 3; ++p)
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(out.pixels[p * 4 + c], expected[p][c], 2e-6f) << p << " " << c;
    const auto last = color::apply(color::kBt709ToRec2020, color::srgb_decode(0.2f), color::srgb_decode(0.5f),
                                   color::srgb_decode(0.8f));
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(out.pixels[12 + c], last[c], 1e-6f);
    // The 9 in every fourth place must be skipped and never end up as alpha.
    for (int p = 0; p < 4; ++p) EXPECT_EQ(out.pixels[p * 4 + 3], 1.0f);
}

TEST(FromSrgbValues, AShortListLeavesTheRestBlack) {
    const Picture out = results::from_srgb_values(flat_photo(2, 1, 0, 0, 0), std::vector<float>{1, 1, 1}, 3);
    // The first pixel is compared with itself here, so this line checks its alpha and the whole
    // second pixel; the next line checks its red.
    EXPECT_EQ(out.pixels, (std::vector<float>{out.pixels[0], out.pixels[1], out.pixels[2], 1, 0, 0, 0, 1}));
    EXPECT_NEAR(out.pixels[0], 1.0f, 1e-6f);
}

TEST(ThroughSrgb8, IsTheEightBitFormDecoded) {
    Picture p = flat_photo(3, 2, 0, 0, 0);
    // Every fourth value is alpha. The 0.25 does not come through, since from_srgb_values writes
    // 1.
    for (std::size_t i = 0; i < p.pixels.size(); ++i) p.pixels[i] = i % 4 == 3 ? 0.25f : 0.013f * static_cast<float>(i);
    p.hdr = true;
    const std::vector<std::uint8_t> bytes = p.to_rgba8();
    std::vector<float> values(bytes.begin(), bytes.end());
    for (float& v : values) v /= 255.0f;
    const Picture expected = results::from_srgb_values(p, values, 4);
    EXPECT_EQ(results::through_srgb8(p), expected);
}

TEST(MatchSize, OwnSizeIsACopyOtherSizesAreFitted) {
    Picture p = flat_photo(30, 20, 200, 100, 50);
    // One odd value marks the picture, so any resampling at its own size would show in the exact
    // comparison.
    p.pixels[5] = 0.123f;
    EXPECT_EQ(results::match_size(p, 30, 20), p);
    const Picture small = results::match_size(p, 15, 10);
    // fit_within gets only the longer side; the height follows from the proportions, 20 * 15 / 30
    // = 10.
    EXPECT_EQ(small, p.fit_within(15));
    EXPECT_EQ(small.width, 15u);
    EXPECT_EQ(small.height, 10u);
}
