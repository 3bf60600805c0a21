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

TEST(OverlayPlacement, CoversTheFrameAndReadsItsParams) {
    struct Case {
        std::string name;
        json::Object params;
        std::uint32_t pw, ph, w, h;
        Vec4 p0, p1, p2;
    };
    const std::vector<Case> cases = {
        {"defaults", {}, 400, 200, 800, 400, {0.8f, 0, 0, 0}, {0.5f, 0.5f, 0, 0}, {800, 400, 800, 400}},
        {"half scale", json::Object::from_members({{"scale", 50}}), 400, 200, 800, 400, {0.8f, 0, 0, 0}, {0.5f, 0.5f, 0, 0},
         {400, 200, 800, 400}},
        {"portrait over landscape: fitted to the width", {}, 100, 300, 800, 400, {0.8f, 0, 0, 0}, {0.5f, 0.5f, 0, 0},
         {800, 2400, 800, 400}},
        {"moved, turned, behind and in the sky",
         json::Object::from_members({{"amount", 40}, {"x", -100}, {"y", 50}, {"rotate", 90}, {"behind", true}, {"sky", true}}),
         10, 10, 20, 10, {0.4f, 0, 1, 1}, {0, 0.75f, 90 * 0.017453292f, 0}, {20, 20, 20, 10}},
        {"switches only when literally true", json::Object::from_members({{"behind", 1}, {"sky", "true"}}), 1, 1, 1, 1,
         {0.8f, 0, 0, 0}, {0.5f, 0.5f, 0, 0}, {1, 1, 1, 1}},
        {"zero sizes count as 1", {}, 0, 0, 0, 0, {0.8f, 0, 0, 0}, {0.5f, 0.5f, 0, 0}, {1, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        PassUniforms u;
        u.p3 = {9, 9, 9, 9};
        u.flags = {2, 0, 0, 0};
        u.overlay_placement(c.params, c.pw, c.ph, c.w, c.h);
        EXPECT_EQ(u.p0, c.p0) << c.name;
        EXPECT_EQ(u.p1, c.p1) << c.name;
        EXPECT_EQ(u.p2, c.p2) << c.name;
        EXPECT_EQ(u.p3, (Vec4{9, 9, 9, 9})) << c.name;
        EXPECT_EQ(u.flags, (Vec4{2, 0, 0, 0})) << c.name;
    }
    // Blend texts are compared exactly.
    const std::vector<std::pair<json::Value, float>> blends = {
        {"screen", 0}, {"multiply", 1}, {"overlay", 2}, {"soft light", 3}, {"normal", 4},
        {"Multiply", 0}, {"softlight", 0}, {json::Value(3), 0}, {json::Value(), 0}};
    for (const auto& [blend, code] : blends) {
        PassUniforms u;
        u.overlay_placement(json::Object::from_members({{"blend", blend}}), 2, 2, 2, 2);
        EXPECT_EQ(u.p0[1], code) << json::to_string(blend);
    }
}

// An overlay picture as an Rgba8Unorm texture of w x h bytes.
RenderTarget picture(Engine& engine, std::uint32_t w, std::uint32_t h, const std::vector<std::uint8_t>& rgba) {
    return engine.upload_rgba8(w, h, rgba);
}

float blend_channel(int mode, float b, float t) {
    const float bc = test::sat(b), sc = test::sat(t), over = std::max(b - 1, 0.0f);
    switch (mode) {
        case 0: return 1 - (1 - bc) * (1 - sc) + over;
        case 1: return bc * sc + over;
        case 2: return (bc < 0.5f ? 2 * bc * sc : 1 - 2 * (1 - bc) * (1 - sc)) + over;
        case 3: return (sc < 0.5f ? bc - (1 - 2 * sc) * bc * (1 - bc) : bc + (2 * sc - 1) * (std::sqrt(std::max(bc, 0.0f)) - bc)) + over;
        default: return t;
    }
}

// Where the placed picture covers the frame pixel (x, y), with its 1.5-pixel soft edge.
float inside(float x, float y, std::uint32_t w, std::uint32_t h, const PassUniforms& u) {
    const float fx = ((x + 0.5f) / w - u.p1[0]) * u.p2[2], fy = ((y + 0.5f) / h - u.p1[1]) * u.p2[3];
    const float cs = std::cos(u.p1[2]), sn = std::sin(u.p1[2]);
    const float dx = (cs * fx + sn * fy) / u.p2[0] + 0.5f, dy = (cs * fy - sn * fx) / u.p2[1] + 0.5f;
    const float ex = 1.5f / u.p2[0], ey = 1.5f / u.p2[1];
    return test::smoothstep(-ex, ex, dx) * (1 - test::smoothstep(1 - ex, 1 + ex, dx)) * test::smoothstep(-ey, ey, dy) *
           (1 - test::smoothstep(1 - ey, 1 + ey, dy));
}

// A ramp with light above white along the bottom row.
test::Picture background(std::uint32_t w, std::uint32_t h) {
    test::Picture p{w, h, {}};
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            const float v = y + 1 == h ? 2.6f : 0.02f + 0.9f * x / (w - 1);
            p.rgba.insert(p.rgba.end(), {v, 0.5f * v + 0.1f * y / h, 1 - 0.8f * v, 1});
        }
    return p;
}

TEST(OverlayTool, BlendsThePlacedPictureInEveryMode) {
    Engine engine = test::make_tool_engine();
    GpuAssetCache cache;
    // A flat picture (filtering reads its colour exactly) of coverage 200 / 255.
    const std::array<std::uint8_t, 4> colour{230, 90, 40, 200};
    std::vector<std::uint8_t> flat;
    for (int i = 0; i < 6 * 3; ++i) flat.insert(flat.end(), colour.begin(), colour.end());
    cache.overlays.emplace("leak", picture(engine, 6, 3, flat));
    const test::Picture p = background(48, 24);
    const std::array<std::string_view, 5> modes{"screen", "multiply", "overlay", "soft light", "normal"};
    for (int mode = 0; mode < 5; ++mode) {
        const json::Object params = json::Object::from_members(
            {{"asset", "leak"}, {"blend", modes[mode]}, {"amount", 70}, {"scale", 60}, {"x", 20}, {"y", -30}, {"rotate", 25}});
        PassUniforms u;
        u.overlay_placement(params, 6, 3, 48, 24);
        const test::Picture out = test::apply(engine, p, test::tool_edit("overlay", params), cache);
        for (std::uint32_t y = 0; y < p.height; ++y)
            for (std::uint32_t x = 0; x < p.width; ++x) {
                const float a = test::sat(colour[3] / 255.0f * inside(static_cast<float>(x), static_cast<float>(y), 48, 24, u) * 0.7f);
                for (int ch = 0; ch < 3; ++ch) {
                    const float b = test::enc1(p.at(x, y)[ch]);
                    const float want = test::dec1(b + (blend_channel(mode, b, colour[ch] / 255.0f) - b) * a);
                    test::expect_near(out.at(x, y)[ch], want, 2e-3f, 4e-3f,
                                      std::string(modes[mode]) + " at " + std::to_string(x) + "," + std::to_string(y));
                }
            }
        // Light above white under screen: the blend works on 1 and the rest rides along.
        if (mode == 0) {
            EXPECT_NEAR(out.at(30, 23)[0], 2.6f, 2.6f * 3e-3f);
        }
    }
    EXPECT_EQ(tool_pass("overlay").label, "t_overlay");
}

TEST(OverlayTool, NormalModeShowsThePictureWhereItIsPlaced) {
    Engine engine = test::make_tool_engine();
    GpuAssetCache cache;
    // Four colours in blocks of 2 x 2 texels, so each block's middle samples one colour.
    const std::array<std::array<std::uint8_t, 3>, 4> colours{{{255, 0, 0}, {0, 200, 0}, {0, 0, 150}, {90, 180, 255}}};
    std::vector<std::uint8_t> blocks;
    for (std::uint32_t y = 0; y < 4; ++y)
        for (std::uint32_t x = 0; x < 8; ++x) {
            const auto& c = colours[x / 2 % 2 + 2 * (y / 2)];
            blocks.insert(blocks.end(), {c[0], c[1], c[2], 255});
        }
    cache.overlays.emplace("blocks", picture(engine, 8, 4, blocks));
    cache.overlays.emplace("other", picture(engine, 8, 4, blocks));
    test::Picture p{64, 32, std::vector<float>(64 * 32 * 4, 0.3f)};
    // Scale 50 on a frame of the picture's aspect: 32 x 16 frame pixels, centred at x 50 (three
    // quarters across) and y -50 (a quarter down): columns 32..64, rows 0..16; each texel 4 x 4.
    const json::Object params = json::Object::from_members(
        {{"asset", "blocks"}, {"blend", "normal"}, {"amount", 100}, {"scale", 50}, {"x", 50}, {"y", -50}});
    const test::Picture out = test::apply(engine, p, test::tool_edit("overlay", params), cache);
    for (std::uint32_t bx = 0; bx < 4; ++bx)
        for (std::uint32_t by = 0; by < 2; ++by) {
            // The middle of block (bx, by): texel (2 bx + 1, 2 by + 1) at frame pixels 32 + 8 bx + 4, 8 by + 4.
            const auto& c = colours[bx % 2 + 2 * by];
            for (int ch = 0; ch < 3; ++ch)
                EXPECT_NEAR(out.at(32 + 8 * bx + 4, 8 * by + 4)[ch], test::dec1(c[ch] / 255.0f), 2e-3f) << bx << "," << by;
        }
    // Outside the placed picture the photo stays; the soft edge is 1.5 pixels each side.
    for (const auto& [x, y] : std::vector<std::pair<std::uint32_t, std::uint32_t>>{{0, 0}, {29, 8}, {40, 18}, {10, 30}})
        EXPECT_NEAR(out.at(x, y)[0], 0.3f, 1e-3f) << x << "," << y;
    // Half a pixel outside the left border a third of the edge's width is covered; 1.5 inside, all.
    const float b = test::enc1(0.3f);
    EXPECT_NEAR(out.at(31, 4)[0], test::dec1(b + (1 - b) * test::smoothstep(0, 1, 1.0f / 3)), 2e-3f);
    EXPECT_NEAR(out.at(33, 4)[0], 1.0f, 1e-3f);

    // A name that is not resident is no picture, never another loaded one; no picture at all is
    // the same.
    const auto unchanged = [&](const GpuAssetCache& assets, std::string_view asset) {
        json::Object other = params;
        other.insert_or_assign("asset", std::string(asset));
        const test::Picture same = test::apply(engine, p, test::tool_edit("overlay", other), assets);
        for (std::size_t i = 0; i < same.rgba.size(); ++i) EXPECT_NEAR(same.rgba[i], p.rgba[i], 1e-3f) << asset;
    };
    unchanged(cache, "missing");
    unchanged(GpuAssetCache{}, "blocks");
}

TEST(OverlayTool, KeepsBehindTheSubjectAndInsideTheSky) {
    Engine engine = test::make_tool_engine();
    const std::uint32_t w = 32, h = 32;
    GpuAssetCache cache;
    std::vector<std::uint8_t> white(4 * 4 * 4, 255);
    cache.overlays.emplace("white", picture(engine, 4, 4, white));
    // Sky above the middle row, darker ground below with the same edge; subject on the left.
    test::Picture p{w, h, {}};
    std::vector<std::uint8_t> sky, subject;
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            const float v = y < h / 2 ? 0.6f : 0.05f;
            p.rgba.insert(p.rgba.end(), {v, v, v, 1});
            sky.push_back(y < h / 2 ? 255 : 0);
            subject.push_back(x < w / 2 ? 255 : 0);
        }
    const auto run = [&](const GpuAssetCache& assets, json::Object extra) {
        json::Object params = json::Object::from_members({{"asset", "white"}, {"blend", "normal"}, {"amount", 100}, {"scale", 150}});
        for (const auto& [k, v] : extra) params.insert_or_assign(k, v);
        return test::apply(engine, p, test::tool_edit("overlay", params), assets);
    };
    const auto covered = [](const test::Picture& out, std::uint32_t x, std::uint32_t y) { return out.at(x, y)[0] > 0.99f; };
    // Without planes "behind" and "sky" change nothing: the overlay covers everything.
    const test::Picture plain = run(cache, json::Object::from_members({{"behind", true}, {"sky", true}}));
    EXPECT_TRUE(covered(plain, 4, 4) && covered(plain, 28, 28));

    GpuAssetCache with = cache.share();
    with.planes.emplace(static_cast<std::uint8_t>(AiTarget::Subject), engine.upload_gray8(w, h, subject));
    with.planes.emplace(static_cast<std::uint8_t>(AiTarget::Sky), engine.upload_gray8(w, h, sky));
    const test::Picture behind = run(with, json::Object::from_members({{"behind", true}}));
    EXPECT_NEAR(behind.at(4, 4)[0], 0.6f, 1e-3f);  // the subject stays in front
    EXPECT_NEAR(behind.at(4, 28)[0], 0.05f, 1e-3f);
    EXPECT_TRUE(covered(behind, 28, 4) && covered(behind, 28, 28));
    // Only in the sky (the plane refined along the photo's edges): the ground stays.
    const test::Picture in_sky = run(with, json::Object::from_members({{"sky", true}}));
    for (const std::uint32_t x : {2u, 16u, 30u}) {
        EXPECT_TRUE(covered(in_sky, x, 3)) << x;
        EXPECT_NEAR(in_sky.at(x, 28)[0], 0.05f, 1e-3f) << x;
    }
    // Neither switch: the planes are bound but do not cut.
    const test::Picture both = run(with, {});
    EXPECT_TRUE(covered(both, 4, 4) && covered(both, 4, 28));
    EXPECT_EQ(engine.device().stats().errors, 0u) << engine.device().last_error();
}

}  // namespace
}  // namespace vantorel::engine
