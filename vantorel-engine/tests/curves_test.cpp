/*
 * Checks tone curves from the bottom up: control points from zone values or JSON parameters,
 * interpolation through them, the baked 1024-entry table, and the render pass that reads that
 * table. The table tests rebuild expected values with the point functions checked earlier, and the
 * pass test repeats the shader's arithmetic on the CPU through lookup. The last test counts
 * created textures to pin down when a table is uploaded, kept or dropped, both by direct calls and
 * through whole renders. Each of the tests that needs an engine makes its own, so texture counts
 * and error counts do not leak between them.
 */
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tool_helpers.hpp"
#include "vantorel/engine/curves.hpp"
#include "vantorel/engine/render.hpp"

namespace vantorel::engine {
namespace {

using curves::Point;

// Builds the array of two-number arrays that the curve parameters use, so tests can write plain
// pairs and still go through the JSON reading code.
json::Value points(std::vector<std::pair<double, double>> list) {
    json::Array a;
    for (const auto& [x, y] : list) a.push_back(json::Array{x, y});
    return a;
}

TEST(Curves, ZoneCurvesBendTheirSixPoints) {
    struct Case {
        // Zones run from the bright end to the dark end, the reverse of y below: zones[0] moves
        // the point at x = 0.875 and zones[3] the one at x = 0.125. The third case shows it, where
        // the leading -100 lowers the last y from 0.875 to 0.755.
        curves::Zones zones;
        std::array<float, 4> y;
    };
    // A zone value of 100 shifts its point by 0.12, so 0.125 becomes 0.245. In the last case 900
    // would lift the darkest point to 0.125 + 1.08 = 1.205, which is cut to 1. The next would be
    // 0.375 + 0.36 = 0.735, below its neighbour, so it is raised to 1.005, and the other two
    // follow at 1.01 and 1.015.
    const std::vector<Case> cases = {
        {{100, 100, 100, 100}, {0.245f, 0.495f, 0.745f, 0.995f}},
        {{-100, -100, -100, -100}, {0.005f, 0.255f, 0.505f, 0.755f}},
        {{-100, 0, 0, 100}, {0.245f, 0.375f, 0.625f, 0.755f}},
        // Rising by at least 0.005 between zone points, so the last may pass 1.
        {{100, 100, 300, 900}, {1.0f, 1.005f, 1.01f, 1.015f}},
    };
    for (const Case& c : cases) {
        const std::vector<Point> p = curves::zone_curve(c.zones);
        ASSERT_EQ(p.size(), 6u);
        EXPECT_EQ(p.front(), (Point{0, 0}));
        EXPECT_EQ(p.back(), (Point{1, 1}));
        for (int i = 0; i < 4; ++i) {
            // The inner points keep fixed x positions 0.125, 0.375, 0.625 and 0.875; zones change
            // only y.
            EXPECT_FLOAT_EQ(p[i + 1][0], 0.125f + 0.25f * i);
            EXPECT_NEAR(p[i + 1][1], c.y[i], 1e-6f) << i;
        }
    }
    // With all zones at zero the curve collapses to the two-point identity instead of six points
    // lying on the diagonal.
    EXPECT_EQ(curves::zone_curve({0, 0, 0, 0}), (std::vector<Point>{{0, 0}, {1, 1}}));
}

TEST(Curves, PointsAndZonesAreReadFromTheParams) {
    // Malformed entries sit between good ones on purpose: a string coordinate, a lone number in an
    // array, a bare number, and a triple whose third value is ignored. Reading must skip the bad
    // entries and keep the rest, not reject the whole list.
    const json::Object params = json::Object::from_members({
        {"rgb", json::Array{json::Array{0.0, 0.1}, json::Array{"x", 0.5}, json::Array{0.5}, json::Value(3.0),
                            json::Array{1, 0.9, 7}}},
        {"r", json::Array{json::Array{0.3, 0.4}, json::Array{0.5, "y"}}},
        {"g", json::Value("curve")},
        {"zones", json::Object::from_members({{"rgb", json::Array{10, "x", 30}}, {"luma", json::Value(5.0)}})},
    });
    EXPECT_EQ(curves::points_param(params, "rgb"), (std::vector<Point>{{0, 0.1f}, {1, 0.9f}}));
    // One valid point is the identity, not a constant.
    EXPECT_EQ(curves::points_param(params, "r"), (std::vector<Point>{{0, 0}, {1, 1}}));
    // A value of the wrong type and a missing key, as on the next line, both fall back to the
    // identity.
    EXPECT_EQ(curves::points_param(params, "g"), (std::vector<Point>{{0, 0}, {1, 1}}));
    EXPECT_EQ(curves::points_param(params, "b"), (std::vector<Point>{{0, 0}, {1, 1}}));
    // A zone that is not a number counts as 0 and keeps its position, so 30 stays in the third
    // slot; the absent fourth is 0 too. Bad points, by contrast, are removed.
    EXPECT_EQ(curves::zones_param(params, "rgb"), (curves::Zones{10, 0, 30, 0}));
    EXPECT_EQ(curves::zones_param(params, "luma"), (curves::Zones{}));
    EXPECT_EQ(curves::zones_param(params, "r"), (curves::Zones{}));
}

TEST(Curves, MonotoneCubicThroughThePoints) {
    // Through (0, 0), (0.5, 0.7), (1, 1): secants 1.4 and 0.6, tangents 1.4, 1.0, 0.6; at x = 0.25
    // the Hermite basis gives 0.125 * 0.5 * 1.4 + 0.5 * 0.7 - 0.125 * 0.5 * 1.0 = 0.375.
    const std::vector<Point> three{{0, 0}, {0.5f, 0.7f}, {1, 1}};
    EXPECT_NEAR(curves::eval_points(three, 0.25f), 0.375f, 1e-6f);
    EXPECT_NEAR(curves::eval_points(three, 0.5f), 0.7f, 1e-6f);
    // At x = 0.75: 0.5 * 0.7 + 0.125 * 0.5 * 1.0 + 0.5 * 1 - 0.125 * 0.5 * 0.6 = 0.875.
    EXPECT_NEAR(curves::eval_points(three, 0.75f), 0.875f, 1e-6f);
    // Unsorted input is sorted; the ends are held beyond the first and last points.
    const std::vector<Point> shuffled{{0.8f, 0.6f}, {0.2f, 0.3f}};
    EXPECT_FLOAT_EQ(curves::eval_points(shuffled, 0.1f), 0.3f);
    EXPECT_FLOAT_EQ(curves::eval_points(shuffled, 0.95f), 0.6f);
    EXPECT_NEAR(curves::eval_points(shuffled, 0.5f), 0.45f, 1e-6f);
    // Rising points give a rising curve without overshoot, even with a steep step.
    const std::vector<Point> steep{{0, 0}, {0.4f, 0.05f}, {0.45f, 0.9f}, {1, 1}};
    // The secants here are 0.125, 17 and about 0.18. Plainly averaging the first two would give a
    // tangent near 8.6 at x = 0.4 and make the first segment dip below zero, so this loop fails if
    // tangents are not limited.
    float last = 0;
    for (int i = 0; i <= 200; ++i) {
        const float y = curves::eval_points(steep, i / 200.0f);
        EXPECT_GE(y, last - 1e-6f) << i;
        EXPECT_LE(y, 1.0f);
        last = y;
    }
    // Two points closer than 0.001: the second is dropped, the curve is constant.
    EXPECT_FLOAT_EQ(curves::eval_points(std::vector<Point>{{0.5f, 0.3f}, {0.5005f, 0.9f}}, 0.9f), 0.3f);
    // y above 1 counts as 1; points that are not finite are left out; no points: the input.
    EXPECT_FLOAT_EQ(curves::eval_points(std::vector<Point>{{0, 0}, {1, 1.3f}}, 1.0f), 1.0f);
    // Leaving out the middle point gives a line from (0, 0) to (1, 0.5), hence 0.5 at the end.
    EXPECT_FLOAT_EQ(curves::eval_points(std::vector<Point>{{0, 0}, {NAN, 0.5f}, {1, 0.5f}}, 1.0f), 0.5f);
    EXPECT_FLOAT_EQ(curves::eval_points({}, 0.42f), 0.42f);
    // When filtering removes the only point, the result is the same as for an empty list: the
    // input comes back.
    EXPECT_FLOAT_EQ(curves::eval_points(std::vector<Point>{{NAN, 0}}, 0.42f), 0.42f);
}

TEST(Curves, TableChainsMasterChannelAndLumaCurves) {
    const curves::CurveTable identity = curves::curve_table({});
    // 1024 entries of four floats, interleaved: red, green, blue, then the luma curve in the
    // fourth. Entry i stands for the input i / 1023, so the first and last entries fall exactly on
    // 0 and 1.
    ASSERT_EQ(identity.values.size(), 4096u);
    EXPECT_FALSE(identity.luma_active);
    for (std::size_t i = 0; i < 1024; ++i)
        for (int ch = 0; ch < 4; ++ch) EXPECT_NEAR(identity.values[i * 4 + ch], i / 1023.0f, 1e-6f);

    const json::Object params = json::Object::from_members({
        {"rgb", points({{0, 0.1}, {1, 0.9}})},
        {"r", points({{0, 0}, {0.5, 0.7}, {1, 1}})},
        {"zones", json::Object::from_members({{"b", json::Array{0, 0, -100, 0}}})},
    });
    const curves::CurveTable t = curves::curve_table(params);
    EXPECT_FALSE(t.luma_active);
    const std::vector<Point> master{{0, 0.1f}, {1, 0.9f}};
    const std::vector<Point> red{{0, 0}, {0.5f, 0.7f}, {1, 1}};
    const std::vector<Point> blue = curves::zone_curve({0, 0, -100, 0});
    // 1023 is 33 * 31, so this stride checks both the first and the last entry.
    for (std::size_t i = 0; i < 1024; i += 31) {
        const float x = i / 1023.0f;
        // The master curve runs first and its output is the input of the channel curve; swapping
        // them would give other values. At x = 0 red is therefore the red curve at 0.1, not 0.1
        // added to the red curve at 0.
        const float e = curves::eval_points(master, x);
        EXPECT_NEAR(t.values[i * 4 + 0], curves::eval_points(red, e), 1e-6f);
        EXPECT_NEAR(t.values[i * 4 + 1], e, 1e-6f);
        EXPECT_NEAR(t.values[i * 4 + 2], curves::eval_points(blue, e), 1e-6f);
        // The luma column ignores the master curve and holds the plain input when no luma curve is
        // given.
        EXPECT_NEAR(t.values[i * 4 + 3], x, 1e-6f);
    }
    const curves::CurveTable luma = curves::curve_table(json::Object::from_members({{"luma", points({{0, 0}, {0.5, 0.6}, {1, 1}})}}));
    EXPECT_TRUE(luma.luma_active);
    // A luma curve leaves the colour columns at the identity; it is not folded into them.
    EXPECT_NEAR(luma.values[512 * 4 + 0], 512 / 1023.0f, 1e-6f);
}

// The table as the pass reads it: half-float entries, linear filtering at the `cuv` coordinate.
float lookup(const std::vector<float>& table, float v, int ch) {
    const float pos = std::clamp(v, 0.0f, 1.0f) * 1023.0f;
    const auto i = static_cast<std::size_t>(std::floor(pos));
    // At v = 1 the position is 1023 and the neighbour would lie past the table, so it is held at
    // the last entry. For v = 0.5 the position is 511.5, and entries 511 and 512 are mixed half
    // and half.
    const std::size_t j = std::min<std::size_t>(i + 1, 1023);
    const float f = pos - static_cast<float>(i);
    return test::half(table[i * 4 + ch]) * (1 - f) + test::half(table[j * 4 + ch]) * f;
}

TEST(Curves, PassLooksPixelsUpAndKeepsTheExcess) {
    Engine engine = test::make_tool_engine();
    test::Picture p{8, 2, {}};
    const std::vector<test::V3> colours = {{0.5f, 0.5f, 0.5f}, {0.9f, 0.2f, 0.05f}, {0.02f, 0.3f, 0.8f}, {1.6f, 0.4f, 2.5f},
                                           {-0.05f, 0.1f, 0.3f}, {0, 0, 0}, {1, 1, 1}, {0.18f, 0.6f, 0.3f}};
    // Both rows hold the same eight colours; the comparison below reads the second one.
    for (int row = 0; row < 2; ++row)
        for (const auto& c : colours) p.rgba.insert(p.rgba.end(), {c[0], c[1], c[2], 1.0f});
    struct Case {
        std::string name;
        json::Object params;
    };
    // The order matters: the checks after the loop use the first case for its end value 0.95 and
    // the last one for its luma curve.
    const std::vector<Case> cases = {
        {"through points", json::Object::from_members({{"rgb", points({{0, 0.05}, {0.3, 0.2}, {0.7, 0.85}, {1, 0.95}})}})},
        {"channels", json::Object::from_members({{"r", points({{0, 0}, {0.5, 0.7}, {1, 1}})},
                                                 {"b", points({{0, 0.2}, {1, 0.8}})}})},
        {"zones", json::Object::from_members({{"zones", json::Object::from_members({{"rgb", json::Array{-100, 0, 0, 100}}})}})},
        {"luma", json::Object::from_members({{"luma", points({{0, 0}, {0.4, 0.6}, {1, 1}})}})},
    };
    for (const Case& c : cases) {
        const curves::CurveTable table = curves::curve_table(c.params);
        const test::Picture out = test::apply(engine, p, test::tool_edit("curves", c.params));
        for (std::uint32_t x = 0; x < p.width; ++x) {
            const test::V3 s = p.rgb(x, 1);
            test::V3 e{test::enc1(s[0]), test::enc1(s[1]), test::enc1(s[2])};
            test::V3 col{};
            // The lookup clamps to 0..1, so what the encoded value has beyond that range is added
            // back before decoding. This keeps highlights above 1 distinct, and negative input
            // adds a negative excess.
            for (int ch = 0; ch < 3; ++ch) col[ch] = test::dec1(lookup(table.values, e[ch], ch) + e[ch] - test::sat(e[ch]));
            // Luma is measured on the colour already changed by the channel curves, in linear
            // light, then encoded for the lookup. The excess is carried over in the same way as
            // for the channels.
            if (table.luma_active) {
                const float l = test::enc1(test::luma(col));
                col = test::scale_luma(col, test::dec1(lookup(table.values, l, 3) + l - test::sat(l)));
            }
            for (int ch = 0; ch < 3; ++ch)
                test::expect_near(out.at(x, 1)[ch], col[ch], 5e-4f, 3e-3f, c.name + " at " + std::to_string(x));
        }
    }
    // Encoded red 1.2 keeps its 0.2 above the curve's end value.
    const float red = test::dec1(1.2f);
    const test::Picture bright{1, 1, {red, 0.2f, 0.2f, 1}};
    const test::Picture out = test::apply(engine, bright, test::tool_edit("curves", cases[0].params));
    EXPECT_NEAR(test::enc1(out.rgba[0]), 0.95f + 0.2f, 2e-3f);
    EXPECT_EQ(tool_pass("curves").label, "t_curves");
    // The luma flag is set by the pass chain; the uniforms' own case is the default one.
    EXPECT_EQ(PassUniforms::for_tool("curves", cases[3].params, 4, 4).p0, (Vec4{}));
}

// The curve of an unchanged edit is uploaded once: frames after the first make no texture for it,
// and the kept tables are never written again (a new curve is a new texture).
TEST(Curves, AnUnchangedCurveIsUploadedOnce) {
    Engine engine = test::make_tool_engine();
    const auto table = [](double y) { return curves::curve_table(json::Object::from_members({{"rgb", points({{0, 0}, {0.5, y}, {1, 1}})}})).values; };
    // The counter runs for the life of the device, so the checks compare it with a value taken
    // just before.
    const auto created = [&] { return engine.device().stats().textures_created; };
    auto before = created();
    const RenderTarget a = engine.curve_table(table(0.6));
    EXPECT_EQ(created(), before + 1);
    const RenderTarget again = engine.curve_table(table(0.6));
    EXPECT_EQ(created(), before + 1) << "the same values: the kept texture";
    EXPECT_TRUE(again.texture == a.texture);
    const RenderTarget b = engine.curve_table(table(0.7));
    EXPECT_EQ(created(), before + 2);
    EXPECT_FALSE(b.texture == a.texture);
    // Four more curves, and the first is no longer kept.
    for (const double y : {0.3, 0.35, 0.4, 0.45}) (void)engine.curve_table(table(y));
    // Taken again after the four uploads, so that only the return of the first curve is counted.
    // It must be uploaded anew, since its entry has been displaced.
    before = created();
    EXPECT_FALSE(engine.curve_table(table(0.6)).texture == a.texture);
    EXPECT_EQ(created(), before + 1);

    // Through the render: the second frame of the same curve makes nothing (the display reused),
    // and a recipe with two curves reads each one's own table.
    const std::vector<float> grey(16 * 8 * 4, 0.25f);
    const RenderTarget source = Engine::upload_rgba16f(engine.device(), engine.queue(), 16, 8, grey);
    Recipe recipe;
    recipe.edits.push_back(test::tool_edit("curves", json::Object::from_members({{"rgb", points({{0, 0}, {0.5, 0.7}, {1, 1}})}})));
    RenderOptions options;
    options.width = 16;
    options.height = 8;
    RenderTarget display = engine.render(source, false, recipe, GpuAssetCache{}, options, gpu::TextureFormat::Rgba16Float, false);
    // The first frame may create the curve table, the display and other textures, so counting
    // starts after it. The second call hands the display back in; otherwise a new one could add to
    // the count.
    before = created();
    display = engine.render(source, false, recipe, GpuAssetCache{}, options, gpu::TextureFormat::Rgba16Float, false,
                            std::move(display));
    EXPECT_EQ(created(), before);
    // Two curves recorded in one command list, each reading its own table: as one after the other.
    const Edit up = test::tool_edit("curves", json::Object::from_members({{"rgb", points({{0, 0}, {0.5, 0.7}, {1, 1}})}}));
    const Edit down = test::tool_edit("curves", json::Object::from_members({{"rgb", points({{0, 0}, {0.5, 0.3}, {1, 1}})}}));
    test::Picture p{4, 1, {0.05f, 0.2f, 0.5f, 1, 0.3f, 0.3f, 0.3f, 1, 0.8f, 0.1f, 0.02f, 1, 0.6f, 0.6f, 0.6f, 1}};
    // The reference result: each edit goes through its own apply call, the second taking the
    // picture the first returned.
    const test::Picture apart = test::apply(engine, test::apply(engine, p, up), down);
    gpu::CommandEncoder encoder = engine.device().create_command_encoder("test");
    RenderTarget out = engine.apply_edit(encoder, test::float_texture(engine, 4, 1, p.rgba), up, {}, {});
    // Nothing has been submitted yet when the second curve is recorded. If both shared one texture
    // that was rewritten, the first pass could read the second table, and the exact comparison
    // below would fail.
    out = engine.apply_edit(encoder, std::move(out), down, {}, {});
    engine.queue().submit(encoder.finish());
    const auto together = engine.read_picture(out);
    ASSERT_TRUE(together);
    EXPECT_EQ(*together, apart.rgba);
    EXPECT_EQ(engine.device().stats().errors, 0u) << engine.device().last_error();
}

}  // namespace
}  // namespace vantorel::engine
