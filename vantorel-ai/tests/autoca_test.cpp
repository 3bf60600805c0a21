#include "vantorel/ai/autoca.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

namespace ai = vantorel::ai;
namespace autoca = vantorel::ai::autoca;
namespace codecs = vantorel::codecs;

namespace {

// Concentric rings with sharp transitions, a function of the distance from the centre.
float rings(float r) { return 0.5f + 0.35f * std::tanh(2.0f * std::sin(r / 5.0f)); }

// Interleaved RGB of w x h: each channel a function of the distance from the picture's centre.
std::vector<float> radial(std::size_t w, std::size_t h, const std::function<float(float)>& red,
                          const std::function<float(float)>& green, const std::function<float(float)>& blue) {
    std::vector<float> rgb;
    const float cx = static_cast<float>(w - 1) / 2, cy = static_cast<float>(h - 1) / 2;
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x) {
            const float r = std::hypot(static_cast<float>(x) - cx, static_cast<float>(y) - cy);
            rgb.insert(rgb.end(), {red(r), green(r), blue(r)});
        }
    return rgb;
}

}  // namespace

TEST(AutoCa, RedMagnifiedByFourTenthsOfAPercentReadsAsOneHundred) {
    // The red channel is the green one magnified by 0.4 % about the centre; blue matches green.
    const auto rgb = radial(600, 400, [](float r) { return rings(r / 1.004f); }, rings, rings);
    const ai::CaEstimate e = autoca::measure(rgb, 600, 400);
    EXPECT_NEAR(e.red, 100, 4);
    EXPECT_EQ(e.blue, 0);
    EXPECT_GT(e.confidence, 0.9f);
    EXPECT_LE(e.confidence, 1.0f);

    // Shrunk red and magnified blue give the opposite signs; through the photo's 8-bit form too.
    const auto swapped = radial(600, 400, [](float r) { return rings(r * 1.004f); }, rings,
                                [](float r) { return rings(r / 1.004f); });
    std::vector<std::uint8_t> rgba;
    for (std::size_t i = 0; i < 600 * 400; ++i) {
        for (std::size_t c = 0; c < 3; ++c)
            rgba.push_back(static_cast<std::uint8_t>(std::lround(swapped[i * 3 + c] * 255)));
        rgba.push_back(255);
    }
    auto picture = codecs::Picture::from_srgb8(600, 400, rgba);
    ASSERT_TRUE(picture);
    const ai::CaEstimate f = autoca::estimate_fringe(*picture);
    EXPECT_NEAR(f.red, -100, 4);
    EXPECT_NEAR(f.blue, 100, 4);
}

TEST(AutoCa, NothingMeasurableGivesAllZeros) {
    const auto soft = [](float r) { return 0.2f + r / 1000.0f; };  // no edge steep enough
    EXPECT_EQ(autoca::measure(radial(600, 400, soft, soft, soft), 600, 400), ai::CaEstimate{});
    const auto small = radial(7, 100, rings, rings, rings);
    EXPECT_EQ(autoca::measure(small, 7, 100), ai::CaEstimate{});
    EXPECT_EQ(autoca::measure(radial(100, 7, rings, rings, rings), 100, 7), ai::CaEstimate{});
    // A buffer shorter than w x h x 3.
    const auto full = radial(600, 400, rings, rings, rings);
    EXPECT_EQ(autoca::measure(std::span(full).first(full.size() - 1), 600, 400), ai::CaEstimate{});
    // Channels that agree: amounts 0 but a confident score.
    const ai::CaEstimate same = autoca::measure(full, 600, 400);
    EXPECT_EQ(same.red, 0);
    EXPECT_EQ(same.blue, 0);
    EXPECT_NEAR(same.confidence, 1.0f, 1e-4);
}

TEST(AutoCa, BilinearSamplingInterpolatesAndClamps) {
    // 2 x 2 picture; channel 1 holds 0, 1 / 2, 3.
    const ai::RgbFloatImage image{{9, 0, 9, 9, 1, 9, 9, 2, 9, 9, 3, 9}, 2, 2};
    struct Case {
        float x, y, expected;
    };
    const Case cases[] = {
        {0, 0, 0},         {0.5f, 0, 0.5f},   {0, 0.5f, 1},       {0.5f, 0.5f, 1.5f},
        {-5, -5, 0},       {5, 0, 0.999f},    {5, 5, 2.997f},     {0.25f, 0.75f, 1.75f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(autoca::sample_bilinear(image, c.x, c.y, 1), c.expected, 1e-5) << c.x << ", " << c.y;
    EXPECT_EQ(autoca::sample_bilinear(image, 0.5f, 0.5f, 0), 9);
}

TEST(AutoCa, ScaledEdgeDiffsMoveSamplesRadially) {
    // Channel 0 equals x squared.
    ai::RgbFloatImage ramp{{}, 21, 11};
    for (std::size_t y = 0; y < 11; ++y)
        for (std::size_t x = 0; x < 21; ++x) ramp.pixels.insert(ramp.pixels.end(), {float(x) * float(x), 0, 0});
    const std::vector<autoca::EdgeSample> samples = {{15, 5, 1, 0}, {10, 5, 1, 0}, {0, 5, -1, 0}, {20, 5, 1, 0}};
    // Scale 0: the plain differences, x^2 across x +- 1 = 4x; the border ones read clamped values.
    const auto plain = autoca::scaled_edge_diffs(samples, 10, 5, 0, ramp, 0);
    ASSERT_EQ(plain.size(), 4u);
    EXPECT_NEAR(plain[0], 60, 1e-3);
    EXPECT_NEAR(plain[1], 40, 1e-3);
    EXPECT_NEAR(plain[2], 0 - 1, 1e-3) << "x = -1 reads the clamped x = 0";
    EXPECT_NEAR(plain[3], (0.001 * 361 + 0.999 * 400) - 361, 1e-3) << "x = 21 reads the clamped x = 19.999";
    // Scale 0.1 moves x = 15 to 15.5 (16.5^2 - 14.5^2 = 62); the centre sample stays.
    const auto scaled = autoca::scaled_edge_diffs(samples, 10, 5, 0.1f, ramp, 0);
    EXPECT_NEAR(scaled[0], 62, 1e-3);
    EXPECT_EQ(scaled[1], plain[1]);
    EXPECT_TRUE(autoca::scaled_edge_diffs({}, 10, 5, 0.1f, ramp, 0).empty());
}
