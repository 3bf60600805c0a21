#include "vantorel/ai/deblur.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

#include "photos.hpp"
#include "runtime_required.hpp"
#include "vantorel/ai/erase.hpp"
#include "vantorel/testing/models.hpp"
#include "vantorel/testing/temp_dir.hpp"

using vantorel::ai::AiContext;
using vantorel::codecs::Picture;
using vantorel::testing::copy_stand_in;
using vantorel::testing::TempDir;
namespace deblur = vantorel::ai::deblur;

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

// Grey noise, linear values 0.05 .. 0.65.
Picture noise_picture(std::uint32_t w, std::uint32_t h, unsigned seed) {
    // The fixed seed makes a picture repeatable from run to run. All three colour channels get the
    // same value, and alpha keeps what flat_photo set.
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> value(0.05f, 0.65f);
    Picture p = flat_photo(w, h, 0, 0, 0);
    for (std::size_t i = 0; i < std::size_t{w} * h; ++i) p.pixels[i * 4] = p.pixels[i * 4 + 1] = p.pixels[i * 4 + 2] = value(random);
    return p;
}

// The picture blurred by the taps, edges repeated.
Picture smeared(const Picture& p, const std::vector<deblur::MotionTap>& taps) {
    Picture out = p;
    // Signed sizes are needed because x + dx and y + dy can go below zero before they are clamped
    // to the edge.
    const auto w = static_cast<std::int64_t>(p.width), h = static_cast<std::int64_t>(p.height);
    for (std::int64_t y = 0; y < h; ++y)
        for (std::int64_t x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) {
                float s = 0.0f;
                for (const auto& t : taps) {
                    const std::int64_t sx = std::clamp<std::int64_t>(x + t.dx, 0, w - 1);
                    const std::int64_t sy = std::clamp<std::int64_t>(y + t.dy, 0, h - 1);
                    // Samples come from p and never from out; reading pixels already blurred would
                    // smear them a second time.
                    s += t.weight * p.pixels[static_cast<std::size_t>(sy * w + sx) * 4 + c];
                }
                out.pixels[static_cast<std::size_t>(y * w + x) * 4 + c] = s;
            }
    return out;
}

// Mean squared difference of neighbouring lumas along x and y.
double detail(const Picture& p) {
    const std::vector<float> y = deblur::luma_plane(p);
    double sum = 0.0;
    // Row and column 0 are left out because they have no upper or left neighbour. The divisor is
    // still the whole pixel count, which cancels out when pictures of equal size are compared, as
    // the shake test does.
    for (std::uint32_t r = 1; r < p.height; ++r)
        for (std::uint32_t c = 1; c < p.width; ++c) {
            const float v = y[std::size_t{r} * p.width + c];
            const float a = v - y[std::size_t{r} * p.width + c - 1], b = v - y[std::size_t{r - 1} * p.width + c];
            sum += a * a + b * b;
        }
    return sum / (static_cast<double>(p.width) * p.height);
}

}  // namespace

TEST(MotionKernel, SplitsPointsOverTheirNeighbours) {
    const std::vector<deblur::MotionTap> taps = deblur::motion_kernel(2.0f, 0.0f);
    ASSERT_EQ(taps.size(), 3u);
    // These weights are what two points at -0.5 and 0.5 give when each carries 0.5 and shares it
    // equally between its two nearest pixels: 0.25, 0.25 + 0.25, 0.25. The order of the taps is
    // pinned too.
    const deblur::MotionTap want[] = {{-1, 0, 0.25f}, {0, 0, 0.5f}, {1, 0, 0.25f}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(taps[i].dx, want[i].dx);
        EXPECT_EQ(taps[i].dy, want[i].dy);
        EXPECT_NEAR(taps[i].weight, want[i].weight, 1e-6f);
    }
    // A total of 1 keeps the brightness of a blurred picture, also at a slanted angle.
    float total = 0.0f;
    for (const auto& t : deblur::motion_kernel(7.0f, 0.7f)) total += t.weight;
    EXPECT_NEAR(total, 1.0f, 1e-5f);
    EXPECT_EQ(deblur::motion_kernel(0.0f, 1.0f).size(), 1u);
}

