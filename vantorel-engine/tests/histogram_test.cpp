#include <array>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "vantorel/engine/histogram.hpp"

namespace vantorel::engine {
namespace {

using Rgb = std::array<std::uint8_t, 3>;

// `count` pixels of one colour appended, with an alpha that must not matter.
void add(std::vector<std::uint8_t>& bytes, Rgb c, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) bytes.insert(bytes.end(), {c[0], c[1], c[2], static_cast<std::uint8_t>(i * 7)});
}

std::vector<std::uint8_t> picture(std::vector<std::pair<Rgb, std::size_t>> runs) {
    std::vector<std::uint8_t> bytes;
    for (const auto& [c, n] : runs) add(bytes, c, n);
    return bytes;
}

constexpr std::size_t R = 0, G = 1, B = 2, L = 3;

TEST(Histogram, ClipFlagsFollowTheThreshold) {
    struct Case {
        std::string what;
        std::vector<std::uint8_t> bytes;
        bool shadows;
        bool highlights;
    };
    const std::vector<Case> cases{
        {"all black", picture({{{0, 0, 0}, 64}}), true, false},
        {"1000 pixels, 2 black", picture({{{0, 0, 0}, 2}, {{90, 90, 90}, 998}}), false, false},
        {"1000 pixels, 3 black", picture({{{0, 0, 0}, 3}, {{90, 90, 90}, 997}}), true, false},
        {"1000 pixels, 2 clipped", picture({{{255, 0, 0}, 2}, {{90, 90, 90}, 998}}), false, false},
        {"1000 pixels, 3 clipped", picture({{{10, 255, 10}, 1}, {{0, 0, 255}, 2}, {{90, 90, 90}, 997}}), false, true},
        {"499 pixels, 1 black", picture({{{0, 0, 0}, 1}, {{90, 90, 90}, 498}}), true, false},
        {"500 pixels, 1 black", picture({{{0, 0, 0}, 1}, {{90, 90, 90}, 499}}), false, false},
        {"one red pixel", picture({{{255, 0, 0}, 1}}), false, true},
        {"near black is not black", picture({{{0, 0, 1}, 10}}), false, false},
        {"254 is not clipped", picture({{{254, 254, 254}, 10}}), false, false},
        {"empty", {}, false, false},
    };
    for (const Case& c : cases) {
        const Histogram h = Histogram::from_rgba8(c.bytes);
        EXPECT_EQ(h.shadows_clipped, c.shadows) << c.what;
        EXPECT_EQ(h.highlights_clipped, c.highlights) << c.what;
    }
}

TEST(Histogram, BinsAreCountsOverTheInnerPeak) {
    struct Case {
        std::string what;
        std::vector<std::uint8_t> bytes;
        // (channel, bin, expected value); every other bin is expected 0.
        std::vector<std::tuple<std::size_t, std::size_t, float>> bins;
    };
    const float k = 1.0f / 1.08f;
    const std::vector<Case> cases{
        // The peak falls back to 1: bin 0 of every array is cut at 1.
        {"all black", picture({{{0, 0, 0}, 50}}), {{R, 0, 1.0f}, {G, 0, 1.0f}, {B, 0, 1.0f}, {L, 0, 1.0f}}},
        // (255, 0, 0): luma (77 x 255) >> 8 = 76; one pixel over the fallback peak of 1.
        {"one red pixel", picture({{{255, 0, 0}, 1}}), {{R, 255, k}, {G, 0, k}, {B, 0, k}, {L, 76, k}}},
        // Grey 100 in all four arrays (luma (256 x 100) >> 8 = 100): the peak is 4, white piles up.
        {"grey and white", picture({{{100, 100, 100}, 4}, {{255, 255, 255}, 40}}),
         {{R, 100, k}, {G, 100, k}, {B, 100, k}, {L, 100, k},
          {R, 255, 1.0f}, {G, 255, 1.0f}, {B, 255, 1.0f}, {L, 255, 1.0f}}},
        // The peak is taken over all four arrays: green 50 holds 6 pixels, so red 200 gets 2 / 6.
        // Luma of (200, 50, 10) is (15400 + 7500 + 290) >> 8 = 90; of (10, 50, 10): 8560 >> 8 = 33.
        {"peak across arrays", picture({{{200, 50, 10}, 2}, {{10, 50, 10}, 4}}),
         {{R, 200, 2.0f / 6.0f * k}, {R, 10, 4.0f / 6.0f * k}, {G, 50, k}, {B, 10, k},
          {L, 90, 2.0f / 6.0f * k}, {L, 33, 4.0f / 6.0f * k}}},
        // Bins 1 and 254 stay out of the peak and are cut at 1; bins 2 and 253 set it (grey: luma = value).
        {"edge bins", picture({{{1, 1, 1}, 20}, {{254, 254, 254}, 20}, {{2, 2, 2}, 5}, {{253, 253, 253}, 4}}),
         {{R, 1, 1.0f}, {G, 1, 1.0f}, {B, 1, 1.0f}, {L, 1, 1.0f},
          {R, 254, 1.0f}, {G, 254, 1.0f}, {B, 254, 1.0f}, {L, 254, 1.0f},
          {R, 2, k}, {G, 2, k}, {B, 2, k}, {L, 2, k},
          {R, 253, 0.8f * k}, {G, 253, 0.8f * k}, {B, 253, 0.8f * k}, {L, 253, 0.8f * k}}},
    };
    for (const Case& c : cases) {
        const Histogram h = Histogram::from_rgba8(c.bytes);
        std::array<std::array<float, 256>, 4> expected{};
        for (const auto& [channel, bin, value] : c.bins) expected[channel][bin] = value;
        for (std::size_t ch = 0; ch < 4; ++ch)
            for (std::size_t bin = 0; bin < 256; ++bin)
                EXPECT_NEAR(h.channels[ch][bin], expected[ch][bin], 1e-6f) << c.what << " channel " << ch << " bin " << bin;
    }
}

TEST(Histogram, TrailingBytesOfAnIncompletePixelAreIgnored) {
    struct Case {
        std::vector<std::uint8_t> bytes;
        bool empty;
    };
    const std::vector<Case> cases{
        {{}, true},
        {{200, 0, 0}, true},
        {{200, 0, 0, 255, 9, 9, 9}, false},
        {{200, 0, 0, 0}, false},
    };
    for (const Case& c : cases) {
        const Histogram h = Histogram::from_rgba8(c.bytes);
        float total = 0;
        for (const auto& channel : h.channels)
            for (const float v : channel) total += v;
        if (c.empty) {
            EXPECT_EQ(total, 0.0f) << c.bytes.size() << " bytes";
            EXPECT_FALSE(h.shadows_clipped);
            EXPECT_FALSE(h.highlights_clipped);
        } else {
            // One pixel (200, 0, 0): red 200, green 0, blue 0, luma (77 x 200) >> 8 = 60, each
            // 1 / 1.08 (the peak falls back to 1).
            const float k = 1.0f / 1.08f;
            EXPECT_NEAR(total, 4.0f * k, 1e-6f) << c.bytes.size() << " bytes";
            EXPECT_NEAR(h.channels[R][200], k, 1e-6f);
            EXPECT_NEAR(h.channels[G][0], k, 1e-6f);
            EXPECT_NEAR(h.channels[B][0], k, 1e-6f);
            EXPECT_NEAR(h.channels[L][60], k, 1e-6f);
            EXPECT_FALSE(h.highlights_clipped);
            EXPECT_FALSE(h.shadows_clipped);
        }
    }
}

}  // namespace
}  // namespace vantorel::engine
