/*
 * Paints a synthetic landscape with a known sky mask and known blemishes. sky_photograph first
 * fills the whole image with sky, ground and grain, then multiplies spots and a wire into it, so
 * the background must be complete before darken runs. The mask keeps 1 under the blemishes.
 * sky_rgba8 turns the float result into opaque 8-bit pixels.
 */
#include "vantorel/testing/sky_photo.hpp"

#include <algorithm>
#include <cmath>
#include <tuple>

namespace vantorel::testing {

namespace {

constexpr std::size_t kW = SkyPhotograph::kWidth, kH = SkyPhotograph::kHeight;

// Darkens a disc (or an ellipse) by the factors per channel, softly at its rim.
void darken(SkyPhotograph& s, float cx, float cy, float rx, float ry, float fr, float fg, float fb) {
    for (std::size_t y = 0; y < kH; ++y)
        for (std::size_t x = 0; x < kW; ++x) {
            // Distance in radii, so 1 is the rim in any direction, for an ellipse too.
            const float d = std::hypot((x - cx) / rx, (y - cy) / ry);
            if (d >= 1.3f) continue;
            // Full strength up to 0.7 radii, half at the rim, none from 1.3: with a factor of 0.8
            // the rim is multiplied by 0.9.
            const float t = std::clamp((1.3f - d) / 0.6f, 0.0f, 1.0f);
            float* p = &s.rgb[(y * kW + x) * 3];
            p[0] *= 1 - t * (1 - fr), p[1] *= 1 - t * (1 - fg), p[2] *= 1 - t * (1 - fb);
        }
}

}  // namespace

SkyPhotograph sky_photograph() {
    SkyPhotograph s{std::vector<float>(kW * kH * 3), std::vector<float>(kW * kH, 0)};
    for (std::size_t y = 0; y < kH; ++y)
        for (std::size_t x = 0; x < kW; ++x) {
            const bool up = y < kH * 7 / 10;
            const float g = static_cast<float>(y) / kH * 0.1f;
            float* p = &s.rgb[(y * kW + x) * 3];
            if (up) p[0] = 0.55f + g, p[1] = 0.68f + g, p[2] = 0.88f;
            else p[0] = 0.35f, p[1] = 0.42f, p[2] = 0.25f;
            s.sky[y * kW + x] = up ? 1.0f : 0.0f;
            // Neutral grain of +-0.01, the same in every channel.
            const std::uint32_t hsh = static_cast<std::uint32_t>(y * kW + x) * 2654435761u;
            // The upper 24 bits fit a float exactly and give 0 to just under 1. The hash depends
            // only on the pixel's index, so each call paints the same grain.
            const float n = (static_cast<float>(hsh >> 8) / 16777216.0f - 0.5f) * 0.02f;
            for (int c = 0; c < 3; ++c) p[c] += n;
        }
    for (const auto& [x, y, r] : {std::tuple{300.f, 200.f, 3.f}, {900.f, 300.f, 5.f}, {1500.f, 250.f, 8.f},
                                  {1200.f, 700.f, 4.f}})
        darken(s, x, y, r, r, 0.8f, 0.8f, 0.8f);
    // Reaches past the left edge, so only part of the disc is painted.
    darken(s, 2.5f, 500, 4, 4, 0.8f, 0.8f, 0.8f);  // at the border
    darken(s, 600, 600, 5, 5, 0.5f, 1.0f, 1.0f);    // red channel only
    darken(s, 1700, 600, 40, 2, 0.8f, 0.8f, 0.8f);  // elongated
    darken(s, 500, 450, 30, 30, 0.8f, 0.8f, 0.8f);  // too large
    for (std::size_t x = 0; x < kW; ++x) {          // the wire, sagging a little
        // Row 120 at the left edge, about 160 at x = 1000.
        const float yc = 120 + 40 * std::sin(x / 2000.0f * 3.14159f);
        for (int dy = -1; dy <= 1; ++dy) {
            const auto y = static_cast<std::size_t>(yc + dy);
            float* p = &s.rgb[(y * kW + x) * 3];
            for (int c = 0; c < 3; ++c) p[c] *= dy == 0 ? 0.45f : 0.75f;
        }
    }
    return s;
}

std::vector<std::uint8_t> sky_rgba8(const SkyPhotograph& s) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(kW * kH * 4);
    for (std::size_t i = 0; i < kW * kH; ++i) {
        for (int c = 0; c < 3; ++c)
            bytes.push_back(static_cast<std::uint8_t>(std::lround(std::clamp(s.rgb[i * 3 + c], 0.0f, 1.0f) * 255)));
        bytes.push_back(255);
    }
    return bytes;
}

}  // namespace vantorel::testing
