#include <gtest/gtest.h>

#include "landscape_helpers.hpp"
#include "shaders.hpp"

namespace vantorel::engine {
namespace {

using namespace test;

// A sky picture of w x h sRGB bytes with Rec.709 primaries, rows from `top` to `bottom`.
RenderTarget sky_picture(Engine& engine, std::uint32_t w, std::uint32_t h, std::array<std::uint8_t, 3> top,
                         std::array<std::uint8_t, 3> bottom, std::uint32_t bottom_rows = 0) {
    std::vector<std::uint8_t> rgba;
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            const auto& c = y >= h - bottom_rows ? bottom : top;
            rgba.insert(rgba.end(), {c[0], c[1], c[2], 255});
        }
    return engine.upload_rgba8(w, h, rgba);
}

// The decoded Rec.2020 colour of an sRGB byte triple, warmed and brightened as the sky tool does.
V3 sky_colour(std::array<std::uint8_t, 3> c, float warmth, float brightness) {
    const V3 l{dec1(c[0] / 255.0f), dec1(c[1] / 255.0f), dec1(c[2] / 255.0f)};
    const V3 r{0.6274039f * l[0] + 0.329283f * l[1] + 0.0433131f * l[2], 0.0690973f * l[0] + 0.9195404f * l[1] + 0.0113623f * l[2],
               0.0163914f * l[0] + 0.0880133f * l[1] + 0.8955953f * l[2]};
    const V3 w = warm(r, warmth);
    const float g = std::exp2(1.3f * brightness);
    return {w[0] * g, w[1] * g, w[2] * g};
}

GpuAssetCache sky_assets(Engine& engine) {
    GpuAssetCache assets;
    add_plane(engine, assets, AiTarget::Sky, sky_plane(engine));
    return assets;
}

constexpr std::array<std::uint8_t, 3> kOrange{230, 140, 60};
constexpr std::array<std::uint8_t, 3> kDeep{20, 40, 120};

TEST(Sky, WithoutAPictureAPlaneOrAStrengthTheInputStays) {
    Engine engine = make_tool_engine();
    const Picture p = landscape_scene();
    GpuAssetCache with_all = sky_assets(engine);
    with_all.skies.emplace("sunset", sky_picture(engine, 4, 4, kOrange, kOrange));
    GpuAssetCache no_plane;
    no_plane.skies.emplace("sunset", sky_picture(engine, 4, 4, kOrange, kOrange));
    const GpuAssetCache no_skies = sky_assets(engine);
    struct Case {
        const char* name;
        const GpuAssetCache* assets;
        json::Object params;
    };
    const Case cases[] = {
        {"amount 0", &with_all, json::Object::from_members({{"asset", "sunset"}, {"amount", 0}})},
        {"no sky plane", &no_plane, json::Object::from_members({{"asset", "sunset"}})},
        {"no sky pictures", &no_skies, json::Object::from_members({{"asset", "sunset"}})},
        {"a sky that is not loaded", &with_all, json::Object::from_members({{"asset", "dawn"}})},
    };
    for (const Case& c : cases)
        for (const bool masked : {false, true}) {
            const EditRun run = run_edit(engine, p, landscape_edit("sky", c.params, masked), *c.assets);
            EXPECT_TRUE(run.same_texture) << c.name;
            EXPECT_EQ(run.passes, 0u) << c.name;
        }
}

// A sky plane without sky anywhere leaves the picture as it was, with relight and haze too; a
// water plane without water gives the floats of no water plane, with no refinement and no
// mirrored sky.
TEST(Sky, APlaneWithoutSkyLeavesThePictureAndOneWithoutWaterCountsAsNone) {
    Engine engine = make_tool_engine();
    const Picture p = landscape_scene();
    const auto empty = [&] { return plane_of(engine, kW / 4, kH / 4, [](std::uint32_t, std::uint32_t) { return 0.0f; }); };
    const json::Object params =
        json::Object::from_members({{"asset", "sunset"}, {"relight", 80}, {"haze", 60}, {"reflection", 50}});
    GpuAssetCache no_sky;
    add_plane(engine, no_sky, AiTarget::Sky, empty());
    no_sky.skies.emplace("sunset", sky_picture(engine, 8, 8, kOrange, kOrange));
    for (const bool masked : {false, true}) {
        const std::uint64_t skies = engine.passes("t_sky");
        const EditRun run = run_edit(engine, p, landscape_edit("sky", params, masked), no_sky);
        EXPECT_TRUE(run.same_texture) << masked;
        EXPECT_EQ(engine.passes("t_sky"), skies) << masked;
    }

    GpuAssetCache dry = sky_assets(engine);
    dry.skies.emplace("sunset", sky_picture(engine, 8, 8, kOrange, kOrange));
    GpuAssetCache no_water = sky_assets(engine);
    no_water.skies.emplace("sunset", sky_picture(engine, 8, 8, kOrange, kOrange));
    add_plane(engine, no_water, AiTarget::Water, empty());
    const Picture without = run_edit(engine, p, landscape_edit("sky", params), dry).out;
    const std::uint64_t refines = engine.passes("ls_pair"), places = engine.passes("sky_place");
    const EditRun with_empty = run_edit(engine, p, landscape_edit("sky", params), no_water);
    EXPECT_EQ(engine.passes("ls_pair"), refines);
    EXPECT_EQ(engine.passes("sky_place"), places + 1);
    ASSERT_FALSE(with_empty.same_texture);
    ASSERT_EQ(with_empty.out.rgba.size(), without.rgba.size());
    for (std::size_t i = 0; i < without.rgba.size(); ++i) ASSERT_EQ(with_empty.out.rgba[i], without.rgba[i]) << i;
    // The same water plane with water in it is refined and mirrored.
    GpuAssetCache wet = sky_assets(engine);
    wet.skies.emplace("sunset", sky_picture(engine, 8, 8, kOrange, kOrange));
    add_plane(engine, wet, AiTarget::Water, water_plane(engine));
    run_edit(engine, p, landscape_edit("sky", params), wet);
    EXPECT_EQ(engine.passes("ls_pair"), refines + 1);
    EXPECT_EQ(engine.passes("sky_place"), places + 3);
}

// The passes read the statistics as texels: the very floats of the linear sample at each texel's
// centre, over values far apart in every channel and neighbours of every sign.
TEST(Sky, StatisticsReadAsTexelsEqualTheirLinearSamples) {
    Engine engine = make_tool_engine();
    const std::vector<float> values{0.3f,  -2.5f, 1e4f,  0.001f, 7.0f,   0.5f, -0.125f, 65000.0f,
                                    1e-5f, 3.25f, -900.f, 0.875f, 12.5f, -1e-3f, 0.2f,  1.0f};
    // Half floats, as the chain's statistics are.
    const RenderTarget stats = Engine::upload_rgba16f(engine.device(), engine.queue(), 4, 1, values);
    const RenderTarget none = Engine::upload_rgba16f(engine.device(), engine.queue(), 1, 1, std::vector<float>(4, 0.0f));
    const std::string source = std::string(embedded::engine_shaders::find("prelude/sky_st.glsl")) +
                               "\nvec4 fs_main(VsOut v) {\n"
                               "    int i = int(v.position.x) % 4;\n"
                               "    vec4 linear = textureLod(t_aux2, vec2((float(i) + 0.5) / 4.0, 0.5), 0.0);\n"
                               "    return int(v.position.x) < 4 ? st(i) : linear;\n"
                               "}\n";
    gpu::CommandEncoder encoder = engine.device().create_command_encoder("test");
    RenderTarget out = engine.target(8, 1, gpu::TextureFormat::Rgba32Float);
    engine.run_pass(encoder, "t_sky_st", source, out, none, nullptr, &stats, nullptr, {});
    engine.queue().submit(encoder.finish());
    const auto got = engine.read_picture(out);
    ASSERT_TRUE(got) << got.error().message();
    for (std::size_t i = 0; i < 16; ++i) {
        EXPECT_EQ((*got)[i], (*got)[16 + i]) << "texel " << i / 4 << " channel " << i % 4;
        EXPECT_NEAR((*got)[i], values[i], std::fabs(values[i]) * 1e-3f + 1e-7f) << "texel " << i / 4 << " channel " << i % 4;
    }
    EXPECT_EQ(engine.device().stats().errors, 0u) << engine.device().last_error();
}

// Rendered with water and its mirror, the chain gives its targets back as it goes: few of the
// frame's size are held at once, and the second frame makes no texture and draws the same bytes.
TEST(Sky, HoldsFewFrameSizedTargetsAtOnce) {
    Engine engine = make_tool_engine();
    const Picture p = landscape_scene();
    GpuAssetCache wet = sky_assets(engine);
    wet.skies.emplace("sunset", sky_picture(engine, 8, 8, kOrange, kOrange));
    add_plane(engine, wet, AiTarget::Water, water_plane(engine));
    add_plane(engine, wet, AiTarget::Depth, plane_of(engine, 8, 8, [](auto, auto y) { return y / 8.0f; }));
    const RenderTarget source = float_texture(engine, kW, kH, p.rgba);
    Recipe recipe;
    recipe.edits.push_back(landscape_edit("sky", json::Object::from_members({{"asset", "sunset"}, {"reflection", 60}, {"defocus", 30}})));
    RenderOptions options;
    options.width = kW;
    options.height = kH;
    const auto bytes = [&](const RenderTarget& t) {
        auto read = Engine::read_texture(engine.device(), engine.queue(), t, 4);
        EXPECT_TRUE(read) << read.error().message();
        return read ? std::move(*read) : std::vector<std::uint8_t>{};
    };
    const std::uint64_t places = engine.passes("sky_place");
    RenderTarget first = engine.render(source, true, recipe, wet, options, gpu::TextureFormat::Rgba8Unorm, false);
    EXPECT_EQ(engine.passes("sky_place"), places + 2) << "the mirror ran";
    EXPECT_LE(engine.last_render().full_size_peak, 12u);
    const auto want = bytes(first);
    const auto made = engine.device().stats().textures_created;
    RenderTarget again = engine.render(source, true, recipe, wet, options, gpu::TextureFormat::Rgba8Unorm, false, std::move(first));
    EXPECT_EQ(engine.device().stats().textures_created, made);
    EXPECT_LE(engine.last_render().full_size_peak, 12u);
    EXPECT_EQ(bytes(again), want);
}

// Inside a small white cloud the clear-sky estimate K2 lies nearer the surrounding blue than the
// plain sky mean K1, since lighter pixels barely count in it.
TEST(Sky, ClearSkyEstimateLooksPastClouds) {
    Engine engine = make_tool_engine();
    const Picture p = landscape_scene();
    const RenderTarget input = float_texture(engine, kW, kH, p.rgba);
    const RenderTarget plane = sky_plane(engine);
    PassUniforms u = PassUniforms::for_tool("sky", {}, kW, kH);
    gpu::CommandEncoder encoder = engine.device().create_command_encoder("test");
    const float r = 0.012f * kW;
    RenderTarget k1 = engine.sky_fill(encoder, input, plane, input, 0, 0, r, u);
    RenderTarget k2 = engine.sky_fill(encoder, input, plane, k1, 0, 1, r, u);
    engine.queue().submit(encoder.finish());
    const auto px1 = engine.read_picture(k1);
    const auto px2 = engine.read_picture(k2);
    ASSERT_TRUE(px1 && px2);
    const V3 blue{enc1(kBlue[0]), enc1(kBlue[1]), enc1(kBlue[2])};
    const auto dist = [&](const std::vector<float>& px) {
        const float* c = &px[(20 * kW + 40) * 4];
        return std::hypot(c[0] - blue[0], c[1] - blue[1], c[2] - blue[2]);
    };
    EXPECT_LT(dist(*px2), 0.5f * dist(*px1));
    EXPECT_LT(dist(*px2), 0.05f);
}

// At amount 100 with no haze and no relight: deep sky takes the one-colour picture's colour
// (decoded into Rec.2020, warmed and brightened), land keeps its own and the thin mast stays dark.
TEST(Sky, MatteReplacesClearSkyAndKeepsLandAndMast) {
    Engine engine = make_tool_engine();
    const Picture p = landscape_scene();
    GpuAssetCache assets = sky_assets(engine);
    assets.skies.emplace("sunset", sky_picture(engine, 8, 8, kOrange, kOrange));
    const EditRun run = run_edit(
        engine, p,
        landscape_edit("sky", json::Object::from_members({{"asset", "sunset"}, {"haze", 0}, {"relight", 0}, {"warmth", 30}, {"brightness", -20}})),
        assets);
    ASSERT_FALSE(run.same_texture);
    const V3 want = sky_colour(kOrange, 0.3f, -0.2f);
    for (const auto& [x, y] : {std::pair{150u, 10u}, {20u, 40u}, {80u, 5u}})
        for (int ch = 0; ch < 3; ++ch) expect_near(run.out.at(x, y)[ch], want[ch], 4e-3f, 1e-2f, "deep sky");
    for (const auto& [x, y] : {std::pair{30u, 80u}, {150u, 120u}})
        for (int ch = 0; ch < 3; ++ch) expect_near(run.out.at(x, y)[ch], kLand[ch], 3e-3f, 1e-2f, "land");
    const float* mast = run.out.at(kMast, 45);
    EXPECT_LT(luma({mast[0], mast[1], mast[2]}), 0.3f * luma(want)) << "the mast is no sky";
}

// A picture as wide as three times its height covers the frame down to the measured horizon
// (row 64 of 128): its bottom band sits just above it and its top at the frame's top. Offset and
// flip fold it, never leaving a hole.
TEST(Sky, PictureSitsOnTheHorizonAndFoldsWhenMoved) {
    Engine engine = make_tool_engine();
    const Picture p = landscape_scene();
    GpuAssetCache assets = sky_assets(engine);
    assets.skies.emplace("band", sky_picture(engine, 48, 16, kDeep, kOrange, 4));
    const V3 deep = sky_colour(kDeep, 0, 0), orange = sky_colour(kOrange, 0, 0);
    const auto sky_of = [&](json::Object extra) {
        json::Object params = json::Object::from_members({{"asset", "band"}, {"haze", 0}, {"relight", 0}});
        for (const auto& [k, v] : extra) params.insert_or_assign(k, v);
        return run_edit(engine, p, landscape_edit("sky", params), assets).out;
    };
    const Picture placed = sky_of({});
    for (int ch = 0; ch < 3; ++ch) {
        expect_near(placed.at(150, 58)[ch], orange[ch], 4e-3f, 2e-2f, "bottom band above the horizon");
        expect_near(placed.at(150, 8)[ch], deep[ch], 4e-3f, 2e-2f, "top");
    }
    for (const json::Object& moved : {json::Object::from_members({{"offsetX", 70}}), json::Object::from_members({{"flip", true}}),
                                      json::Object::from_members({{"offsetX", -100}, {"flip", true}, {"horizon", 60}})}) {
        const Picture out = sky_of(moved);
        for (std::uint32_t y = 2; y < 50; y += 4)
            for (std::uint32_t x = 2; x < kW; x += 6) {
                if (in_cloud(x, y) || (x + 8 > kMast && x < kMast + 10)) continue;
                const float* c = out.at(x, y);
                for (int ch = 0; ch < 3; ++ch) {
                    EXPECT_GE(c[ch], std::min(deep[ch], orange[ch]) - 5e-3f) << json::to_string(json::Value(moved)) << " " << x << "," << y;
                    EXPECT_LE(c[ch], std::max(deep[ch], orange[ch]) + 5e-3f) << x << "," << y;
                }
            }
    }
}

// Far haze needs a depth plane; the mirror runs only with a water plane and a reflection.
TEST(Sky, FarHazeNeedsDepthAndTheMirrorNeedsWater) {
    Engine engine = make_tool_engine();
    const Picture p = landscape_scene();
    GpuAssetCache assets = sky_assets(engine);
    assets.skies.emplace("sunset", sky_picture(engine, 8, 8, kOrange, kOrange));
    const auto run_with = [&](const GpuAssetCache& a, json::Object params) {
        params.insert_or_assign("asset", "sunset");
        return run_edit(engine, p, landscape_edit("sky", params), a);
    };
    // Without depth, haze changes no land pixel.
    const Picture hazy = run_with(assets, json::Object::from_members({{"haze", 100}, {"relight", 100}})).out;
    const Picture clear = run_with(assets, json::Object::from_members({{"haze", 0}, {"relight", 100}})).out;
    for (std::uint32_t y = 70; y < kH; ++y)
        for (std::uint32_t x = 0; x < kW; ++x)
            for (int ch = 0; ch < 3; ++ch) ASSERT_NEAR(hazy.at(x, y)[ch], clear.at(x, y)[ch], 1e-4f) << x << "," << y;
    GpuAssetCache deep = sky_assets(engine);
    deep.skies.emplace("sunset", sky_picture(engine, 8, 8, kOrange, kOrange));
    add_plane(engine, deep, AiTarget::Depth, plane_of(engine, 8, 8, [](auto, auto) { return 1.0f; }));
    const Picture far_hazy = run_with(deep, json::Object::from_members({{"haze", 100}, {"relight", 100}})).out;
    const Picture far_clear = run_with(deep, json::Object::from_members({{"haze", 0}, {"relight", 100}})).out;
    EXPECT_GT(std::fabs(far_hazy.at(30, 80)[2] - far_clear.at(30, 80)[2]), 0.01f) << "far land is hazed";

    GpuAssetCache wet = sky_assets(engine);
    wet.skies.emplace("sunset", sky_picture(engine, 8, 8, kOrange, kOrange));
    add_plane(engine, wet, AiTarget::Water, water_plane(engine));
    const auto places = [&](const GpuAssetCache& a, double reflection) {
        const std::uint64_t before = engine.passes("sky_place");
        run_with(a, json::Object::from_members({{"reflection", reflection}}));
        return engine.passes("sky_place") - before;
    };
    EXPECT_EQ(places(wet, 50), 2u);
    EXPECT_EQ(places(wet, 0), 1u);
    EXPECT_EQ(places(assets, 50), 1u);
    // The mirrored sky tints the water toward the new sky.
    const Picture mirrored = run_with(wet, json::Object::from_members({{"relight", 0}})).out;
    const float* w = mirrored.at(60, 104);
    EXPECT_GT(w[0] / w[2], 1.2f * kWaterColour[0] / kWaterColour[2]);
}

// With planes at the picture's size the water's refinement and the mirrored sky are drawn only
// around the water band; over a pool of bright leftovers the picture is the whole frame's (the
// reference route of `set_full_size_blur`; every blur of the chain runs its full kernel at this
// size), value for value.
TEST(Sky, WaterAndItsMirrorAroundTheBandMatchTheWholePicture) {
    Engine engine = make_tool_engine();
    const Picture p = landscape_scene();
    GpuAssetCache wet;
    add_plane(engine, wet, AiTarget::Sky, plane_of(engine, kW, kH, [](auto, auto y) { return y < kHorizon ? 1.0f : 0.0f; }));
    add_plane(engine, wet, AiTarget::Water, plane_of(engine, kW, kH, [](auto, auto y) { return y >= 96 && y < 112 ? 1.0f : 0.0f; }));
    wet.skies.emplace("sunset", sky_picture(engine, 16, 16, kOrange, kDeep, 6));
    const Edit e = landscape_edit("sky", json::Object::from_members({{"asset", "sunset"}, {"reflection", 80}}));
    const auto planes = engine.passes("ls_plane");
    const auto places = engine.passes("sky_place");
    engine.set_full_size_blur(true);
    const Picture whole = apply(engine, p, e, wet);
    engine.set_full_size_blur(false);
    EXPECT_EQ(engine.passes("ls_plane"), planes) << "the reference refined the water over the whole frame";
    EXPECT_EQ(engine.passes("sky_place"), places + 2) << "the mirror ran";
    soil_pool(engine, kW, kH, 12);
    const Picture around = apply(engine, p, e, wet);
    EXPECT_EQ(engine.passes("ls_plane"), planes + 1) << "the water refined around its band";
    ASSERT_EQ(around.rgba.size(), whole.rgba.size());
    for (std::size_t i = 0; i < whole.rgba.size(); ++i)
        ASSERT_EQ(around.rgba[i], whole.rgba[i]) << "pixel " << i / 4 % kW << ", " << i / 4 / kW << " channel " << i % 4;
    // The mirror tints the water: the band differs from the same sky without reflection.
    const Picture plain =
        apply(engine, p, landscape_edit("sky", json::Object::from_members({{"asset", "sunset"}, {"reflection", 0}})), wet);
    float moved = 0;
    for (std::uint32_t x = 0; x < kW; ++x)
        for (int c = 0; c < 3; ++c) moved = std::max(moved, std::fabs(around.at(x, 104)[c] - plain.at(x, 104)[c]));
    EXPECT_GT(moved, 0.01f);
    EXPECT_EQ(engine.device().stats().errors, 0u) << engine.device().last_error();
}

// The thin-structure pass's fine blur drawn only where the matte reads its term (around the sky
// plane) and 0 beyond: over a pool of bright leftovers, the picture of the whole frame's blur,
// value for value, with and without water and depth.
TEST(Sky, FineBlurAroundTheSkyPlaneMatchesTheWholeFrame) {
    Engine engine = make_tool_engine();
    constexpr std::uint32_t w = 640, h = 480, horizon = 100;
    Picture p{w, h, {}};
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            V3 c = y < horizon ? kBlue : kLand;
            if (y < horizon && x % 97 < 3 && y > 30) c = kMastColour;   // masts the plane misses
            if (y < horizon && (x / 40 + y / 25) % 5 == 0) c = kCloud;
            if (y >= 300 && y < 340) c = kWaterColour;
            p.rgba.insert(p.rgba.end(), {c[0], c[1], c[2], 1.0f});
        }
    GpuAssetCache assets;
    add_plane(engine, assets, AiTarget::Sky,
              plane_of(engine, w / 2, h / 2, [](auto, auto y) { return y < horizon / 2 - 3 ? 1.0f : y < horizon / 2 ? 0.5f : 0.0f; }));
    assets.skies.emplace("sunset", sky_picture(engine, 16, 16, kOrange, kDeep, 6));
    GpuAssetCache wet = assets.share();
    add_plane(engine, wet, AiTarget::Water, plane_of(engine, w / 2, h / 2, [](auto, auto y) { return y >= 150 && y < 170 ? 1.0f : 0.0f; }));
    add_plane(engine, wet, AiTarget::Depth, plane_of(engine, w / 2, h / 2, [](auto, auto y) { return 1.0f - y / 240.0f; }));
    const Edit e = landscape_edit("sky", json::Object::from_members({{"asset", "sunset"}, {"reflection", 60}, {"close", 40}}));
    for (const GpuAssetCache* side : {&assets, &wet}) {
        engine.set_whole_frame_soft_parts(true);
        const auto zeros = engine.passes("sky_zero");
        const Picture whole = apply(engine, p, e, *side);
        engine.set_whole_frame_soft_parts(false);
        EXPECT_EQ(engine.passes("sky_zero"), zeros) << "the reference blurred the whole frame";
        soil_pool(engine, w, h, 12);
        const Picture around = apply(engine, p, e, *side);
        EXPECT_EQ(engine.passes("sky_zero"), zeros + 1) << "the fine blur was drawn around the sky";
        ASSERT_EQ(around.rgba.size(), whole.rgba.size());
        for (std::size_t i = 0; i < whole.rgba.size(); ++i)
            ASSERT_EQ(around.rgba[i], whole.rgba[i]) << "pixel " << i / 4 % w << ", " << i / 4 / w << " channel " << i % 4;
        // The chain replaced the sky.
        EXPECT_GT(std::fabs(around.rgba[(20 * w + 200) * 4] - p.rgba[(20 * w + 200) * 4]), 0.01f);
    }
    EXPECT_EQ(engine.device().stats().errors, 0u) << engine.device().last_error();
}