TEST(WorkingCopy, AtMostEighteenMegapixels) {
    struct Case {
        std::uint32_t w, h, long_side;
    };
    // Pictures without pixels: only the size matters here.
    const Case cases[] = {{6000, 4000, 5196}, {3000, 2000, 3000}, {9000, 100, 8192}};
    // 6000 x 4000 is 24 megapixels, and scaling by the square root of 18/24 gives 5196 x 3464,
    // just under 18 million. 3000 x 2000 stays as it is. 9000 x 100 has only 0.9 megapixels but is
    // still cut to a long side of 8192, so a second limit applies.
    for (const Case& c : cases) {
        Picture p;
        p.width = c.w;
        p.height = c.h;
        p.pixels.assign(std::size_t{c.w} * c.h * 4, 0.5f);
        const Picture copy = deblur::working_copy(p);
        EXPECT_EQ(std::max(copy.width, copy.height), c.long_side) << c.w << " x " << c.h;
    }
}

TEST(PartOrigins, RepeatsAreSkipped) {
    using Origins = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
    // The origins fit a square of 300 pixels: the middle at (400 - 300) / 2 = 50, then the left
    // end at 0 and the right end at 100. There is no room to move vertically, so origins that
    // differ only in height fall together. The comparison also fixes the order, middle first.
    EXPECT_EQ(deblur::part_origins(400, 300), (Origins{{50, 0}, {0, 0}, {100, 0}}));
    EXPECT_EQ(deblur::part_origins(512, 512), (Origins{{0, 0}}));
    EXPECT_EQ(deblur::part_origins(2000, 1000).size(), 6u);
}

TEST(EstimateShake, FlatTinyAndSharpPicturesShowNoShake) {
    EXPECT_EQ(deblur::estimate_shake(flat_photo(800, 600, 120, 120, 120)).confidence, 0.0f);
    // A picture only 15 pixels wide gives an estimate of all zeros instead of a guess.
    const deblur::ShakeEstimate tiny = deblur::estimate_shake(noise_picture(15, 40, 1));
    EXPECT_EQ(tiny.length, 0.0f);
    EXPECT_EQ(tiny.angle, 0.0f);
    EXPECT_EQ(tiny.confidence, 0.0f);
    // Sharp noise must stay below 0.18, the same figure the blurred pictures must exceed in the
    // next test, so the two tests together hold the dividing line.
    EXPECT_LT(deblur::estimate_shake(noise_picture(1024, 768, 2)).confidence, 0.18f);
}

TEST(EstimateShake, FindsTheLengthAndAngleOfAStraightBlur) {
    struct Case {
        float length;
        int direction;  // multiples of pi / 24
    };
    // The angles are 0, 6 * pi / 24 = pi / 4 and pi / 2: horizontal, diagonal and vertical. The
    // length is compared exactly, while the angle is allowed a float tolerance.
    for (const Case c : {Case{6.0f, 0}, Case{9.0f, 6}, Case{4.0f, 12}}) {
        const float angle = static_cast<float>(c.direction) * kPi / 24.0f;
        const Picture sharp = noise_picture(1024, 768, 3);
        // A point that moves L px leaves a trail over L + 1 px.
        const Picture blurred = smeared(sharp, deblur::motion_kernel(c.length + 1.0f, angle));
        const deblur::ShakeEstimate e = deblur::estimate_shake(blurred);
        EXPECT_EQ(e.length, c.length) << c.direction;
        EXPECT_NEAR(e.angle, angle, 1e-5f) << c.direction;
        EXPECT_GT(e.confidence, 0.18f) << c.direction;

        // The estimate is passed on rather than the true values, so this covers the whole chain
        // from measuring to sharpening.
        const Picture fixed = deblur::deconvolve_shake(blurred, e);
        EXPECT_GT(detail(fixed), 1.3 * detail(blurred)) << c.direction;
        EXPECT_EQ(vantorel::ai::erase::sharpen_route(e, {}), vantorel::ai::erase::SharpenRoute::Deconvolve);
    }
}

