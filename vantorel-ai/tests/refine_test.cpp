/*
 * Tests the plane filters from the bottom up, then the matte and sky refinement made of them.
 * Planes are row-major floats with their channels interleaved. box_blur is checked against a
 * direct sum, and then serves, with resize_plane, to build the expected results for the Gaussian
 * blur, the guided filter and the matte. A fault in either can therefore fail later tests too, so
 * the earliest failure is the one to look at first. The sky tests check behaviour instead: when
 * the mask changes, where it grows and what is cut out.
 */
#include "vantorel/ai/refine.hpp"

#include "vantorel/testing/random.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using vantorel::ai::GrayMask;
using vantorel::ai::RgbFloatImage;
namespace refine = vantorel::ai::refine;

namespace {

RgbFloatImage random_guide(std::size_t width, std::size_t height, unsigned seed) {
    return {vantorel::testing::random_floats(width * height * 3, seed), width, height};
}

// A guide without edges leaves the guided filter nothing to follow, so its output depends on the
// mask alone.
RgbFloatImage flat_guide(std::size_t width, std::size_t height, float r, float g, float b) {
    RgbFloatImage guide{{}, width, height};
    for (std::size_t i = 0; i < width * height; ++i) guide.pixels.insert(guide.pixels.end(), {r, g, b});
    return guide;
}

// A failed ASSERT leaves only this helper, not the calling test, so one call reports at most one
// sample and the following calls still run.
void expect_near_all(const std::vector<float>& actual, const std::vector<float>& expected, float tolerance,
                     const std::string& what) {
    ASSERT_EQ(actual.size(), expected.size()) << what;
    for (std::size_t i = 0; i < actual.size(); ++i)
        ASSERT_NEAR(actual[i], expected[i], tolerance) << what << " at " << i;
}

// The mean of the samples that exist in the (2r + 1)^2 window, summed directly.
std::vector<float> brute_box(const std::vector<float>& plane, std::size_t width, std::size_t height,
                             std::size_t channels, std::size_t r) {
    std::vector<float> out(plane.size());
    for (std::size_t y = 0; y < height; ++y)
        for (std::size_t x = 0; x < width; ++x)
            for (std::size_t c = 0; c < channels; ++c) {
                // Summing in double keeps the rounding error of the reference well below the 1e-6
                // tolerance.
                double sum = 0;
                std::size_t count = 0;
                // The indices are unsigned, so y - r is taken only when it cannot wrap below zero.
                // At the borders the window shrinks and so does the divisor: the corner of a 7 x 5
                // plane with r = 2 averages 3 x 3 = 9 samples, not 25.
                for (std::size_t yy = y > r ? y - r : 0; yy <= std::min(height - 1, y + r); ++yy)
                    for (std::size_t xx = x > r ? x - r : 0; xx <= std::min(width - 1, x + r); ++xx) {
                        sum += plane[(yy * width + xx) * channels + c];
                        ++count;
                    }
                out[(y * width + x) * channels + c] = static_cast<float>(sum / static_cast<double>(count));
            }
    return out;
}

}  // namespace

TEST(PlaneFilters, BoxBlurIsTheMeanOfTheSamplesThatExist) {
    struct Case {
        std::size_t width, height, channels;
        unsigned radius;
    };
    // The last three cases are the odd ones: a radius beyond both sides, a single column and a
    // single row.
    const Case cases[] = {{7, 5, 2, 1}, {7, 5, 2, 2}, {9, 4, 3, 3}, {7, 5, 1, 10}, {1, 6, 4, 2}, {6, 1, 1, 4}};
    for (const Case& c : cases) {
        std::vector<float> plane = vantorel::testing::random_floats(c.width * c.height * c.channels, c.radius * 31 + c.width);
        std::string what = std::to_string(c.width) + "x" + std::to_string(c.height) + " r" + std::to_string(c.radius);
        expect_near_all(refine::box_blur(plane, c.width, c.height, c.channels, c.radius),
                        brute_box(plane, c.width, c.height, c.channels, c.radius), 1e-6f, what);
    }
}

TEST(PlaneFilters, ARadiusLargerThanThePlaneGivesTheMeanOfEverySample) {
    std::vector<float> plane = vantorel::testing::random_floats(5 * 3, 4);
    double sum = 0;
    for (float v : plane) sum += v;
    // Radius 40 reaches past every side of the 5 x 3 plane, so each window holds the same 15
    // samples.
    for (float v : refine::box_blur(plane, 5, 3, 1, 40)) EXPECT_NEAR(v, sum / 15.0, 1e-6);
}