// With a blur wide enough to run reduced, the mirror placed only as far around the water's blocks
// as that blur reads gives, over the blocks grown by the refinement's reach and the ripple, the
// mirror placed over the whole frame; over a pool of bright leftovers, value for value.
TEST(Sky, MirrorPlacedAroundTheWaterUnderAReducedBlurMatchesTheWholeFrame) {
    Engine engine = make_tool_engine();
    constexpr std::uint32_t w = 640, h = 400;
    std::vector<float> rgba;
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) rgba.insert(rgba.end(), {0.1f + 0.001f * x, 0.2f, 0.1f + 0.001f * y, 1.0f});
    const RenderTarget input = float_texture(engine, w, h, rgba);
    const RenderTarget sky = sky_picture(engine, 16, 16, kOrange, kDeep, 6);
    // Horizon at 0.35 of the height, the water line at 0.6.
    const std::vector<float> st{0.3f, 0.4f, 0.6f, 0.35f, 0.8f, 0.5f, 0.3f, 0.6f, 1, 1, 1, 1, 0.5f, 0.55f, 0.6f, 1};
    const RenderTarget stats = float_texture(engine, 4, 1, st);
    PassUniforms u = PassUniforms::for_tool("sky", {}, w, h);
    u.sky_placement(json::Object::from_members({{"asset", "sunset"}}), 16, 16);
    u.p4 = {1, 0, 0, 0};
    // The water plane's blocks: one row of them, a fifth of the height from the bottom.
    Engine::RedBlocks water{10, 7, std::vector<float>(70, 0.0f), 160, 100};
    for (std::uint32_t x = 2; x < 8; ++x) water.max[5 * 10 + x] = 1;
    constexpr float kSigma = 12;  // reduced by one halving
    constexpr float kRadius = 6;
    const auto mirror = [&](const Engine::RedBlocks* blocks) {
        gpu::CommandEncoder encoder = engine.device().create_command_encoder("test");
        RenderTarget out = engine.sky_mirror(encoder, input, sky, stats, u, kSigma, blocks, kRadius);
        engine.queue().submit(encoder.finish());
        auto read = engine.read_picture(out);
        engine.recycle(std::move(out));
        return read ? *read : std::vector<float>{};
    };
    const auto places = engine.passes("sky_place");
    const std::vector<float> whole = mirror(nullptr);
    soil_pool(engine, w, h, 6);
    const std::vector<float> around = mirror(&water);
    EXPECT_EQ(engine.passes("sky_place"), places + 2);
    ASSERT_EQ(whole.size(), std::size_t{w} * h * 4);
    ASSERT_EQ(around.size(), whole.size());
    // Blocks of 64 x 64 pixels: the marked row spans x 128..511, y 320..383. The refinement's two
    // windows (11 taps and 3 texels each, and 2), a plane texel, the ripple's 5.8 rows and a texel
    // come to 36.8 rows and 30.9 columns: one block and one for the start within a block, so the
    // light pass may read rows 192 to 399, all columns.
    std::size_t differ = 0;
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            const bool near = y >= 192;
            for (int c = 0; c < 4; ++c) {
                const std::size_t i = (std::size_t{y} * w + x) * 4 + c;
                if (near) {
                    ASSERT_EQ(around[i], whole[i]) << "pixel " << x << ", " << y << " channel " << c;
                }
                differ += around[i] != whole[i];
            }
        }
    // Far from the water nothing was placed.
    EXPECT_GT(differ, 0u);
    EXPECT_EQ(engine.device().stats().errors, 0u) << engine.device().last_error();
}

