/*
 * These tests hold the light tool and the guided base filter of the engine against a plain CPU
 * version of the same formulas. blur_axis is the root of that reference: guided_base runs it on
 * luma statistics, and light_pixel takes the resulting base, plus a wide colour blur, to work out
 * one output pixel. The tests build small pictures, push them through the engine and compare pixel
 * by pixel. Intermediate values are rounded to half floats at the same stages as in the textures,
 * so the tolerances can stay small.
 */
#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tool_helpers.hpp"
#include "vantorel/engine/render.hpp"

namespace vantorel::engine {
namespace {

using test::Picture;
using test::V3;

// One axis of the engine's Gaussian blur on texel centres (integer tap strides only), stored as
// half floats.
Picture blur_axis(const Picture& in, float sigma, bool horizontal) {
    // Small pictures ask for tiny sigmas: a radius of 0.384 gives 0.192, which is raised to 0.5
    // here, so even those get a real blur with r = 2.
    const float s = std::clamp(sigma, 0.5f, 48.0f);
    const int r = static_cast<int>(std::ceil(2.4f * s));
    // The widest blur in these tests has sigma 6, which gives r = ceil(14.4) = 15. A larger sigma
    // would pass this limit, and the reference would no longer describe the engine's taps.
    EXPECT_LE(r, 24) << "the reference takes whole-texel taps only";
    Picture out{in.width, in.height, std::vector<float>(in.rgba.size())};
    const int w = static_cast<int>(in.width);
    const int h = static_cast<int>(in.height);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int ch = 0; ch < 4; ++ch) {
                // Taps beyond the border repeat the edge texel. The weights therefore sum to the
                // same total at every position, and borders do not darken.
                const auto at = [&](int dx) {
                    const int px = std::clamp(horizontal ? x + dx : x, 0, w - 1);
                    const int py = std::clamp(horizontal ? y : y + dx, 0, h - 1);
                    return in.rgba[(static_cast<std::size_t>(py) * in.width + px) * 4 + ch];
                };
                float sum = at(0);
                float weight = 1;
                for (int i = 1; i <= r; ++i) {
                    // Weights are left unnormalised with 1 at the centre; the division by their
                    // sum below makes a flat picture come out unchanged.
                    const float k = std::exp(-0.5f * i * i / (s * s));
                    sum += k * (at(i) + at(-i));
                    weight += 2 * k;
                }
                out.rgba[(static_cast<std::size_t>(y) * in.width + x) * 4 + ch] = test::half(sum / weight);
            }
    return out;
}
// The horizontal result is rounded to half floats before the vertical pass reads it, so the order
// of the two axes is part of the result.
Picture blur(const Picture& in, float sigma) { return blur_axis(blur_axis(in, sigma, true), sigma, false); }

// Both the filter and the tone steps of light_pixel measure brightness through this one function,
// so base values and mask thresholds share a scale.
float encoded_luma(V3 c) { return test::enc1(test::luma(test::max0(c))); }

// The guided filter of the encoded luma with Gaussian means.
Picture guided_base(const Picture& in, float radius, float eps) {
    Picture p{in.width, in.height, {}};
    for (std::uint32_t y = 0; y < in.height; ++y)
        for (std::uint32_t x = 0; x < in.width; ++x) {
            const float l = encoded_luma(in.rgb(x, y));
            // The first channel carries the luma and the second its square, so a single blur
            // yields both means needed for the local variance.
            p.rgba.insert(p.rgba.end(), {test::half(l), test::half(l * l), 0, 1});
        }
    const Picture m = blur(p, radius * 0.5f);
    Picture c{in.width, in.height, {}};
    for (std::size_t i = 0; i < m.rgba.size(); i += 4) {
        // Variance is the mean of squares minus the squared mean. Rounding can push it slightly
        // below zero in flat areas, and a negative value would upset the ratio that follows.
        const float v = std::max(m.rgba[i + 1] - m.rgba[i] * m.rgba[i], 0.0f);
        // This slope decides between smoothing and keeping. Flat areas have v = 0, so a = 0 and
        // the result is the local mean; for equal parts of luma 0.2 and 1.2, v = 0.74 - 0.49 =
        // 0.25, and with eps 0.01 a is about 0.96, so the step survives. A positive eps also keeps
        // the division defined at v = 0.
        const float a = v / (v + eps);
        c.rgba.insert(c.rgba.end(), {test::half(a), test::half(m.rgba[i] - a * m.rgba[i]), 0, 1});
    }
    // The coefficients are blurred too, so neighbouring windows blend instead of switching
    // abruptly from pixel to pixel.
    const Picture d = blur(c, radius * 0.5f);
    Picture out{in.width, in.height, {}};
    for (std::uint32_t y = 0; y < in.height; ++y)
        for (std::uint32_t x = 0; x < in.width; ++x) {
            const float* ab = d.at(x, y);
            // The blurred line a * l + b is applied to the unblurred luma of the pixel, which is
            // how edges stay in place.
            const float b = test::half(std::max(ab[0] * encoded_luma(in.rgb(x, y)) + ab[1], 0.0f));
            out.rgba.insert(out.rgba.end(), {b, b, b, 1});
        }
    return out;
}

// Exposure is in stops and the other sliders run from -100 to 100. The tests fill this by
// position, so the order of the members matters.
struct LightParams {
    float exposure = 0, contrast = 0, highlights = 0, shadows = 0, whites = 0, blacks = 0;
};

// The light tool on one pixel: s the source, base and wide the auxiliary pixels when made.
V3 light_pixel(V3 s, const float* base, const float* wide, const LightParams& p) {
    const float gain = std::exp2(p.exposure);
    V3 c{s[0] * gain, s[1] * gain, s[2] * gain};
    float ev = 0;
    if (base) {
        // The base was made from the source before exposure. It is decoded, multiplied by the gain
        // and encoded again, so the masks below see the brightness after exposure.
        const float b = test::enc1(std::max(test::dec1(base[0]) * gain, 0.0f));
        const float hi = test::smoothstep(0.45f, 1.0f, b);
        const float lo = 1 - test::smoothstep(0.05f, 0.6f, b);
        const float h = p.highlights / 100, sh = p.shadows / 100;
        // Each direction has its own strength: highlights at -100 give at most -1.15 stops,
        // shadows at +100 at most 1.9. The last factor holds the shadow slider back near black: at
        // b = 0 it is about 0.2, and it reaches 1 at b = 0.1, so deep noise is lifted less.
        ev = h * (h < 0 ? 1.15f : 0.9f) * hi + sh * (sh > 0 ? 1.9f : 1.3f) * lo * test::smoothstep(-0.02f, 0.12f, b + 0.02f);
        // The three channels share one factor, so the change in stops leaves their ratios alone.
        for (float& v : c) v *= std::exp2(ev);
    }
    // Taken from the source and not from c, so exposure does not change which pixels count as near
    // clipping.
    const float mx = std::max({s[0], s[1], s[2]});
    // Colour recovery needs lowered highlights and a usable neighbourhood. The fourth channel of
    // wide is the blurred weight; below 0.02 hardly any unclipped pixel contributed and dividing
    // by it would magnify noise.
    if (p.highlights < 0 && wide && wide[3] > 0.02f && mx > 0.6f) {
        V3 a = test::to_lab(test::max0(c));
        // The colours were multiplied by their weight before the blur, so dividing by the blurred
        // weight gives the mean colour of the unclipped neighbours alone.
        const V3 w = test::to_lab(test::max0({wide[0] / wide[3], wide[1] / wide[3], wide[2] / wide[3]}));
        const float ca = std::hypot(a[1], a[2]);
        const float cw = std::hypot(w[1], w[2]);
        // This is the cosine between the two hue directions, faded in from 0.6 to 0.9, so a bright
        // object of another hue does not take on its surroundings' colour. The lower limits on
        // both chromas keep the division away from zero and skip near-greys, whose hue means
        // little.
        const float same = ca > 0.004f && cw > 0.02f
                               ? test::smoothstep(0.6f, 0.9f, (a[1] * w[1] + a[2] * w[2]) / (ca * cw))
                               : 0.0f;
        // The target is the neighbourhood's chroma relative to its lightness, carried over to this
        // pixel's lightness.
        const float want = cw / std::max(w[0], 0.05f) * a[0];
        // Strength follows the darkening and is full from about -0.67 stops on. Where shadows
        // raise the pixel ev is positive, and the clamp turns the negative product into no
        // recovery.
        const float k = std::clamp(same * test::smoothstep(0.6f, 0.9f, mx) * std::min(-ev * 1.5f, 1.0f), 0.0f, 1.0f);
        if (k > 0 && want > ca) {
            // At full strength 80 percent of the gap closes: with ca = 0.05 and want = 0.10, f is
            // 1.8 and the chroma becomes 0.09. Scaling both axes alike keeps the hue.
            const float f = 1 + (want / ca - 1) * 0.8f * k;
            a[1] *= f;
            a[2] *= f;
            c = test::from_lab(a);
        }
    }
    float n = encoded_luma(c);
    const float before = n;
    // The steps on n run in a fixed order, each reading the result of the one before. Whites have
    // no upper limit: at n = 1 a slider of 100 adds 0.22, and brighter values gain in proportion.
    n += p.whites / 100 * 0.22f * test::smoothstep(0.3f, 1.0f, n) * std::max(n, 0.0f);
    n += p.blacks / 100 * 0.16f * (1 - test::smoothstep(0.0f, 0.45f, n));
    const float k = p.contrast / 100;
    // The curve covers only the open range from 0 to 1. Values above white pass unchanged, and pow
    // never gets a negative base.
    if (n > 0 && n < 1 && k != 0) {
        const float m = 0.46f;
        const float kc = k > 0 ? 1 + 0.9f * k : 1 + 0.6f * k;
        // Two power curves meet at the pivot 0.46 and leave 0, 0.46 and 1 in place. With contrast
        // 100 the exponent is 1.9, so n = 0.23 falls to about 0.46 * 0.268 = 0.123.
        n = n < m ? m * std::pow(n / m, kc) : 1 - (1 - m) * std::pow((1 - n) / (1 - m), kc);
    }
    // When no tone step moved n the colour is returned as it is, which avoids the rounding of a
    // decode and rescale.
    return n == before ? c : test::scale_luma(c, test::dec1(n));
}

// Dark and bright ramps, a pale sky around a near-clipped sun, values above white and one pixel
// with a negative channel.
Picture scene() {
    Picture p{32, 24, {}};
    for (std::uint32_t y = 0; y < p.height; ++y)
        for (std::uint32_t x = 0; x < p.width; ++x) {
            const float fx = static_cast<float>(x) / 31.0f;
            const float fy = static_cast<float>(y) / 23.0f;
            V3 c{0.01f + 0.5f * fx * fx, 0.02f + 0.4f * fx * fy, 0.03f + 0.2f * fy};
            // The blocks below overwrite one another from the outside in, so the sun must follow
            // its rim and the rim the sky.
            if (y < 10 && x >= 16) c = {0.18f, 0.3f, 0.52f};                               // sky
            if (y >= 3 && y < 7 && x >= 21 && x < 27) c = {0.62f, 0.7f, 0.86f};           // sun rim
            if (y >= 4 && y < 6 && x >= 23 && x < 25) c = {1.4f, 1.35f, 1.3f};            // sun
            if (x == 2 && y == 20) c = {-0.05f, 0.2f, 0.1f};
            if (x >= 28 && y >= 18) c = {1.6f, 1.2f, 0.9f};  // light above white
            p.rgba.insert(p.rgba.end(), {c[0], c[1], c[2], 1.0f});
        }
    return p;
}

json::Object params_of(const LightParams& p) {
    return json::Object::from_members({{"exposure", p.exposure}, {"contrast", p.contrast}, {"highlights", p.highlights},
                                       {"shadows", p.shadows}, {"whites", p.whites}, {"blacks", p.blacks}});
}

// Exposure reaches the shader in stops, while the other five sliders are divided by 100. The size
// vector also carries the reciprocal of each side.
TEST(LightTool, UniformsCarryTheSlidersInTheirUnits) {
    const PassUniforms u = PassUniforms::for_tool(
        "light", params_of({1.5f, 40, -30, 20, 10, -60}), 640, 480);
    EXPECT_EQ(u.p0, (Vec4{1.5f, 0.4f, -0.3f, 0.2f}));
    EXPECT_EQ(u.p1, (Vec4{0.1f, -0.6f, 0, 0}));
    EXPECT_EQ(u.p2, (Vec4{}));
    EXPECT_EQ(u.flags, (Vec4{}));
    EXPECT_EQ(u.size, (Vec4{640, 480, 1.0f / 640, 1.0f / 480}));
    EXPECT_EQ(tool_pass("light").label, "t_light");
}

// The base and the wide picture are computed once, from the source alone, and reused for every
// case; light_pixel then gives the expected colour of each pixel.
TEST(LightTool, MatchesTheFormulasOnEveryPixel) {
    Engine engine = test::make_tool_engine();
    const Picture picture = scene();
    const float long_side = 32.0f;
    const Picture base = guided_base(picture, 0.012f * long_side, 0.01f);
    Picture weighted{picture.width, picture.height, {}};
    for (std::size_t i = 0; i < picture.rgba.size(); i += 4) {
        const V3 c{picture.rgba[i], picture.rgba[i + 1], picture.rgba[i + 2]};
        // Pixels fade out of the wide blur as their largest channel goes from 0.55 to 0.75. The
        // sky, at 0.52, counts fully and the sun rim, at 0.86, not at all, so what reaches the rim
        // is sky colour.
        const float k = 1 - test::smoothstep(0.55f, 0.75f, std::max({c[0], c[1], c[2]}));
        const V3 m = test::max0(c);
        weighted.rgba.insert(weighted.rgba.end(), {test::half(m[0] * k), test::half(m[1] * k), test::half(m[2] * k), test::half(k)});
    }
    const Picture wide = blur(weighted, 0.03f * long_side);

    struct Case {
        std::string name;
        LightParams params;
    };
    const std::vector<Case> cases = {
        {"exposure up", {1.0f}},
        {"exposure down", {-1.7f}},
        {"contrast up", {0, 60}},
        {"contrast -100", {0, -100}},
        {"whites and blacks", {0, 0, 0, 0, 70, -50}},
        {"blacks up", {0, 0, 0, 0, -30, 80}},
        {"highlights down and shadows up", {0, 0, -90, 70}},
        {"highlights up", {0.3f, 0, 60}},
        {"shadows down", {0, 20, 0, -80}},
        {"everything", {-0.4f, 35, -50, 40, 25, -20}},
    };
    int recovered = 0;
    for (const Case& c : cases) {
        const Picture out = test::apply(engine, picture, test::tool_edit("light", params_of(c.params)));
        ASSERT_EQ(out.rgba.size(), picture.rgba.size()) << c.name;
        // The auxiliary pictures are passed only when their sliders call for them; a null pointer
        // makes light_pixel skip that stage.
        const bool has_base = c.params.highlights != 0 || c.params.shadows != 0;
        const bool has_wide = c.params.highlights < 0;
        for (std::uint32_t y = 0; y < picture.height; ++y)
            for (std::uint32_t x = 0; x < picture.width; ++x) {
                const V3 want = light_pixel(picture.rgb(x, y), has_base ? base.at(x, y) : nullptr,
                                            has_wide ? wide.at(x, y) : nullptr, c.params);
                const std::string where = c.name + " at " + std::to_string(x) + "," + std::to_string(y);
                for (int ch = 0; ch < 3; ++ch) test::expect_near(out.at(x, y)[ch], want[ch], 2e-3f, 4e-3f, where);
                EXPECT_EQ(out.at(x, y)[3], 1.0f);
            }
        if (has_wide) {
            // The sun rim takes on the sky's chroma.
            const V3 rim = picture.rgb(21, 3);
            const V3 got{out.at(21, 3)[0], out.at(21, 3)[1], out.at(21, 3)[2]};
            // The same formula without the wide picture shows what the rim would be with no
            // recovery, so the comparison isolates that step.
            const V3 plain = light_pixel(rim, base.at(21, 3), nullptr, c.params);
            const V3 a = test::to_lab(got);
            const V3 b = test::to_lab(plain);
            if (std::hypot(a[1], a[2]) > std::hypot(b[1], b[2]) + 0.002f) ++recovered;
        }
    }
    EXPECT_GE(recovered, 1) << "the highlight colour recovery never raised chroma";
}

TEST(LightTool, ExposureMidGreyMasksHeadroomAndPasses) {
    Engine engine = test::make_tool_engine();
    // Exposure +1 on a mid grey doubles it; light above white survives.
    Picture grey{4, 2, {}};
    for (int i = 0; i < 4; ++i) grey.rgba.insert(grey.rgba.end(), {0.18f, 0.18f, 0.18f, 1.0f});
    for (int i = 0; i < 4; ++i) grey.rgba.insert(grey.rgba.end(), {2.0f, 1.5f, 3.0f, 0.5f});
    // Counted before the first light edit, because the check below relies on the growth that this
    // edit causes.
    const std::size_t pipelines = engine.pipeline_count();
    const Picture up = test::apply(engine, grey, test::tool_edit("light", json::Object::from_members({{"exposure", 1.0}})));
    // Exposure alone is one pass: no base, no wide picture.
    EXPECT_EQ(engine.pipeline_count(), pipelines + 1);
    for (int i = 0; i < 4; ++i)
        for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(up.rgba[i * 4 + ch], 0.36f, 2e-4f);
    EXPECT_NEAR(up.at(0, 1)[0], 4.0f, 4e-3f);
    EXPECT_NEAR(up.at(0, 1)[1], 3.0f, 4e-3f);
    EXPECT_NEAR(up.at(0, 1)[2], 6.0f, 6e-3f);
    EXPECT_EQ(up.at(0, 1)[3], 0.5f);

    // Whites keep light above white above it.
    const Picture whites =
        test::apply(engine, grey, test::tool_edit("light", json::Object::from_members({{"whites", 50.0}})));
    // With whites at 50 the encoded luma above 1 grows by 11 percent, so a blue of 3 has to rise
    // and must not be pulled to 1.
    EXPECT_GT(whites.at(1, 1)[2], 3.0f);

    // A linear gradient mask across x mixes input and result by its smooth fall.
    Picture ramp{16, 4, {}};
    for (std::uint32_t y = 0; y < ramp.height; ++y)
        for (std::uint32_t x = 0; x < ramp.width; ++x) ramp.rgba.insert(ramp.rgba.end(), {0.2f, 0.1f + 0.02f * x, 0.05f, 1});
    Edit masked = test::tool_edit("light", json::Object::from_members({{"exposure", 1.0}}));
    masked.mask = Mask{};
    MaskNode node;
    node.shape.shape = MaskShape::Linear{{0, 0.5f}, {1, 0.5f}};
    masked.mask->nodes.push_back(node);
    const Picture mixed = test::apply(engine, ramp, masked);
    for (std::uint32_t x = 0; x < ramp.width; ++x) {
        const float t = (static_cast<float>(x) + 0.5f) / 16.0f;
        // Texel centres sit at (x + 0.5) / 16. The mask runs from full strength at the left to
        // none at the right along a smoothstep.
        const float m = 1 - (3 * t * t - 2 * t * t * t);
        for (int ch = 0; ch < 3; ++ch) {
            const float in = ramp.at(x, 1)[ch];
            test::expect_near(mixed.at(x, 1)[ch], in + (2 * in - in) * m, 3e-4f, 3e-3f, "mask at " + std::to_string(x));
        }
    }
    // The middle of the picture gets half the edit.
    EXPECT_NEAR(mixed.at(7, 1)[0] + mixed.at(8, 1)[0], 2 * 0.2f * 1.5f, 4e-3f);
}


// Three radius and eps pairs check the engine's filter alone against guided_base, then look at the
// properties the light tool depends on: sharp steps, headroom and smooth flats.
TEST(GuidedBase, SmoothsFlatAreasKeepsStepsAndMatchesTheFilter) {
    Engine engine = test::make_tool_engine();
    // A noisy dark half beside a bright half above white.
    Picture p{40, 8, {}};
    for (std::uint32_t y = 0; y < p.height; ++y)
        for (std::uint32_t x = 0; x < p.width; ++x) {
            const float noise = static_cast<float>((x * 7 + y * 13) % 5) * 0.01f;
            const float v = x < 20 ? 0.05f + noise : 1.8f;
            p.rgba.insert(p.rgba.end(), {v, v * 0.9f, v * 1.1f, 1.0f});
        }
    struct Case {
        float radius, eps;
    };
    for (const Case c : {Case{8, 0.01f}, Case{3, 0.002f}, Case{12, 0.02f}}) {
        const Picture want = guided_base(p, c.radius, c.eps);
        RenderTarget src = test::float_texture(engine, p.width, p.height, p.rgba);
        gpu::CommandEncoder encoder = engine.device().create_command_encoder("test");
        RenderTarget base = engine.guided_base(encoder, src, c.radius, c.eps);
        // The filter is only recorded until the finished encoder is submitted, so the read of the
        // base has to come after this.
        engine.queue().submit(encoder.finish());
        EXPECT_EQ(base.width, p.width);
        EXPECT_EQ(base.height, p.height);
        const auto got = engine.read_picture(base);
        ASSERT_TRUE(got.has_value());
        // l and l^2 pass through half floats before the variance m2 - m1^2 is taken; against a small
        // eps their rounding moves the base by up to a few thousandths.
        for (std::size_t i = 0; i < got->size(); ++i)
            test::expect_near((*got)[i], want.rgba[i], 5e-3f, 3e-3f, "base at column " + std::to_string(i / 4 % 40));
        // The step stays sharp; light above white gives a base above 1; flat noise is smoothed.
        const float dark = (*got)[(4 * 40 + 17) * 4];
        const float bright = (*got)[(4 * 40 + 22) * 4];
        EXPECT_LT(dark, 0.35f);
        EXPECT_GT(bright, 1.2f);
        // In row 4 the noise at columns 5 and 6 is 0.02 and 0.04, so the input differs there and
        // the base must not differ more.
        const float n0 = (*got)[(4 * 40 + 5) * 4];
        const float n1 = (*got)[(4 * 40 + 6) * 4];
        EXPECT_LT(std::fabs(n0 - n1), std::fabs(encoded_luma(p.rgb(5, 4)) - encoded_luma(p.rgb(6, 4))) + 1e-6f);
        // The target goes back to the engine only after its pixels have been read.
        engine.recycle(std::move(base));
    }
    // A uniform picture gives its own encoded luma.
    const std::vector<float> flat(6 * 5 * 4, 0.3f);
    RenderTarget src = test::float_texture(engine, 6, 5, flat);
    gpu::CommandEncoder encoder = engine.device().create_command_encoder("test");
    RenderTarget base = engine.guided_base(encoder, src, 4, 0.01f);
    engine.queue().submit(encoder.finish());
    const auto got = engine.read_picture(base);
    ASSERT_TRUE(got.has_value());
    for (std::size_t i = 0; i < got->size(); i += 4) {
        EXPECT_NEAR((*got)[i], test::enc1(0.3f), 1e-3f);
        EXPECT_EQ((*got)[i + 3], 1.0f);
    }
}

}  // namespace
}  // namespace vantorel::engine
