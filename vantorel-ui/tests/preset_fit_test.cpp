#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "vantorel/contract/presets.hpp"
#include "vantorel/ui/app/preset_fit.hpp"

namespace vantorel::ui::preset_fit {
namespace {

using Rgb = std::array<std::uint8_t, 3>;
// OKLab of these colours (reference values in 64-bit arithmetic): L, a, b, chroma.
constexpr Rgb kRed{255, 0, 0};          // 0.627955, 0.224863, 0.125846, 0.257683
constexpr Rgb kSkin{224, 172, 140};     // 0.784422, 0.045344, 0.059995, 0.075203 (hue 52.9°)
constexpr Rgb kSkyBlue{90, 150, 230};   // 0.668080, -0.032371, -0.131148, 0.135084
constexpr Rgb kLeaf{60, 120, 40};       // 0.514049, -0.097355, 0.085253, 0.129406 (hue 138.8°)
constexpr Rgb kWhite{255, 255, 255};    // 1, 0, 0, 0
constexpr Rgb kCream{250, 240, 200};    // 0.952962, -0.005160, 0.052781, 0.053033
constexpr Rgb kGrey{128, 128, 128};     // 0.599871, 0, 0, 0
constexpr Rgb kBlack{0, 0, 0};

// An RGBA picture whose pixel (x, y) has the colour `at` gives, alpha 0.
std::vector<std::uint8_t> picture(std::uint32_t w, std::uint32_t h, const std::function<Rgb(std::uint32_t, std::uint32_t)>& at) {
    std::vector<std::uint8_t> px;
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            const Rgb c = at(x, y);
            px.insert(px.end(), {c[0], c[1], c[2], 0});
        }
    return px;
}
std::vector<std::uint8_t> plain(std::uint32_t w, std::uint32_t h, Rgb c) {
    return picture(w, h, [c](std::uint32_t, std::uint32_t) { return c; });
}

void expect_stats(const PhotoStats& got, const PhotoStats& want) {
    constexpr float kTol = 1e-4f;
    EXPECT_NEAR(got.median_lightness, want.median_lightness, kTol);
    EXPECT_NEAR(got.lightness_spread, want.lightness_spread, kTol);
    EXPECT_NEAR(got.mean_chroma, want.mean_chroma, kTol);
    EXPECT_NEAR(got.mean_b, want.mean_b, kTol);
    EXPECT_NEAR(got.skin_share, want.skin_share, kTol);
    EXPECT_NEAR(got.sky_share, want.sky_share, kTol);
    EXPECT_NEAR(got.green_share, want.green_share, kTol);
    EXPECT_NEAR(got.bright_b, want.bright_b, kTol);
    EXPECT_NEAR(got.clipped_share, want.clipped_share, kTol);
    EXPECT_NEAR(got.dark_share, want.dark_share, kTol);
}

TEST(PresetFitMeasure, EdgeCases) {
    struct Case {
        const char* name;
        std::uint32_t w, h;
        std::vector<std::uint8_t> pixels;
        PhotoStats want;
    };
    const auto half_leaf = picture(10, 10, [](std::uint32_t, std::uint32_t y) { return y < 5 ? kWhite : kLeaf; });
    const Case cases[] = {
        // One pixel: its own median, no spread; no skin (the column test fails) and no sky.
        {"1 x 1 red", 1, 1, plain(1, 1, kRed), {0.627955f, 0, 0.257683f, 0.125846f, 0, 0, 0, 0, 0, 0}},
        {"1 x 1 skin", 1, 1, plain(1, 1, kSkin), {0.784422f, 0, 0.075203f, 0.059995f, 0, 0, 0, 0.059995f, 0, 0}},
        {"1 x 1 white", 1, 1, plain(1, 1, kWhite), {1, 0, 0, 0, 0, 0, 0, 0, 1, 0}},
        {"all black", 6, 4, plain(6, 4, kBlack), {0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
        // Skin only strictly inside the middle 70 % of the columns (4..16) and above 90 % of
        // the height (rows 0..8): 13 × 9 of 200.
        {"skin", 20, 10, plain(20, 10, kSkin),
         {0.784422f, 0, 0.075203f, 0.059995f, 117.0f / 200, 0, 0, 0.059995f, 0, 0}},
        // Four wide: only column 0 has a pixel three places on; rows above 45 % of 2: row 0.
        {"4 wide sky", 4, 2, plain(4, 2, kSkyBlue), {0.668080f, 0, 0.135084f, -0.131148f, 0, 1.0f / 8, 0, 0, 0, 0}},
        {"5 wide sky", 5, 3, plain(5, 3, kSkyBlue), {0.668080f, 0, 0.135084f, -0.131148f, 0, 4.0f / 15, 0, 0, 0, 0}},
        // White over leaves: the white rows 0..4 are above 45 % of the height, columns 0..6 count
        // as grey sky; the median is element 50 of the sorted lightness.
        {"white over leaves", 10, 10, half_leaf,
         {1, 0.2429755f, 0.064703f, 0.0426265f, 0, 0.35f, 0.5f, 0, 0.5f, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto stats = measure(c.pixels, c.w, c.h);
        ASSERT_TRUE(stats);
        expect_stats(*stats, c.want);
    }
}

TEST(PresetFitMeasure, SkyNeedsTheSameLightnessThreePlacesOn) {
    // A brighter blue from column 3 on: columns 0..2 differ from theirs, 3 matches 6.
    const auto row = picture(7, 1, [](std::uint32_t x, std::uint32_t) { return x < 3 ? kSkyBlue : Rgb{140, 200, 255}; });
    auto stats = measure(row, 7, 1);
    ASSERT_TRUE(stats);
    EXPECT_FLOAT_EQ(stats->sky_share, 1.0f / 7);
}

TEST(PresetFitMeasure, BrightBNeedsMoreThanOnePercent) {
    struct Case {
        int cream;
        float bright_b;
    };
    for (const Case& c : {Case{0, 0}, Case{1, 0}, Case{2, 0.052781f}}) {
        const auto px = picture(10, 10, [&](std::uint32_t x, std::uint32_t y) {
            return static_cast<int>(y * 10 + x) < c.cream ? kCream : kGrey;
        });
        auto stats = measure(px, 10, 10);
        ASSERT_TRUE(stats);
        EXPECT_NEAR(stats->bright_b, c.bright_b, 1e-4) << c.cream;
        EXPECT_NEAR(stats->median_lightness, 0.599871f, 1e-4);
    }
}

TEST(PresetFitMeasure, ABufferShortOfThePixelsGivesNone) {
    const auto px = plain(3, 2, kSkin);
    EXPECT_FALSE(measure(px, 0, 2));
    EXPECT_FALSE(measure(px, 3, 0));
    EXPECT_FALSE(measure(std::span(px).first(px.size() - 1), 3, 2));
    EXPECT_FALSE(measure({}, 1, 1));
    EXPECT_FALSE(measure(px, 0x10000, 0x10000));
    // Extra bytes are not part of the picture.
    auto longer = px;
    longer.resize(px.size() + 9, 255);
    ASSERT_TRUE(measure(longer, 3, 2));
    EXPECT_EQ(*measure(longer, 3, 2), *measure(px, 3, 2));
}

std::vector<BuiltinPreset> looks_without(std::string_view id) {
    std::vector<BuiltinPreset> looks(presets::builtin().begin(), presets::builtin().end());
    std::erase_if(looks, [&](const BuiltinPreset& p) { return p.id == id; });
    return looks;
}

std::vector<BuiltinPreset> only_looks(std::initializer_list<std::string_view> ids) {
    std::vector<BuiltinPreset> looks;
    for (std::string_view id : ids) looks.push_back(*presets::find_builtin(id));
    return looks;
}

TEST(PresetFitSuggest, PicksByScoreAtMostTwoOfAGroupFirst) {
    PhotoStats dim_portrait;
    dim_portrait.median_lightness = 0.2f;
    dim_portrait.lightness_spread = 0.2f;
    const PhotoStats black = *measure(plain(4, 4, kBlack), 4, 4);
    using Ids = std::vector<std::string>;
    struct Case {
        const char* name;
        PhotoStats stats;
        bool faces;
        std::size_t limit;
        std::vector<BuiltinPreset> looks;
        Ids want;
    };
    const std::vector<BuiltinPreset> all(presets::builtin().begin(), presets::builtin().end());
    const Case cases[] = {
        // bw-plain 0.55, everyday-punch 0.42, film-ember 0.38.
        {"all black", black, false, 3, all, {"bw-plain", "everyday-punch", "film-ember"}},
        // portrait-natural 0.95, -window 0.7214, -warm 0.7125 (a third Portrait look), bw-skin 0.665.
        {"portrait", dim_portrait, true, 3, all, {"portrait-natural", "portrait-window", "bw-skin"}},
        {"portrait, six", dim_portrait, true, 6, all,
         {"portrait-natural", "portrait-window", "bw-skin", "bw-plain", "film-linen", "film-chalk"}},
        {"a candidate missing from the looks", dim_portrait, true, 3, looks_without("portrait-window"),
         {"portrait-natural", "portrait-warm", "bw-skin"}},
        // The second pass allows a third of a group, its count carried over from the first.
        {"second pass", dim_portrait, true, 4,
         only_looks({"portrait-pale", "portrait-warm", "portrait-window", "portrait-natural"}),
         {"portrait-natural", "portrait-window", "portrait-warm"}},
        // Equal scores keep the candidate order.
        {"equal scores", dim_portrait, true, 5, only_looks({"travel-market", "travel-island", "travel-old-town"}),
         {"travel-old-town", "travel-island", "travel-market"}},
        {"fewer candidates than the limit", black, false, 3, only_looks({"film-ember", "everyday-clean"}),
         {"film-ember", "everyday-clean"}},
        {"a look that is no candidate", black, false, 3, only_looks({"everyday-warm", "bw-plain"}), {"bw-plain"}},
        {"limit 0", black, false, 0, all, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(suggest(c.stats, c.faces, c.limit, c.looks), c.want);
    }
    EXPECT_EQ(suggest(dim_portrait, true, 3), (Ids{"portrait-natural", "portrait-window", "bw-skin"}));
    // Without faces the dim picture is a dark one.
    EXPECT_EQ(suggest(dim_portrait, false, 3)[0], "bw-plain");
}

}  // namespace
}  // namespace vantorel::ui::preset_fit
