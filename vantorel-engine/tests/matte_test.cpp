/*
 * Checks the matte and grain tools against CPU models of their per-pixel formulas. Each tool has a
 * parameter struct, a function that computes the expected pixel and a function that turns the same
 * struct into the tool's JSON, so the model and the GPU are fed from one set of values. Both
 * models work on the encoded luma and then rescale the colour to the new luma. The remaining
 * checks cover exact repeatability, amount 0, light above white, and the default uniforms and pass
 * labels.
 */
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tool_helpers.hpp"
#include "vantorel/engine/render.hpp"

namespace vantorel::engine {
namespace {

using test::V3;

// The cases fill this by position, so the order of the fields matters. The fade of 40 and the hue
// of 220 repeat the tool's own defaults, which the uniform checks at the end of the test confirm.
struct MatteParams {
    float amount = 0, fade = 40, contrast = 0, tone_amount = 0, tone_hue = 220;
};

V3 matte_pixel(V3 s, const MatteParams& p) {
    const float fade = p.fade / 100;
    const float l = test::enc1(test::luma(s));
    // Lifts black by 0.22 * fade while white stays at 1: at fade 0.4 black becomes 0.088. The next
    // step then lowers only the highlights, by up to 0.04 at white.
    float n = l * (1 - 0.22f * fade) + 0.22f * fade;
    n -= 0.10f * fade * test::smoothstep(0.6f, 1.0f, l);
    // Contrast pivots on 0.5: at 60 the factor is 1.3, so 0.7 becomes 0.76. Dark values can fall
    // below 0 here, hence the clamp before decoding.
    n = 0.5f + (n - 0.5f) * (1 + 0.5f * p.contrast / 100);
    V3 lab = test::to_lab(test::scale_luma(s, test::dec1(std::max(n, 0.0f))));
    const auto d = test::wheel_dir(p.tone_hue);
    // The tint is weighted by the faded and contrasted luma, not the source's: full up to 0.1,
    // gone from 0.8.
    const float t = 0.05f * p.tone_amount / 100 * (1 - test::smoothstep(0.1f, 0.8f, n));
    // Chroma shrinks to 88 % even when the tone amount is 0.
    lab[1] = 0.88f * lab[1] + t * d[0];
    lab[2] = 0.88f * lab[2] + t * d[1];
    const V3 m = test::from_lab(lab);
    // The mix comes last and acts on the RGB values, so amount 0 gives back the source.
    const float a = p.amount / 100;
    return {s[0] + (m[0] - s[0]) * a, s[1] + (m[1] - s[1]) * a, s[2] + (m[2] - s[2]) * a};
}

json::Object matte_params(const MatteParams& p) {
    return json::Object::from_members({{"amount", p.amount}, {"fade", p.fade}, {"contrast", p.contrast},
                                       {"toneAmount", p.tone_amount}, {"toneHue", p.tone_hue}});
}

TEST(MatteTool, FadesBlacksAndWhitesAndTintsTheShadows) {
    Engine engine = test::make_tool_engine();
    const test::Picture p = test::scene();
    struct Case {
        std::string name;
        MatteParams params;
    };
    const std::vector<Case> cases = {
        {"defaults at full amount", {100}},
        {"half, strong fade, contrast", {50, 100, 60}},
        {"tone", {80, 30, -40, 100, 40}},
    };
    for (const Case& c : cases) {
        const test::Picture out = test::apply(engine, p, test::tool_edit("matte", matte_params(c.params)));
        test::expect_pixels(p, out, [&](V3 s) { return matte_pixel(s, c.params); }, c.name, 1e-3f, 3e-3f);
    }
    // At amount 100 and the defaults black rises to encoded 0.088 and white comes down to 0.96.
    const test::Picture bw{2, 1, {0, 0, 0, 1, 1, 1, 1, 1}};
    // Only the amount is given, so this also tests the defaults the tool fills in itself.
    const test::Picture out = test::apply(engine, bw, test::tool_edit("matte", json::Object::from_members({{"amount", 100}})));
    EXPECT_NEAR(test::enc1(test::luma(out.rgb(0, 0))), 0.088f, 1e-3f);
    EXPECT_NEAR(test::enc1(test::luma(out.rgb(1, 0))), 0.96f, 1e-3f);

    // Amount and fade arrive as fractions of 1, whereas the hue in p1 stays unscaled.
    EXPECT_EQ(PassUniforms::for_tool("matte", json::Object{}, 2, 2).p0, (Vec4{0, 0.4f, 0, 0}));
    EXPECT_EQ(PassUniforms::for_tool("matte", json::Object{}, 2, 2).p1, (Vec4{220, 0, 0, 0}));
    EXPECT_EQ(tool_pass("matte").label, "t_matte");
}

struct GrainParams {
    float amount = 0, size = 25, roughness = 50;
};

V3 grain_pixel(V3 s, std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h, const GrainParams& p) {
    // Cell size in pixels, following the long side but never less than 0.7 of the 4000-pixel size.
    // Size 100 on 8000 pixels gives 5 * 2 = 10.
    const float g = std::max((1 + 4 * p.size / 100) * std::max(std::max(w, h) / 4000.0f, 0.7f), 0.001f);
    // Pixel centre measured in cells: with cells of 2 pixels, x = 3 lies at 1.75.
    const float px = (x + 0.5f) / w * w / g, py = (y + 0.5f) / h * h / g;
    // Three layers of rising frequency, shifted by 37 and 91 so they don't line up at the origin.
    // Taking off 1.5 centres the sum if each layer averages 0.5.
    float n = test::noise2(px, py) + test::noise2(1.7f * px + 37, 1.7f * py + 37) + test::noise2(2.9f * px + 91, 2.9f * py + 91) - 1.5f;
    n += p.roughness / 100 * (test::hash2(4.3f * px + 17, 4.3f * py + 17) - 0.5f);
    const float e = test::enc1(test::luma(s));
    const float l = test::sat(e);
    // Strength peaks at encoded 0.5 and drops to 35 % at black and white: 0.16 against 0.056 at
    // amount 100. It needs the clamped luma, because l * (1 - l) turns negative above 1 and would
    // flip the grain.
    const float st = 0.16f * p.amount / 100 * (0.35f + 0.65f * 4 * l * (1 - l));
    // What lies outside 0..1 of the encoded luma rides along.
    return test::scale_luma(s, test::dec1(std::max(e + n * st, 0.0f)));
}

json::Object grain_params(const GrainParams& p) {
    return json::Object::from_members({{"amount", p.amount}, {"size", p.size}, {"roughness", p.roughness}});
}

TEST(GrainTool, NoiseFollowsTheRenderSizeAndTheMidtones) {
    Engine engine = test::make_tool_engine();
    struct Case {
        std::string name;
        // The wide cases are only two or three rows high: the long side alone sets the cell size,
        // so the pictures can stay small.
        std::uint32_t w, h;
        GrainParams params;
    };
    // Cells of 1.4 pixels below a 2800-pixel long side at size 25, 2 at 4000, 4 at 8000.
    const std::vector<Case> cases = {
        {"small render", 64, 48, {60, 25, 0}},
        {"4000 wide", 4000, 3, {100, 25, 0}},
        {"8000 wide, coarse", 8000, 2, {80, 100, 0}},
        {"rough", 64, 48, {50, 25, 100}},
    };
    for (const Case& c : cases) {
        test::Picture p{c.w, c.h, {}};
        for (std::uint32_t y = 0; y < c.h; ++y)
            for (std::uint32_t x = 0; x < c.w; ++x) {
                // Steps through 23 levels from 0.02 to 0.92, so shadows, midtones and highlights
                // are all sampled.
                const float v = 0.02f + 0.9f * ((x * 7 + y * 3) % 23) / 22.0f;
                p.rgba.insert(p.rgba.end(), {v, v * 0.8f, v * 0.6f, 1});
            }
        // The mean of the noise is near zero, so the picture keeps its level.
        const test::Picture out = test::apply(engine, p, test::tool_edit("grain", grain_params(c.params)));
        std::size_t off = 0, count = 0;
        // Wide pictures are checked at every seventh column only.
        for (std::uint32_t y = 0; y < c.h; ++y)
            for (std::uint32_t x = 0; x < c.w; x += c.w > 100 ? 7 : 1) {
                const V3 want = grain_pixel(p.rgb(x, y), x, y, c.w, c.h, c.params);
                ++count;
                bool near = true;
                for (int ch = 0; ch < 3; ++ch) near = near && std::fabs(out.at(x, y)[ch] - want[ch]) <= 1e-3f + 4e-3f * std::fabs(want[ch]);
                // The per-cell roughness term jumps at cell borders, where the GPU's coordinate
                // may fall in the neighbouring cell.
                if (!near) ++off;
            }
        // For the 3072 pixels of a 64 x 48 case this allows 61 misses with roughness and 6
        // without.
        EXPECT_LE(off, c.params.roughness > 0 ? count / 50 : count / 500) << c.name << ": " << off << " of " << count;
    }
}

TEST(GrainTool, IsAFixedPatternAndAmountZeroChangesNothing) {
    Engine engine = test::make_tool_engine();
    // Alpha gets the value v too, since all four channels are filled alike.
    const auto flat = [](float v) { return test::Picture{48, 32, std::vector<float>(48 * 32 * 4, v)}; };
    const GrainParams params{60, 30, 40};
    const test::Picture a = test::apply(engine, flat(0.2f), test::tool_edit("grain", grain_params(params)));
    const test::Picture again = test::apply(engine, flat(0.2f), test::tool_edit("grain", grain_params(params)));
    EXPECT_EQ(a.rgba, again.rgba);
    // The same noise at another level: (encoded luma change) / strength is one pattern.
    const test::Picture b = test::apply(engine, flat(0.5f), test::tool_edit("grain", grain_params(params)));
    // Undoes the model to recover the noise: the change in encoded luma divided by the strength at
    // that level. The 0.6 is the amount of 60 in params and has to change with it.
    const auto noise = [&](const test::Picture& out, float v) {
        const float l = test::enc1(v);
        const float st = 0.16f * 0.6f * (0.35f + 0.65f * 4 * l * (1 - l));
        std::vector<float> n;
        for (std::uint32_t i = 0; i < 48 * 32; ++i) n.push_back((test::enc1(test::luma(out.rgb(i % 48, i / 48))) - l) / st);
        return n;
    };
    const auto na = noise(a, 0.2f), nb = noise(b, 0.5f);
    // Two patterns of zeros would also agree, so the largest deviation is tracked as well.
    float spread = 0;
    for (std::size_t i = 0; i < na.size(); ++i) {
        EXPECT_NEAR(na[i], nb[i], 0.03f) << i;
        spread = std::max(spread, std::fabs(na[i]));
    }
    EXPECT_GT(spread, 0.3f);  // there is grain at all

    // Amount 0 leaves every pixel as it was, light above white and negative values included
    // (flat pictures: texture filtering then reads each value exactly).
    const std::vector<std::array<float, 4>> colours = {{3.0f, 2.5f, 1.5f, 1}, {-0.25f, 0.5f, 0.25f, 1}, {0.5f, 0.5f, 0.5f, 0.75f}};
    for (const auto& colour : colours) {
        test::Picture flat_colour{3, 2, {}};
        for (int i = 0; i < 6; ++i) flat_colour.rgba.insert(flat_colour.rgba.end(), colour.begin(), colour.end());
        // Size and roughness are far from 0, so only the amount can be what keeps the picture
        // unchanged.
        const test::Picture grain = test::apply(engine, flat_colour, test::tool_edit("grain", grain_params({0, 60, 90})));
        EXPECT_EQ(grain.rgba, flat_colour.rgba) << colour[0];
        const test::Picture matte =
            test::apply(engine, flat_colour, test::tool_edit("matte", json::Object::from_members({{"amount", 0}, {"fade", 80}})));
        EXPECT_EQ(matte.rgba, flat_colour.rgba) << colour[0];
    }
    // With grain, light above white keeps its headroom.
    const test::Picture hdr{1, 1, {3.0f, 2.5f, 1.5f, 1}};
    // The clamped luma is 1 here, so the strength is just 0.16 * 0.3 * 0.35 = 0.017. A result cut
    // off at white would fail the check below.
    const test::Picture bright = test::apply(engine, hdr, test::tool_edit("grain", grain_params({30, 25, 0})));
    EXPECT_GT(test::luma(bright.rgb(0, 0)), 2.0f);

    EXPECT_EQ(PassUniforms::for_tool("grain", json::Object{}, 2, 2).p0, (Vec4{0, 0.25f, 0.5f, 0}));
    EXPECT_EQ(tool_pass("grain").label, "t_grain");
}

}  // namespace
}  // namespace vantorel::engine
