/*
 * Runs the match shader and the Lab statistics pass on small textures and compares the results
 * with values worked out on the CPU. Test colours start as Oklab, go to the GPU as RGB texels and
 * come back as Oklab, so an expectation can be written as a shift of lightness or of the a-b
 * plane. Statistics travel as a texture two texels wide, which the helper here writes and the grid
 * test reads back from the engine. The last test goes through the whole tool and its asset cache
 * instead of the bare pass.
 */
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shaders.hpp"
#include "tool_helpers.hpp"
#include "vantorel/engine/asset_cache.hpp"
#include "vantorel/engine/engine.hpp"

namespace vantorel::engine {
namespace {

using test::V3;

struct Stats {
    V3 mean;
    V3 sd;
};

// Texel 0 carries the mean and texel 1 the standard deviation, both with alpha 1. The grid test
// below expects the same layout from lab_stats.
RenderTarget stats_texture(Engine& engine, const Stats& s) {
    const std::vector<float> px{s.mean[0], s.mean[1], s.mean[2], 1, s.sd[0], s.sd[1], s.sd[2], 1};
    return test::float_texture(engine, 2, 1, px);
}

// The match pass over the given Oklab colours with the photo's and the reference's statistics.
std::vector<V3> matched(Engine& engine, const std::vector<V3>& labs, const Stats& photo, const Stats& reference,
                        float amount, float keep) {
    std::vector<float> px;
    for (const V3& lab : labs) {
        const V3 c = test::from_lab(lab);
        px.insert(px.end(), {c[0], c[1], c[2], 1});
    }
    const auto w = static_cast<std::uint32_t>(labs.size());
    const RenderTarget input = test::float_texture(engine, w, 1, px);
    const RenderTarget s = stats_texture(engine, photo);
    const RenderTarget r = stats_texture(engine, reference);
    PassUniforms u;
    // Width, height and their reciprocals. The colour list must not be empty, or 1 / w would be
    // infinite.
    u.size = {static_cast<float>(w), 1, 1.0f / w, 1};
    u.p0 = {amount, keep, 0, 0};
    gpu::CommandEncoder encoder = engine.device().create_command_encoder("test");
    RenderTarget out = engine.run_pass_sized(encoder, "c_match", embedded::engine_shaders::find("creative/match.glsl"),
                                             input, &s, &r, nullptr, u);
    // Until this point the pass is only recorded; it has to be submitted before the picture is
    // read back.
    engine.queue().submit(encoder.finish());
    const auto read = engine.read_picture(out);
    std::vector<V3> labs_out;
    // A failed read gives an empty list, which the size assertion on the first call turns into a
    // stop.
    if (!read) return labs_out;
    for (std::uint32_t i = 0; i < w; ++i) labs_out.push_back(test::to_lab({(*read)[i * 4], (*read)[i * 4 + 1], (*read)[i * 4 + 2]}));
    return labs_out;
}

// Polar to Cartesian with the hue in radians: lch(0.6, 0.3, -0.5) has a = 0.263 and b = -0.144.
V3 lch(float l, float c, float hue) { return {l, c * std::cos(hue), c * std::sin(hue)}; }

TEST(MatchTool, StatisticsMoveLightnessChromaAndCast) {
    Engine engine = test::make_tool_engine();
    const Stats photo{{0.6f, 0.01f, -0.02f}, {0.15f, 0.05f, 0.04f}};
    const std::vector<V3> labs{lch(0.05f, 0.01f, 1.0f), lch(0.3f, 0.05f, 2.0f), lch(0.6f, 0.3f, -0.5f),
                               lch(0.8f, 0.15f, -2.8f), lch(0.45f, 0.0f, 0.0f)};
    // The same statistics: only the lightness below 0.08 moves (toward 0).
    const std::vector<V3> same = matched(engine, labs, photo, photo, 1.0f, 0.5f);
    ASSERT_EQ(same.size(), labs.size());
    // The smoothstep at 0.05 / 0.08 = 0.625 is 0.684, so lightness 0.05 drops to about 0.034.
    EXPECT_NEAR(same[0][0], 0.05f * test::smoothstep(0, 0.08f, 0.05f), 2e-3f);
    for (std::size_t i = 1; i < labs.size(); ++i)
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(same[i][k], labs[i][k], 2e-3f) << i << " " << k;

    // Twice the lightness spread: contrast grows by the limit 1.4.
    Stats wide = photo;
    // The ratio 0.3 / 0.15 is 2, above the limit. With 1.4 around the mean 0.6, lightness 0.3 goes
    // to 0.18 and 0.8 to 0.88. Colour 0 is left out because the dark falloff also acts on it.
    wide.sd[0] = 0.3f;
    const std::vector<V3> contrast = matched(engine, labs, photo, wide, 1.0f, 0.0f);
    for (std::size_t i = 1; i < labs.size(); ++i)
        EXPECT_NEAR(contrast[i][0], (labs[i][0] - 0.6f) * 1.4f + 0.6f, 3e-3f) << i;

    // A cast of 0.2 across the a-b plane is soft-limited to 0.0895; this vivid colour (hue -0.5,
    // away from the memory colours, chroma 0.3) takes 0.4 of it, at right angles to its chroma.
    Stats cast = photo;
    const std::array<float, 2> across{-std::sin(-0.5f), std::cos(-0.5f)};
    cast.mean[1] += 0.2f * across[0];
    cast.mean[2] += 0.2f * across[1];
    const std::vector<V3> tinted = matched(engine, labs, photo, cast, 1.0f, 0.0f);
    // Projects the shift onto the unit vector across the hue, so a change along the colour's own
    // chroma would not count. The expected value is about 0.036.
    const float moved = (tinted[2][1] - labs[2][1]) * across[0] + (tinted[2][2] - labs[2][2]) * across[1];
    EXPECT_NEAR(moved, 0.0895f * 0.4f, 2e-3f);
    EXPECT_NEAR(tinted[2][0], 0.6f, 2e-3f);

    // Amount 0 leaves every colour.
    const std::vector<V3> none = matched(engine, labs, photo, cast, 0.0f, 0.0f);
    // Starts at 0, unlike the loops above: amount 0 must switch off the dark falloff as well.
    for (std::size_t i = 0; i < labs.size(); ++i)
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(none[i][k], labs[i][k], 2e-3f) << i;
}

TEST(MatchTool, LabStatisticsOfAGrid) {
    Engine engine = test::make_tool_engine();
    // 32 x 32: every grid cell centre is a texel centre.
    std::vector<float> linear;
    std::vector<std::uint8_t> encoded;
    for (std::uint32_t y = 0; y < 32; ++y)
        for (std::uint32_t x = 0; x < 32; ++x) {
            linear.insert(linear.end(), {0.02f * x, 0.5f - 0.01f * y, (x + y) % 3 * 0.2f, 1});
            // The largest values are 8 * 31 = 248 and 255, the smallest green is 131, so nothing
            // wraps in a byte.
            encoded.insert(encoded.end(), {static_cast<std::uint8_t>(8 * x), static_cast<std::uint8_t>(255 - 4 * y), 100, 255});
        }
    // CPU counterpart of the statistics pass: the deviation is the root of the mean square minus
    // the squared mean. Each term is divided by 1024 while summing, so the list must hold exactly
    // 32 * 32 colours. Rounding can push the difference slightly below zero, hence the clamp
    // before the root.
    const auto reference = [](const std::vector<V3>& colours) {
        Stats s{};
        V3 squares{};
        for (const V3& c : colours) {
            const V3 lab = test::to_lab(test::max0(c));
            for (int k = 0; k < 3; ++k) s.mean[k] += lab[k] / 1024, squares[k] += lab[k] * lab[k] / 1024;
        }
        for (int k = 0; k < 3; ++k) s.sd[k] = std::sqrt(std::max(squares[k] - s.mean[k] * s.mean[k], 0.0f));
        return s;
    };
    std::vector<V3> lin, enc;
    for (std::size_t i = 0; i < 1024; ++i) {
        lin.push_back({linear[i * 4], linear[i * 4 + 1], linear[i * 4 + 2]});
        const V3 d{test::dec1(encoded[i * 4] / 255.0f), test::dec1(encoded[i * 4 + 1] / 255.0f), test::dec1(encoded[i * 4 + 2] / 255.0f)};
        // Each row sums to 1, so a grey keeps its level through this matrix.
        enc.push_back({0.6274039f * d[0] + 0.329283f * d[1] + 0.0433131f * d[2],
                       0.0690973f * d[0] + 0.9195404f * d[1] + 0.0113623f * d[2],
                       0.0163914f * d[0] + 0.0880133f * d[1] + 0.8955953f * d[2]});
    }
    const RenderTarget a = test::float_texture(engine, 32, 32, linear);
    const RenderTarget b = engine.upload_rgba8(32, 32, encoded);
    // The float texture is read as it is and the byte texture with is_encoded set; both must meet
    // the same tolerances.
    for (const auto& [texture, is_encoded, want] :
         {std::tuple{&a, false, reference(lin)}, std::tuple{&b, true, reference(enc)}}) {
        gpu::CommandEncoder encoder = engine.device().create_command_encoder("test");
        RenderTarget stats = engine.lab_stats(encoder, *texture, is_encoded);
        engine.queue().submit(encoder.finish());
        EXPECT_EQ(stats.width, 2u);
        EXPECT_EQ(stats.height, 1u);
        const auto got = engine.read_picture(stats);
        ASSERT_TRUE(got);
        for (int k = 0; k < 3; ++k) {
            test::expect_near((*got)[k], want.mean[k], 1e-3f, 2e-3f, "mean");
            test::expect_near((*got)[4 + k], want.sd[k], 1e-3f, 2e-3f, "sd");
        }
        EXPECT_EQ((*got)[3], 1.0f);
    }
}

TEST(MatchTool, MissingReferenceLeavesThePicture) {
    Engine engine = test::make_tool_engine();
    test::Picture p{16, 8, {}};
    // Red goes through test::half, while 0.25, 0.5 and 1 are exact in binary, so the result can be
    // compared for equality below.
    for (std::uint32_t i = 0; i < 16 * 8; ++i) p.rgba.insert(p.rgba.end(), {test::half(0.01f * i), 0.25f, 0.5f, 1});
    GpuAssetCache assets;
    const test::Picture out = test::apply(engine, p, test::tool_edit("match", json::Object::from_members({{"amount", 80}, {"asset", "nothing"}})), assets);
    EXPECT_EQ(out.rgba, p.rgba);
    // With the reference the picture moves toward it.
    assets.overlays.emplace("warm", engine.upload_rgba8(1, 1, std::vector<std::uint8_t>{230, 120, 40, 255}));
    const test::Picture warm = test::apply(engine, p, test::tool_edit("match", json::Object::from_members({{"amount", 80}, {"asset", "warm"}})), assets);
    // Pixel (3, 3) is number 51, with red near 0.51 and blue 0.5. An orange reference must widen
    // that small gap.
    EXPECT_GT(warm.at(3, 3)[0] - warm.at(3, 3)[2], p.at(3, 3)[0] - p.at(3, 3)[2]);
}

}  // namespace
}  // namespace vantorel::engine