TEST(PlaneFilters, CopiesUnchangedAndKeepsOnePixelAndConstantPlanes) {
    std::vector<float> plane = vantorel::testing::random_floats(6 * 4 * 2, 9);
    EXPECT_EQ(refine::box_blur(plane, 6, 4, 2, 0), plane);
    // 0.29 lies just under the 0.3 that already blurs with radius 1 in the Gaussian test below.
    // Smaller, negative and NaN sigmas must return the input bit for bit, hence the exact
    // comparison.
    for (float sigma : {0.29f, 0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN()})
        EXPECT_EQ(refine::gaussian_blur(plane, 6, 4, 2, sigma), plane) << sigma;
    EXPECT_EQ(refine::resize_plane(plane, 6, 4, 2, 6, 4), plane);

    // With one pixel every window holds just that pixel, so even a large radius must not alter it
    // or mix its three channels.
    const std::vector<float> pixel{0.3f, 0.7f, 0.1f};
    EXPECT_EQ(refine::box_blur(pixel, 1, 1, 3, 5), pixel);
    EXPECT_EQ(refine::gaussian_blur(pixel, 1, 1, 3, 4.0f), pixel);
    EXPECT_EQ(refine::resize_plane(pixel, 1, 1, 3, 1, 1), pixel);

    const std::vector<float> constant(13 * 9 * 2, 0.375f);
    struct Resize {
        std::size_t width, height;
    };
    // The targets enlarge, shrink, or do one on each axis, as 40 x 7 does from 13 x 9. A constant
    // survives only if the weights of each target sample add up to 1.
    for (Resize to : {Resize{26, 18}, Resize{5, 3}, Resize{4, 4}, Resize{13, 2}, Resize{1, 1}, Resize{40, 7}}) {
        auto resized = refine::resize_plane(constant, 13, 9, 2, to.width, to.height);
        expect_near_all(resized, std::vector<float>(to.width * to.height * 2, 0.375f), 1e-6f,
                        "resize to " + std::to_string(to.width) + "x" + std::to_string(to.height));
    }
    expect_near_all(refine::box_blur(constant, 13, 9, 2, 3), constant, 1e-6f, "box");
    expect_near_all(refine::gaussian_blur(constant, 13, 9, 2, 2.5f), constant, 1e-6f, "gaussian");
}

TEST(PlaneFilters, EmptyOrMismatchedPlanesGiveEmptyResults) {
    const std::vector<float> none;
    EXPECT_TRUE(refine::box_blur(none, 0, 4, 1, 2).empty());
    EXPECT_TRUE(refine::gaussian_blur(none, 4, 0, 1, 2.0f).empty());
    EXPECT_TRUE(refine::resize_plane(none, 0, 0, 3, 4, 4).empty());
    // Here the source is valid and the target has no width.
    EXPECT_TRUE(refine::resize_plane(std::vector<float>(12, 1.0f), 2, 2, 3, 0, 5).empty());
    // Five samples do not fit 2 x 2 with one channel, which needs four; the mismatch gives an
    // empty result instead of a partial blur.
    EXPECT_TRUE(refine::box_blur(std::vector<float>(5, 1.0f), 2, 2, 1, 1).empty());
    EXPECT_EQ(refine::to_gray_mask(none, 0, 0), GrayMask{});
    EXPECT_TRUE(refine::imagenet_planes(none, 0, 0, 4).empty());
}

TEST(PlaneFilters, GaussianBlurIsThreeBoxPassesOfTheMatchingRadius) {
    struct Case {
        float sigma;
        unsigned radius;
    };
    // The radius is not sigma rounded to the nearest integer: 0.3 still gives 1, and 5.5 gives 5.
    const Case cases[] = {{0.3f, 1}, {1.0f, 1}, {2.0f, 2}, {5.5f, 5}};
    std::vector<float> plane = vantorel::testing::random_floats(30 * 20 * 2, 3);
    for (const Case& c : cases) {
        auto once = refine::box_blur(plane, 30, 20, 2, c.radius);
        auto twice = refine::box_blur(once, 30, 20, 2, c.radius);
        // Exact equality holds because both sides do the same three passes in the same order, each
        // on the output of the one before.
        EXPECT_EQ(refine::gaussian_blur(plane, 30, 20, 2, c.sigma), refine::box_blur(twice, 30, 20, 2, c.radius))
            << c.sigma;
    }
}

