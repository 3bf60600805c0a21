#pragma once

// References of the prelude's colour functions in float, and one edit run on a float picture,
// for the develop tools' tests.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <span>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "gpu_helpers.hpp"
#include "half.hpp"
#include "vantorel/engine/asset_cache.hpp"
#include "vantorel/engine/engine.hpp"

namespace vantorel::engine::test {

using V3 = std::array<float, 3>;

inline Engine make_tool_engine() {
    auto engine = Engine::new_headless();
    if (!engine) ADD_FAILURE() << engine.error().message();
    return std::move(*engine);
}

// A value stored in a half-float target.
inline float half(float x) { return float_from_half(half_from_float(x)); }

inline float smoothstep(float e0, float e1, float x) {
    const float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}
inline float sat(float x) { return std::clamp(x, 0.0f, 1.0f); }
inline float luma(V3 c) { return 0.2627f * c[0] + 0.6780f * c[1] + 0.0593f * c[2]; }
inline V3 max0(V3 c) { return {std::max(c[0], 0.0f), std::max(c[1], 0.0f), std::max(c[2], 0.0f)}; }
inline float enc1(float x) {
    const float a = std::fabs(x);
    const float v = a <= 0.0031308f ? 12.92f * a : 1.055f * std::pow(a, 1.0f / 2.4f) - 0.055f;
    return x >= 0 ? v : -v;
}
inline float dec1(float x) {
    const float a = std::fabs(x);
    const float v = a <= 0.04045f ? a / 12.92f : std::pow((a + 0.055f) / 1.055f, 2.4f);
    return x >= 0 ? v : -v;
}
// The encoded luma the detail tools work on.
inline float el(V3 c) { return enc1(luma(max0(c))); }
inline float cbrt1(float x) { return x >= 0 ? std::cbrt(x) : -std::cbrt(-x); }
inline V3 to_lab(V3 c) {
    const float l = cbrt1(0.6167558f * c[0] + 0.3601984f * c[1] + 0.0230458f * c[2]);
    const float m = cbrt1(0.2651330f * c[0] + 0.6358394f * c[1] + 0.0990276f * c[2]);
    const float s = cbrt1(0.1001026f * c[0] + 0.2039065f * c[1] + 0.6959908f * c[2]);
    return {0.2104542553f * l + 0.7936177850f * m - 0.0040720468f * s,
            1.9779984951f * l - 2.4285922050f * m + 0.4505937099f * s,
            0.0259040371f * l + 0.7827717662f * m - 0.8086757660f * s};
}
inline V3 from_lab(V3 lab) {
    float l = lab[0] + 0.3963377774f * lab[1] + 0.2158037573f * lab[2];
    float m = lab[0] - 0.1055613458f * lab[1] - 0.0638541728f * lab[2];
    float s = lab[0] - 0.0894841775f * lab[1] - 1.2914855480f * lab[2];
    l = l * l * l;
    m = m * m * m;
    s = s * s * s;
    return {2.1399067f * l - 1.2463895f * m + 0.1064828f * s, -0.8847359f * l + 2.1632310f * m - 0.2784951f * s,
            -0.0485738f * l - 0.4545031f * m + 1.5030769f * s};
}
inline V3 scale_luma(V3 c, float y) {
    const float l = luma(c);
    if (l > 1e-5f) return {c[0] * (y / l), c[1] * (y / l), c[2] * (y / l)};
    return {c[0] + (y - l), c[1] + (y - l), c[2] + (y - l)};
}

inline constexpr float kDegree = 3.14159265f / 180.0f;

// The Oklab colour of lightness l, chroma c and hue angle `degrees` in the a-b plane.
inline V3 from_lch(float l, float c, float degrees) {
    return from_lab({l, c * std::cos(degrees * kDegree), c * std::sin(degrees * kDegree)});
}

// The prelude's wheel_dir: hue 0 lies at 29 degrees of the a-b plane.
inline std::array<float, 2> wheel_dir(float hue) {
    return {std::cos((hue + 29.0f) * kDegree), std::sin((hue + 29.0f) * kDegree)};
}

// The prelude's integer-cell hash and value noise.
inline float hash2(float x, float y) {
    const auto ix = static_cast<std::uint32_t>(static_cast<std::int32_t>(std::floor(x)));
    const auto iy = static_cast<std::uint32_t>(static_cast<std::int32_t>(std::floor(y)));
    const std::uint32_t qx = ix * 1597334673u;
    const std::uint32_t qy = iy * 3812015801u;
    std::uint32_t n = (qx ^ qy) * 1597334673u;
    n ^= n >> 15;
    n *= 2246822519u;
    n ^= n >> 13;
    return static_cast<float>(n) * (1.0f / 4294967295.0f);
}
inline float noise2(float x, float y) {
    const float ix = std::floor(x), iy = std::floor(y);
    float fx = x - ix, fy = y - iy;
    fx = fx * fx * (3 - 2 * fx);
    fy = fy * fy * (3 - 2 * fy);
    const float a = hash2(ix, iy), b = hash2(ix + 1, iy), c = hash2(ix, iy + 1), d = hash2(ix + 1, iy + 1);
    const float top = a + (b - a) * fx, bottom = c + (d - c) * fx;
    return top + (bottom - top) * fy;
}
// The prelude's five-octave fractal noise.
inline float fbm2(float x, float y) {
    float s = 0, amplitude = 0.5f;
    for (int k = 0; k < 5; ++k) {
        s += amplitude * noise2(x, y);
        const float nx = 1.6f * x - 1.2f * y, ny = 1.2f * x + 1.6f * y;
        x = nx;
        y = ny;
        amplitude *= 0.5f;
    }
    return s;
}

// A picture of four floats per pixel.
struct Picture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<float> rgba;

