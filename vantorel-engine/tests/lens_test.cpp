/*
 * Checks the lens tool on small generated pictures: vignetting, distortion, colour fringe shifts
 * and defringing, plus the bicubic read from the shader prelude. Expected values come from
 * formulas repeated here on the CPU, or from properties such as a channel that must not move. Pass
 * counters, total and per label, show which variant of the pass ran. The bicubic test skips the
 * tool and runs a small fragment shader of its own through cubic_row.
 */
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tool_helpers.hpp"

namespace vantorel::engine {
namespace {

using test::Picture;
using test::V3;

Edit lens(json::Object params) { return test::tool_edit("lens", std::move(params)); }

// A smooth colour gradient.
Picture gradient(std::uint32_t w, std::uint32_t h) {
    Picture p{w, h, {}};
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x)
            p.rgba.insert(p.rgba.end(), {0.1f + 0.5f * x / w, 0.2f + 0.4f * y / h, 0.6f - 0.3f * x / w, 1});
    return p;
}

// Grey checks of 4 pixels, 64 x 48.
Picture checkers() {
    Picture p{64, 48, {}};
    for (std::uint32_t y = 0; y < 48; ++y)
        for (std::uint32_t x = 0; x < 64; ++x) {
            const float v = (x / 4 + y / 4) % 2 ? 0.8f : 0.1f;
            p.rgba.insert(p.rgba.end(), {v, v, v, 1});
        }
    return p;
}

float radius2(std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h) {
    const float dx = x + 0.5f - w / 2.0f, dy = y + 0.5f - h / 2.0f;
    return (dx * dx + dy * dy) / (w * w / 4.0f + h * h / 4.0f);
}

TEST(LensTool, VignettingAloneResamplesNothing) {
    Engine engine = test::make_tool_engine();
    const Picture p = gradient(40, 30);
    const auto before = engine.passes();
    const Picture out = test::apply(engine, p, lens(json::Object::from_members({{"vignetting", 50}})));
    EXPECT_EQ(engine.passes() - before, 1u) << "one t_lens pass";
    for (std::uint32_t y = 0; y < p.height; ++y)
        for (std::uint32_t x = 0; x < p.width; ++x) {
            const float r2 = radius2(x, y, p.width, p.height);
            // At r2 = 1 the two weights add up to 1, so the gain reaches 2^0.8, about 1.74. Each
            // output pixel is compared with the same input pixel, which a shifted read would
            // upset.
            const float gain = std::exp2(0.8f * (0.35f * r2 + 0.65f * r2 * r2));
            for (int ch = 0; ch < 3; ++ch)
                ASSERT_NEAR(out.at(x, y)[ch], p.at(x, y)[ch] * gain, 1e-3f * gain) << x << "," << y;
        }
}

TEST(LensTool, DistortionKeepsTheCornersAndMagnifiesTheCentre) {
    Engine engine = test::make_tool_engine();
    // Corners of a gradient map onto themselves.
    const Picture g = gradient(65, 49);
    // At the corners r2 is about 1, so the factor (1 + 0.16 r2) / 1.16 is about 1 and the read
    // stays put.
    const Picture bent = test::apply(engine, g, lens(json::Object::from_members({{"distortion", 100}})));
    for (const auto& [x, y] : {std::pair{0u, 0u}, {64u, 0u}, {0u, 48u}, {64u, 48u}})
        for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(bent.at(x, y)[ch], g.at(x, y)[ch], 3e-3f) << x << "," << y;

    // A marker 6 pixels right of the centre lands where d (1 + 0.16 r2(d)) / 1.16 = 6.
    Picture grid = test::flat(65, 49, {0, 0, 0});
    // A 3 x 3 block around pixel (38, 24), whose centre at 38.5 is 6 to the right of 32.5. Three
    // floats are filled per pixel, which leaves alpha alone.
    for (std::uint32_t y = 23; y <= 25; ++y)
        for (std::uint32_t x = 37; x <= 39; ++x) std::fill_n(&grid.rgba[(y * 65 + x) * 4], 3, 1.0f);
    const Picture out = test::apply(engine, grid, lens(json::Object::from_members({{"distortion", 100}})));
    float sum = 0, weight = 0;
    for (std::uint32_t y = 0; y < 49; ++y)
        for (std::uint32_t x = 0; x < 65; ++x) {
            // The green-weighted mean offset finds the marker to a fraction of a pixel, even where
            // resampling has spread it.
            sum += out.at(x, y)[1] * (x + 0.5f - 32.5f);
            weight += out.at(x, y)[1];
        }
    float d = 6;
    // Solves the equation above by repeated substitution; the r2 term is tiny here, so it settles
    // quickly, at about 6.93.
    for (int i = 0; i < 20; ++i) d = 6 * 1.16f / (1 + 0.16f * d * d / (32.5f * 32.5f + 24.5f * 24.5f));
    EXPECT_NEAR(sum / weight, d, 0.05f);
    EXPECT_NEAR(d / 6, 1.16f, 0.01f);
}

TEST(LensTool, BlueFringeMovesOnlyBlue) {
    Engine engine = test::make_tool_engine();
    const Picture p = checkers();
    const Picture out = test::apply(engine, p, lens(json::Object::from_members({{"caBlue", 100}})));
    float moved = 0;
    // Red and green must hold at each pixel, while blue needs to move at one pixel at least, which
    // the edges of the checks make visible.
    for (std::size_t i = 0; i < p.rgba.size(); i += 4) {
        ASSERT_NEAR(out.rgba[i], p.rgba[i], 1e-3f) << i;
        ASSERT_NEAR(out.rgba[i + 1], p.rgba[i + 1], 1e-3f) << i;
        moved = std::max(moved, std::fabs(out.rgba[i + 2] - p.rgba[i + 2]));
    }
    EXPECT_GT(moved, 0.05f);
}

// Each setting runs the pass compiled with only the reads it uses, and a colour not scaled keeps
// its values.
TEST(LensTool, EachRouteCompilesOnlyTheReadsItUses) {
    Engine engine = test::make_tool_engine();
    const Picture p = checkers();
    struct Case {
        json::Object params;
        const char* label;
        // True demands that the channel stay as it was; false asks nothing of it.
        bool red_kept, blue_kept;
    };
    const Case cases[] = {
        {json::Object::from_members({{"vignetting", 30}}), "t_lens", false, false},
        {json::Object::from_members({{"distortion", -20}}), "t_lens_resampled", false, false},
        {json::Object::from_members({{"caRed", 60}}), "t_lens_resampled_red", false, true},
        {json::Object::from_members({{"caBlue", -60}}), "t_lens_resampled_blue", true, false},
        {json::Object::from_members({{"distortion", 10}, {"caRed", 30}, {"caBlue", -25}}), "t_lens_resampled_red_blue",
         false, false},
    };
    for (const Case& c : cases) {
        const auto runs = engine.passes(c.label);
        const Picture out = test::apply(engine, p, lens(c.params));
        EXPECT_EQ(engine.passes(c.label), runs + 1) << c.label;
        float red = 0, blue = 0;
        for (std::size_t i = 0; i < p.rgba.size(); i += 4) {
            red = std::max(red, std::fabs(out.rgba[i] - p.rgba[i]));
            blue = std::max(blue, std::fabs(out.rgba[i + 2] - p.rgba[i + 2]));
        }
        if (c.red_kept) {
            EXPECT_LT(red, 1e-3f) << c.label;
        }
        if (c.blue_kept) {
            EXPECT_LT(blue, 1e-3f) << c.label;
        }
        EXPECT_GT(std::max(red, blue), 0.01f) << "the setting acts, " << c.label;
    }
    EXPECT_EQ(engine.device().stats().errors, 0u) << engine.device().last_error();
}

TEST(LensTool, DefringeCutsFringesOnEdgesOnly) {
    Engine engine = test::make_tool_engine();
    // Dark and bright halves with a purple column on the dark side of the edge, and a purple
    // patch inside a grey of its own luma far from any edge. Wide enough that the mean colour's
    // blur (0.0035 of the long side) reaches past the fringe.
    const V3 purple = test::from_lch(0.45f, 0.12f, 312);
    // With equal luma the patch differs from its surroundings in colour alone, so its border is no
    // brightness edge.
    const float grey = test::luma(purple);
    Picture p{960, 48, {}};
    for (std::uint32_t y = 0; y < 48; ++y)
        for (std::uint32_t x = 0; x < 960; ++x) {
            // Later lines override earlier ones: the grey replaces the dark half up to column 239,
            // and the patch is laid on the grey last.
            V3 c = x < 480 ? V3{0.01f, 0.01f, 0.01f} : V3{0.9f, 0.9f, 0.9f};
            if (x == 479) c = purple;
            if (x < 240) c = {grey, grey, grey};
            if (x >= 100 && x < 106 && y >= 20 && y < 26) c = purple;
            p.rgba.insert(p.rgba.end(), {c[0], c[1], c[2], 1});
        }
    const Picture out = test::apply(engine, p, lens(json::Object::from_members({{"defringe", 100}})));
    const auto chroma = [](V3 c) {
        const V3 lab = test::to_lab(test::max0(c));
        return std::hypot(lab[1], lab[2]);
    };
    EXPECT_LT(chroma(out.rgb(479, 24)), 0.3f * chroma(p.rgb(479, 24))) << "the fringe";
    EXPECT_NEAR(test::luma(out.rgb(479, 24)), test::luma(p.rgb(479, 24)), 2e-3f) << "at its own luma";
    for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(out.at(102, 22)[ch], p.at(102, 22)[ch], 1e-3f) << "the object";
}

// The prelude's bicubic read of a row, shifted by a fraction of a texel.
std::vector<float> cubic_row(Engine& engine, const std::vector<float>& row, float shift) {
    std::vector<float> px;
    // The value goes into all three colours, so the red read back below is enough.
    for (const float v : row) px.insert(px.end(), {v, v, v, 1});
    const auto w = static_cast<std::uint32_t>(row.size());
    const RenderTarget src = test::float_texture(engine, w, 1, px);
    RenderTarget out = engine.target(w, 1, gpu::TextureFormat::Rgba16Float);
    PassUniforms u;
    // Texture coordinates run from 0 to 1, so a shift in texels is divided by the width.
    u.p0 = {shift / static_cast<float>(w), 0, 0, 0};
    gpu::CommandEncoder encoder = engine.device().create_command_encoder("test");
    engine.run_pass(encoder, "test_cubic", "vec4 fs_main(VsOut v) { return cubic(t_src, v.uv + u.p0.xy); }", out, src,
                    nullptr, nullptr, nullptr, u);
    engine.queue().submit(encoder.finish());
    const auto read = engine.read_picture(out);
    EXPECT_TRUE(read);
    std::vector<float> values;
    for (std::size_t i = 0; read && i < read->size(); i += 4) values.push_back((*read)[i]);
    engine.recycle(std::move(out));
    return values;
}

TEST(LensTool, CubicReadIsExactOnRampsAndDoesNotRing) {
    Engine engine = test::make_tool_engine();
    std::vector<float> ramp;
    for (int i = 0; i < 16; ++i) ramp.push_back(i / 16.0f);
    for (const float shift : {0.0f, 0.3f, 0.5f, -0.25f}) {
        const std::vector<float> got = cubic_row(engine, ramp, shift);
        // Only reads whose four texels all lie in the row are compared: x 2 with shift -0.25 uses
        // texels 0 to 3, x 12 with shift 0.5 uses 11 to 14.
        for (int x = 2; x < 13; ++x) ASSERT_NEAR(got[x], (x + shift) / 16.0f, 1e-3f) << shift << " at " << x;
    }
    // A step: a read between two equal texels beside it stays on their level (a plain
    // Catmull-Rom read overshoots by 1/16 there); every read within a quarter of its four
    // texels' range beyond them.
    std::vector<float> step(16, 0.0f);
    std::fill(step.begin() + 8, step.end(), 1.0f);
    for (const float shift : {0.25f, 0.5f, 0.75f}) {
        const std::vector<float> got = cubic_row(engine, step, shift);
        // Texels 8 and 9 are both 1, and 6 and 7 both 0, but a four-texel read there also takes in
        // one from across the step.
        EXPECT_NEAR(got[8], 1.0f, 1e-3f) << shift;
        EXPECT_NEAR(got[6], 0.0f, 1e-3f) << shift;
        for (int x = 0; x < 15; ++x) {
            // Between equal neighbours the range is 0, so the limits close to the tolerance; only
            // the read at x 7, across the step, may go from -0.25 to 1.25.
            const float lo = std::min(step[x], step[x + 1]), hi = std::max(step[x], step[x + 1]);
            ASSERT_GE(got[x], lo - 0.25f * (hi - lo) - 1e-3f) << shift << " at " << x;
            ASSERT_LE(got[x], hi + 0.25f * (hi - lo) + 1e-3f) << shift << " at " << x;
        }
    }
}

}  // namespace
}  // namespace vantorel::engine