// A photograph-sized frame for the water's soft windows: white noise as the benchmark's photo
// (`noise`), or a sky of drifting clouds over land, a mast and a rippled water band; the planes
// and the graded sky picture of the benchmark.
struct WideCase {
    const char* name;
    std::uint32_t width, height;
    bool noise;
    const char* sky = "graded";
};

Picture wide_scene(const WideCase& c) {
    Picture p{c.width, c.height, {}};
    p.rgba.reserve(std::size_t{c.width} * c.height * 4);
    for (std::uint32_t y = 0; y < c.height; ++y)
        for (std::uint32_t x = 0; x < c.width; ++x) {
            const float u = static_cast<float>(x) / c.width, v = static_cast<float>(y) / c.height;
            V3 col;
            if (c.noise) {
                col = {1.2f * hash2(x, y), 1.2f * hash2(x + 7919.0f, y), 1.2f * hash2(x, y + 7919.0f)};
            } else if (v < 0.45f) {
                const float cloud = smoothstep(0.55f, 0.75f, fbm2(8 * u, 5 * v));
                col = {0.08f + 0.1f * v + 0.8f * cloud, 0.2f + 0.15f * v + 0.7f * cloud, 0.7f - 0.2f * v + 0.2f * cloud};
                if (std::fabs(u - 0.3f) < 1.5f / c.width && v > 0.2f) col = kMastColour;
            } else if (v > 0.75f && v < 0.9f) {
                const float ripple = 0.04f * std::sin(0.9f * static_cast<float>(y) + 3 * fbm2(20 * u, 2 * v));
                col = {0.12f + ripple, 0.16f + ripple, 0.2f + ripple};
            } else {
                const float t = fbm2(30 * u, 30 * v);
                col = {0.1f + 0.1f * t, 0.18f + 0.12f * t, 0.05f + 0.05f * t};
            }
            p.rgba.insert(p.rgba.end(), {col[0], col[1], col[2], 1.0f});
        }
    return p;
}