TEST(Resampling, WeightsOfEnlargingAndOfShrinking) {
    struct Case {
        std::size_t source, target;
        std::vector<std::vector<refine::Tap>> taps;
    };
    // Enlarging and equal sizes give two taps per target, the second possibly with weight 0 and
    // its index held at the last sample. Shrinking weights each source by how much of it the
    // target covers: for 3 -> 2 a target spans 1.5 sources, so the first takes all of source 0 (1
    // / 1.5 = 2/3) and half of source 1 (0.5 / 1.5 = 1/3).
    const Case cases[] = {
        // Pixel centres: 2 -> 4 lands at -0.25 (clamped), 0.25, 0.75, 1.25 (clamped).
        {2, 4, {{{0, 1}, {1, 0}}, {{0, 0.75f}, {1, 0.25f}}, {{0, 0.25f}, {1, 0.75f}}, {{1, 1}, {1, 0}}}},
        {3, 3, {{{0, 1}, {1, 0}}, {{1, 1}, {2, 0}}, {{2, 1}, {2, 0}}}},
        {4, 2, {{{0, 0.5f}, {1, 0.5f}}, {{2, 0.5f}, {3, 0.5f}}}},
        {3, 2, {{{0, 2.0f / 3}, {1, 1.0f / 3}}, {{1, 1.0f / 3}, {2, 2.0f / 3}}}},
        {1, 3, {{{0, 1}, {0, 0}}, {{0, 1}, {0, 0}}, {{0, 1}, {0, 0}}}},
    };
    for (const Case& c : cases) {
        auto weights = refine::resample_weights(c.source, c.target);
        // The sizes are asserted first because the loops index the expected taps by the actual
        // counts.
        ASSERT_EQ(weights.size(), c.taps.size()) << c.source << " -> " << c.target;
        for (std::size_t i = 0; i < weights.size(); ++i) {
            ASSERT_EQ(weights[i].size(), c.taps[i].size()) << c.source << " -> " << c.target << " at " << i;
            for (std::size_t k = 0; k < weights[i].size(); ++k) {
                EXPECT_EQ(weights[i][k].index, c.taps[i][k].index) << c.source << " -> " << c.target << " at " << i;
                EXPECT_NEAR(weights[i][k].weight, c.taps[i][k].weight, 1e-6f) << c.source << " -> " << c.target;
            }
        }
    }
}

TEST(Resampling, EnlargesARowLinearlyAndShrinksByWholeFactorsAsBlockMeans) {
    const float a = 1.0f, b = 5.0f;
    // With a = 1 and b = 5 the row becomes 1, 2, 4, 5: the ends are clamped, not extrapolated.
    expect_near_all(refine::resize_plane(std::vector<float>{a, b}, 2, 1, 1, 4, 1),
                    {a, 0.75f * a + 0.25f * b, 0.25f * a + 0.75f * b, b}, 1e-6f, "2 -> 4");

    // 4 x 4, 2 channels, to 2 x 2: each target is the mean of its 2 x 2 block.
    std::vector<float> plane = vantorel::testing::random_floats(4 * 4 * 2, 11);
    // Pushed by row, column, then channel, which is the interleaved order resize_plane returns.
    std::vector<float> expected;
    for (std::size_t by = 0; by < 2; ++by)
        for (std::size_t bx = 0; bx < 2; ++bx)
            for (std::size_t c = 0; c < 2; ++c) {
                float sum = 0;
                for (std::size_t y = 2 * by; y < 2 * by + 2; ++y)
                    for (std::size_t x = 2 * bx; x < 2 * bx + 2; ++x) sum += plane[(y * 4 + x) * 2 + c];
                expected.push_back(sum / 4);
            }
    expect_near_all(refine::resize_plane(plane, 4, 4, 2, 2, 2), expected, 1e-6f, "4 -> 2");
}

TEST(Resampling, ImagenetPlanesArePlanarAndNormalised) {
    // One pixel one deviation above the red mean, at the green mean, one below the blue mean.
    const std::vector<float> pixel{0.485f + 0.229f, 0.456f, 0.406f - 0.225f};
    // The last argument is the side of the square output, so the pixel is spread over 2 x 2. The
    // result is no longer interleaved: four red values, then four green, then four blue.
    auto planes = refine::imagenet_planes(pixel, 1, 1, 2);
    expect_near_all(planes, {1, 1, 1, 1, 0, 0, 0, 0, -1, -1, -1, -1}, 1e-5f, "planes");
}