    V3 rgb(std::uint32_t x, std::uint32_t y) const {
        const float* p = &rgba[(std::size_t{y} * width + x) * 4];
        return {p[0], p[1], p[2]};
    }
    const float* at(std::uint32_t x, std::uint32_t y) const { return &rgba[(std::size_t{y} * width + x) * 4]; }
};

// A warm-cast ramp with skin, saturated, grey, dark and above-white patches.
inline Picture scene() {
    Picture p{64, 48, {}};
    for (std::uint32_t y = 0; y < p.height; ++y)
        for (std::uint32_t x = 0; x < p.width; ++x) {
            const float fx = x / 63.0f;
            const float fy = y / 47.0f;
            V3 c{0.08f + 0.6f * fx, 0.06f + 0.45f * fy, 0.04f + 0.3f * (1 - fx) * fy};
            if (x < 8 && y < 8) c = {0.62f, 0.42f, 0.32f};                 // skin
            if (x >= 56 && y < 8) c = {0.9f, 0.02f, 0.03f};                // saturated red
            if (x < 8 && y >= 40) c = {0.3f, 0.3f, 0.3f};                  // grey
            if (x >= 56 && y >= 40) c = {2.2f, 1.6f, 0.9f};                // above white
            if (x == 30 && y == 20) c = {-0.04f, 0.2f, 0.5f};
            p.rgba.insert(p.rgba.end(), {c[0], c[1], c[2], 1.0f});
        }
    return p;
}

// A picture of one colour.
inline Picture flat(std::uint32_t width, std::uint32_t height, V3 c) {
    Picture p{width, height, {}};
    for (std::uint32_t i = 0; i < width * height; ++i) p.rgba.insert(p.rgba.end(), {c[0], c[1], c[2], 1.0f});
    return p;
}

inline Edit tool_edit(std::string_view tool, json::Object params) {
    Edit e;
    e.tool = std::string(tool);
    e.params = std::move(params);
    return e;
}

// A mask of one linear gradient across the picture, left to right.
inline void add_linear_mask(Edit& e) {
    e.mask.emplace();
    MaskNode node;
    node.shape.shape = MaskShape::Linear{{0, 0}, {1, 0}};
    e.mask->nodes.push_back(std::move(node));
}

// The edit applied to the picture (an exact float texture) and read back.
inline Picture apply(Engine& engine, const Picture& picture, const Edit& edit, const GpuAssetCache& assets = {},
                     const RenderFrame& frame = {}) {
    RenderTarget input = float_texture(engine, picture.width, picture.height, picture.rgba);
    const gpu::Texture given = input.texture;
    gpu::CommandEncoder encoder = engine.device().create_command_encoder("test");
    RenderTarget out = engine.apply_edit(encoder, std::move(input), edit, assets, frame);
    engine.queue().submit(encoder.finish());
    // An edit that leaves the picture as it was hands its input back, which holds these floats.
    if (out.texture == given) return picture;
    auto read = engine.read_picture(out);
    EXPECT_TRUE(read.has_value());
    engine.recycle(std::move(out));
    return {picture.width, picture.height, read ? std::move(*read) : std::vector<float>{}};
}

// Each channel within abs + rel * |want| of the reference.
inline void expect_near(float got, float want, float abs, float rel, std::string_view what) {
    EXPECT_NEAR(got, want, abs + rel * std::fabs(want)) << what;
}

// Every third pixel of every third row of the edit's output against the reference of its input.
inline void expect_pixels(const Picture& p, const Picture& out, const std::function<V3(V3)>& want,
                          const std::string& name, float abs = 2e-3f, float rel = 5e-3f) {
    for (std::uint32_t y = 0; y < p.height; y += 3)
        for (std::uint32_t x = 0; x < p.width; x += 3) {
            const V3 w = want(p.rgb(x, y));
            for (int ch = 0; ch < 3; ++ch)
                expect_near(out.at(x, y)[ch], w[ch], abs, rel, name + " at " + std::to_string(x) + "," + std::to_string(y));
        }
}

// The largest difference of two pictures' colour channels once sRGB-encoded, in 8-bit steps.
inline float display_steps_apart(const Picture& a, const Picture& b) {
    float worst = a.rgba.size() == b.rgba.size() ? 0.0f : 1e9f;
    for (std::size_t i = 0; i < std::min(a.rgba.size(), b.rgba.size()); ++i)
        if (i % 4 != 3) worst = std::max(worst, 255.0f * std::fabs(enc1(a.rgba[i]) - enc1(b.rgba[i])));
    return worst;
}

// Noise over a hard-edged disc and a ramp, so the guided filters' means and variances vary.
inline Picture textured(std::uint32_t w, std::uint32_t h) {
    Picture p{w, h, {}};
    std::uint32_t state = 12345;
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            state = state * 1664525u + 1013904223u;
            const float noise = static_cast<float>(state >> 8) / 16777216.0f;
            const float dx = x - 0.5f * w, dy = y - 0.5f * h;
            const float base = dx * dx + dy * dy < 0.09f * h * h ? 0.8f : 0.1f + 0.5f * x / w;
            const float v = base + 0.15f * (noise - 0.5f);
            p.rgba.insert(p.rgba.end(), {v, 0.9f * v, 1.1f * v, 1});
        }
    return p;
}

}  // namespace vantorel::engine::test