GpuAssetCache wide_assets(Engine& engine) {
    constexpr std::uint32_t pw = 1024, ph = 683;
    GpuAssetCache assets;
    const auto band = [](float top, float bottom) {
        return [=](std::uint32_t, std::uint32_t y) { return y >= top * ph && y < bottom * ph ? 1.0f : 0.0f; };
    };
    add_plane(engine, assets, AiTarget::Sky, plane_of(engine, pw, ph, band(0.0f, 0.45f)));
    add_plane(engine, assets, AiTarget::Water, plane_of(engine, pw, ph, band(0.75f, 0.9f)));
    add_plane(engine, assets, AiTarget::Depth, plane_of(engine, pw, ph, [](auto, auto y) { return 1.0f - float(y) / ph; }));
    std::vector<std::uint8_t> sky;
    for (std::uint32_t y = 0; y < 576; ++y)
        for (std::uint32_t x = 0; x < 1024; ++x)
            sky.insert(sky.end(), {static_cast<std::uint8_t>(30 + 200 * y / 576), static_cast<std::uint8_t>(60 + 90 * y / 576),
                                   static_cast<std::uint8_t>(160 - 90 * y / 576), 255});
    assets.skies.emplace("graded", engine.upload_rgba8(1024, 576, sky));
    // Every byte value in each channel, hard steps between neighbouring texels.
    std::vector<std::uint8_t> bytes;
    for (std::uint32_t y = 0; y < 64; ++y)
        for (std::uint32_t x = 0; x < 256; ++x)
            bytes.insert(bytes.end(), {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>((x * 7 + y) % 256),
                                       static_cast<std::uint8_t>(255 - (x + 3 * y) % 256), 255});
    assets.skies.emplace("bytes", engine.upload_rgba8(256, 64, bytes));
    return assets;
}

