#include "vantorel/ai/inpaint_texture.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace texture = vantorel::ai::inpaint_texture;

namespace {

struct Crop {
    std::size_t w, h;
    std::vector<float> colour, fill, hard;
};

// Stripes of period 4 across a w x h crop with a square hole whose fill is the flat mean.
Crop striped(std::size_t w, std::size_t h, std::size_t hole) {
    Crop c{w, h, {}, {}, std::vector<float>(w * h, 0)};
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x) {
            const float v = x % 4 < 2 ? 0.3f : 0.7f;
            c.colour.insert(c.colour.end(), {v, v, v});
            const bool in = x >= (w - hole) / 2 && x < (w + hole) / 2 && y >= (h - hole) / 2 && y < (h + hole) / 2;
            c.hard[y * w + x] = in ? 1.0f : 0.0f;
            c.fill.insert(c.fill.end(), {in ? 0.5f : v, in ? 0.5f : v, in ? 0.5f : v});
        }
    return c;
}

}  // namespace

TEST(InpaintTexture, DetailOfTheSurroundingsReturnsToAFlatFill) {
    const Crop c = striped(64, 48, 12);
    const auto out = texture::synthesize(c.colour, c.fill, c.hard, c.w, c.h, 1, 9);
    ASSERT_TRUE(out);
    ASSERT_EQ(out->size(), c.fill.size());
    double spread = 0;
    std::size_t holes = 0;
    for (std::size_t i = 0; i < c.w * c.h; ++i) {
        for (std::size_t k = 0; k < 3; ++k) {
            ASSERT_GE((*out)[i * 3 + k], 0.0f);
            ASSERT_LE((*out)[i * 3 + k], 1.0f);
        }
        if (c.hard[i] <= 0.5f) {
            ASSERT_EQ((*out)[i * 3], c.fill[i * 3]) << "outside the hole the fill stays";
        } else {
            spread += std::abs((*out)[i * 3] - 0.5f);
            ++holes;
        }
    }
    EXPECT_GT(spread / static_cast<double>(holes), 0.02) << "the flat fill took on texture";

    // Same inputs and seed, same output; seed 0 is seed 1.
    EXPECT_EQ(texture::synthesize(c.colour, c.fill, c.hard, c.w, c.h, 1, 9), out);
    EXPECT_EQ(texture::synthesize(c.colour, c.fill, c.hard, c.w, c.h, 1, 0),
              texture::synthesize(c.colour, c.fill, c.hard, c.w, c.h, 1, 1));
}

TEST(InpaintTexture, TooFewSourcesOrNoHoleGiveNone) {
    // A 16 x 16 crop with a 6 px hole: the blurred hole reaches nearly every possible source.
    const Crop small = striped(16, 16, 6);
    EXPECT_FALSE(texture::synthesize(small.colour, small.fill, small.hard, 16, 16, 1, 1));
    Crop none = striped(64, 48, 0);
    EXPECT_FALSE(texture::synthesize(none.colour, none.fill, none.hard, 64, 48, 1, 1));
}

TEST(InpaintTexture, PatchDistanceStopsOnceItCannotWin) {
    texture::Synthesis d{8, 8, std::vector<float>(64 * 3, 0), std::vector<float>(64 * 3, 0), std::vector<float>(64, 0),
                         std::vector<float>(64, 0)};
    d.gx[3 * 8 + 3] = 0.5f;  // target (3, 3)
    for (std::size_t i = 0; i < 64; ++i) d.blurred[i * 3] = static_cast<float>(i % 8) * 0.1f;
    // Gradient term 4 x 0.25 = 1; position terms 0.85 (1/8)^2 and 0.2 (1/8)^2 for source (4, 4).
    const float cheap = 1 + 0.85f / 64 + 0.2f / 64;
    EXPECT_FLOAT_EQ(texture::patch_distance(d, 3 * 8 + 3, 4 * 8 + 4, cheap), cheap);
    // With room to spare: each of 25 pixels differs by 0.1 in red.
    EXPECT_NEAR(texture::patch_distance(d, 3 * 8 + 3, 4 * 8 + 4, 100), cheap + 25 * 0.01f, 1e-5);
    // A best between: stops after the first row (5 pixels).
    EXPECT_NEAR(texture::patch_distance(d, 3 * 8 + 3, 4 * 8 + 4, cheap + 0.01f), cheap + 5 * 0.01f, 1e-5);
}