TEST(GrayMasks, BytesRoundHalvesUpAndNanIsZero) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // 0.5 * 255 = 127.5 goes up to 128, and 0.998 * 255 = 254.49 goes down to 254. Values outside
    // 0 to 1, infinities included, are clamped, while NaN needs its own answer because it compares
    // false with both limits.
    const std::vector<float> values{-0.2f, 0.5f, 1.7f, 0.998f, nan, inf, -inf, 0.0f};
    GrayMask mask = refine::to_gray_mask(values, 4, 2);
    EXPECT_EQ(mask, (GrayMask{{0, 128, 255, 254, 0, 255, 0, 0}, 4, 2}));
}

TEST(GuidedFilter, FlatMasksStayFlat) {
    // The guide is random so that any leak of its texture into the output would show. A constant
    // mask has no covariance with the guide, so only its level should remain.
    RgbFloatImage guide = random_guide(40, 30, 5);
    for (float level : {0.0f, 1.0f}) {
        std::vector<float> mask(40 * 30, level);
        for (float radius : {1.0f, 6.0f, 13.0f})
            expect_near_all(refine::guided_filter(guide, mask, radius, 0.0001f, 4), mask, 1e-3f,
                            "level " + std::to_string(level));
    }
}

// With no variance in the guide the filter's local slope is 0 and its offset is the local mean of
// the mask. Averaging the offsets once more gives two box blurs, which is how the expected planes
// are built.
TEST(GuidedFilter, AFlatGuideGivesTheSmoothedMask) {
    RgbFloatImage guide = flat_guide(24, 18, 0.2f, 0.5f, 0.7f);
    std::vector<float> mask = vantorel::testing::random_floats(24 * 18, 8);
    // Radius below 2: step 1, reduced radius round(1.5) = 2, at full size.
    auto smoothed = refine::box_blur(refine::box_blur(mask, 24, 18, 1, 2), 24, 18, 1, 2);
    expect_near_all(refine::guided_filter(guide, mask, 1.5f, 0.001f, 4), smoothed, 1e-4f, "step 1");

    // Radius 6: step 3 on an 8 x 6 grid, reduced radius 2.
    auto reduced = refine::resize_plane(mask, 24, 18, 1, 8, 6);
    auto means = refine::box_blur(refine::box_blur(reduced, 8, 6, 1, 2), 8, 6, 1, 2);
    expect_near_all(refine::guided_filter(guide, mask, 6.0f, 0.001f, 4), refine::resize_plane(means, 8, 6, 1, 24, 18),
                    1e-4f, "step 3");
}