// The refined water only weighs the mirror's tint, the far haze and the gaps' cut, so its fit's
// windows of sigma 4 to 8 (0.003 of the long side: 1,334 to 2,666 pixels) are taken at every second
// column, and the placement decodes the sky picture by a polynomial; the sky chain's display stays
// within one 8-bit step of the windows at every column and the pow's decoding.
TEST(Sky, WaterWindowsAtEverySecondColumnAndThePolynomialDecodingStayWithinAStep) {
    Engine engine = make_tool_engine();
    const GpuAssetCache assets = wide_assets(engine);
    const WideCase cases[] = {{"noise at the preview's size", 2560, 1706, true},
                              {"landscape at the preview's size", 2560, 1706, false},
                              {"landscape, sigma 6", 2000, 1333, false},
                              {"noise, sigma 4.2", 1400, 933, true},
                              {"landscape, sigma 4.2", 1400, 933, false},
                              {"landscape, every byte in the sky", 1400, 933, false, "bytes"},
                              {"landscape, sigma 3, every byte in the sky", 1000, 667, false, "bytes"}};
    for (const WideCase& c : cases) {
        Recipe recipe;
        recipe.edits.push_back(landscape_edit("sky", json::Object::from_members({{"asset", c.sky}, {"defocus", 30}})));
        const Picture p = wide_scene(c);
        const RenderTarget source = float_texture(engine, c.width, c.height, p.rgba);
        RenderOptions options;
        options.width = c.width;
        options.height = c.height;
        const auto display = [&](bool reference) {
            engine.set_full_width_windows(reference);
            engine.set_pow_sky_decode(reference);
            RenderTarget out = engine.render(source, true, recipe, assets, options, gpu::TextureFormat::Rgba8Unorm, false);
            engine.set_full_width_windows(false);
            engine.set_pow_sky_decode(false);
            auto bytes = Engine::read_texture(engine.device(), engine.queue(), out, 4);
            EXPECT_TRUE(bytes) << bytes.error().message();
            return bytes ? std::move(*bytes) : std::vector<std::uint8_t>{};
        };
        const auto halves = engine.passes("gauss_half");
        const auto pows = engine.passes("sky_place#pow");
        const std::vector<std::uint8_t> full = display(true);
        EXPECT_EQ(engine.passes("gauss_half"), halves) << c.name << ": the reference took every column";
        EXPECT_EQ(engine.passes("sky_place#pow"), pows + 2) << c.name << ": the reference decoded by the pow";
        const std::vector<std::uint8_t> halved = display(false);
        EXPECT_EQ(engine.passes("gauss_half"), halves + (c.width >= 1334 ? 1 : 0)) << c.name << ": the fit's windows at every second column";
        EXPECT_EQ(engine.passes("sky_place#pow"), pows + 2) << c.name;
        ASSERT_EQ(halved.size(), full.size());
        int worst = 0;
        std::size_t moved = 0;
        for (std::size_t i = 0; i < full.size(); ++i) {
            const int d = std::abs(int{halved[i]} - int{full[i]});
            worst = std::max(worst, d);
            moved += d != 0;
        }
        std::printf("%s: %zu of %zu values a step apart, at most %d\n", c.name, moved, full.size(), worst);
        EXPECT_LE(worst, 1) << c.name;
    }
    EXPECT_EQ(engine.device().stats().errors, 0u) << engine.device().last_error();
}

}  // namespace
}  // namespace vantorel::engine