TEST(DeconvolveShake, AUniformPictureStaysAsItIsAlsoAroundNaN) {
    const Picture flat = flat_photo(64, 48, 90, 140, 200);
    const deblur::ShakeEstimate shake{5.0f, 0.5f, 1.0f};
    // Whole pictures are compared exactly, so even a rounding change in a single value fails.
    EXPECT_EQ(deblur::deconvolve_shake(flat, shake), flat);

    Picture holed = flat;
    for (std::uint32_t y = 10; y < 30; ++y)
        for (std::uint32_t x = 20; x < 40; ++x)
            for (int c = 0; c < 3; ++c) holed.pixels[(std::size_t{y} * 64 + x) * 4 + c] = std::numeric_limits<float>::quiet_NaN();
    const Picture out = deblur::deconvolve_shake(holed, shake);
    // NaN is unequal to itself, so the pictures cannot be compared as a whole here. Pixels right
    // beside the hole must keep their exact values too, which means the gap may not spread through
    // the kernel. Alpha inside the hole is still a number and takes the equality branch.
    for (std::size_t i = 0; i < out.pixels.size(); ++i) {
        if (std::isnan(holed.pixels[i])) {
            ASSERT_TRUE(std::isnan(out.pixels[i])) << i;
        } else {
            ASSERT_EQ(out.pixels[i], holed.pixels[i]) << i;
        }
    }
}

TEST(RichardsonLucy, BoundsHoldWhereEveryValueIsNegativeOrMissing) {
    const std::uint32_t w = 64, h = 8;
    // The first 8 of 64 columns are NaN and the rest negative, so no window holds a positive value
    // to take bounds from. Only columns from 40 on are asserted, 32 past the gap.
    std::vector<float> y(std::size_t{w} * h, -0.2f);
    for (std::uint32_t x = 0; x < 8; ++x)
        for (std::uint32_t r = 0; r < h; ++r) y[std::size_t{r} * w + x] = std::numeric_limits<float>::quiet_NaN();
    const std::vector<deblur::MotionTap> taps = deblur::motion_kernel(2.0f, 0.0f);
    const std::vector<float> out = deblur::richardson_lucy(y, w, h, taps, 12);
    ASSERT_EQ(out.size(), y.size());
    // Negative windows are held at their raised upper bound, 0; far from the gap nothing is a NaN.
    for (std::uint32_t r = 0; r < h; ++r)
        for (std::uint32_t x = 40; x < w; ++x) EXPECT_EQ(out[std::size_t{r} * w + x], 0.0f) << x;
}

TEST(Deblur, TheFocusModelRunsOverTheWorkingCopy) {
    REQUIRE_RUNTIME();
    TempDir dir;
    copy_stand_in("tiles_lq.onnx", dir.path(), "deblur.onnx");
    // 50 x 40 is far below the size limits, so the working copy keeps its size, and a uniform
    // colour shows any shift in the values after the model has run.
    const Picture p = flat_photo(50, 40, 30, 160, 90);
    auto out = deblur::deblur(AiContext{dir.path(), true, {}}, p);
    ASSERT_TRUE(out) << out.error().message();
    EXPECT_EQ(out->width, 50u);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(out->pixels[c], p.pixels[c], 1e-6f);

    // The runtime flag stays true, so the lookup gets as far as the missing file.
    TempDir empty;
    auto missing = deblur::deblur(AiContext{empty.path(), true, {}}, p);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "missing model file: deblur.onnx");
}