TEST(GuidedFilter, TheReducedGridOfARadius) {
    struct Case {
        std::size_t width, height;
        float radius;
        unsigned largest_step;
        refine::GuidedFilterSize size;
    };
    // The expected size lists step, grid width, grid height and reduced radius. For radius 53 the
    // step is capped at 4, so 2000 x 1500 becomes 500 x 375 and 53 / 4 = 13.25 rounds to 13.
    // Radius 0.2 would round to 0 but is held at 1, and the 5 x 3 plane at step 8 keeps a grid of
    // at least 1 x 1.
    const Case cases[] = {
        {2000, 1500, 53.0f, 4, {4, 500, 375, 13}},
        {2000, 1500, 10.0f, 2, {2, 1000, 750, 5}},
        {100, 80, 1.5f, 4, {1, 100, 80, 2}},
        {100, 80, 0.2f, 4, {1, 100, 80, 1}},
        {5, 3, 40.0f, 8, {8, 1, 1, 5}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(refine::guided_filter_size(c.width, c.height, c.radius, c.largest_step), c.size) << c.radius;
}

TEST(RefineMatte, TwoGuidedPassesWithTheirCurvesAtTheGuidesSize) {
    RgbFloatImage guide = random_guide(2000, 1500, 21);
    std::vector<float> mask = vantorel::testing::random_floats(512 * 512, 22);
    // These are the first eight rows of the 512-wide mask.
    for (std::size_t i = 0; i < 4096; ++i) mask[i] = 1.6f;  // clamped before the first pass

    auto plane = refine::resize_plane(mask, 512, 512, 1, 2000, 1500);
    // Clamping has to come before the filter, which would otherwise spread the 1.6 into
    // neighbouring pixels.
    for (float& v : plane) v = std::clamp(v, 0.0f, 1.0f);
    // The first pass is wide and the second narrow, with a far smaller regularisation so that it
    // follows finer edges of the guide. Each curve works on the output of its own pass, so the
    // order of these four steps matters.
    plane = refine::guided_filter(guide, plane, 53.0f, 0.0004f, 4);
    for (float& v : plane) v = refine::smoothstep(v, 0.18f, 0.72f);
    plane = refine::guided_filter(guide, plane, 10.0f, 0.00002f, 2);
    for (float& v : plane) v = refine::smoothstep(v, 0.08f, 0.92f);

    // The comparison has no tolerance: changing a radius, a curve limit or the order of steps in
    // refine_matte means changing this test with it.
    EXPECT_EQ(refine::refine_matte(guide, mask, 512, 512), plane);
}

TEST(RefineSky, LessThanATraceOfSkyIsLeftExactlyAsItWas) {
    // 64 x 48 = 3072 pixels: 12 sky pixels give a mean v^3 of 0.0039, 13 give 0.0042.
    RgbFloatImage guide = flat_guide(64, 48, 0.4f, 0.6f, 0.9f);
    for (std::size_t sky_pixels : {12u, 13u}) {
        std::vector<float> mask(64 * 48, 0.0f);
        // The pixels form one run in row 20, starting at column 20, well away from the borders.
        for (std::size_t i = 0; i < sky_pixels; ++i) mask[20 * 64 + 20 + i] = 1.0f;
        // refine_sky works in place, so the original has to be kept for the comparison.
        std::vector<float> before = mask;
        refine::refine_sky(guide, mask, std::nullopt);
        if (sky_pixels == 12)
            EXPECT_EQ(mask, before);
        else
            EXPECT_NE(mask, before);
    }
}

TEST(RefineSky, GrowsIntoSkyColouredPixelsOnlyWhereTheyAreFar) {
    // A flat sky-coloured guide with the top rows marked as sky; distance rises from left to right.
    const std::size_t width = 64, height = 48;
    RgbFloatImage guide = flat_guide(width, height, 0.4f, 0.6f, 0.9f);
    std::vector<float> mask(width * height, 0.0f);
    for (std::size_t i = 0; i < width * 12; ++i) mask[i] = 1.0f;
    std::vector<float> depth(width * height);
    // Depth is x / 63, so it first exceeds 0.5 at column 32 (0.508); column 31 (0.492) still
    // counts as near.
    for (std::size_t y = 0; y < height; ++y)
        for (std::size_t x = 0; x < width; ++x) depth[y * width + x] = static_cast<float>(x) / (width - 1);

    // Both runs start from copies of the same mask and differ only in the depth argument.
    std::vector<float> ungated = mask;
    refine::refine_sky(guide, ungated, std::nullopt);
    std::vector<float> gated = mask;
    refine::refine_sky(guide, gated, std::span<const float>(depth));

    // grown_near counts growth in the near half of the run without depth. It must not be 0, or the
    // zeros demanded of the gated run there would prove nothing about the gate.
    std::size_t grown_near = 0, grown_far = 0;
    for (std::size_t y = 12; y < height; ++y)
        for (std::size_t x = 0; x < width; ++x) {
            std::size_t i = y * width + x;
            if (ungated[i] > 0.0f && depth[i] <= 0.5f) ++grown_near;
            if (depth[i] <= 0.5f)
                EXPECT_EQ(gated[i], 0.0f) << x << "," << y;
            else if (gated[i] > 0.0f)
                ++grown_far;
            // Depth may only hold growth back, never add to it.
            EXPECT_LE(gated[i], ungated[i]) << x << "," << y;
        }
    EXPECT_GT(grown_near, 0u);
    EXPECT_GT(grown_far, 0u);
    // The sky itself stays sky; rows out of the blur's reach keep their value exactly.
    for (std::size_t i = 0; i < width * 12; ++i) EXPECT_EQ(gated[i], 1.0f) << i;
    for (std::size_t i = width * 40; i < width * height; ++i) EXPECT_EQ(gated[i], 0.0f) << i;
}

TEST(RefineSky, CutsOutDetailsDarkerThanTheirSurroundingsAndTheSky) {
    const std::size_t width = 64, height = 48;
    RgbFloatImage guide = flat_guide(width, height, 0.5f, 0.7f, 0.95f);
    // The mask starts as sky everywhere, so a drop can come only from what the guide shows.
    std::vector<float> mask(width * height, 1.0f);
    // A dark branch across the sky.
    for (std::size_t x = 10; x < 50; ++x) {
        // The branch is one pixel thick, in row 24 from column 10 to 49.
        std::size_t i = 24 * width + x;
        guide.pixels[i * 3] = guide.pixels[i * 3 + 1] = guide.pixels[i * 3 + 2] = 0.1f;
    }
    refine::refine_sky(guide, mask, std::nullopt);
    // Column 30 is the middle of the branch, where the sky must be almost gone. The second point
    // is 19 rows above it and must keep its exact value.
    EXPECT_LT(mask[24 * width + 30], 0.05f);
    EXPECT_EQ(mask[5 * width + 30], 1.0f);
}
