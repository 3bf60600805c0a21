#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "portrait_helpers.hpp"

namespace vantorel::engine {
namespace {

using test::Picture;
using test::V3;

constexpr V3 kSkin{0.62f, 0.42f, 0.32f};

Edit skin_edit(std::vector<json::Object::Member> members) { return test::tool_edit("skin", test::params(std::move(members))); }

// A multiplicative ripple of +-3 % that differs from pixel to pixel.
float ripple(std::uint32_t x, std::uint32_t y) { return 1.0f + 0.06f * (test::hash2(static_cast<float>(x), static_cast<float>(y)) - 0.5f); }

Picture painted(std::uint32_t w, std::uint32_t h, V3 (*colour)(std::uint32_t, std::uint32_t)) {
    Picture p{w, h, {}};
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            const V3 c = colour(x, y);
            p.rgba.insert(p.rgba.end(), {c[0], c[1], c[2], 1.0f});
        }
    return p;
}

GpuAssetCache skin_plane_of(Engine& engine, std::uint32_t w, std::uint32_t h, std::uint8_t value) {
    GpuAssetCache assets;
    assets.planes.emplace(test::kSkinPlane, test::upload(engine, testing::flat_plane(w, h, value)));
    return assets;
}

void expect_unchanged(const Picture& out, const Picture& in, float tol, const std::string& name) {
    ASSERT_EQ(out.rgba.size(), in.rgba.size()) << name;
    float worst = 0;
    for (std::size_t i = 0; i < in.rgba.size(); ++i) worst = std::max(worst, std::fabs(out.rgba[i] - in.rgba[i]));
    EXPECT_LT(worst, tol) << name;
}

// Pool targets of w x h in both formats the chain draws into, left holding 0.7 everywhere, so a
// pass reading beyond what was drawn for it reads that.
void soil_pool(Engine& engine, std::uint32_t w, std::uint32_t h, int count) {
    std::vector<RenderTarget> soiled;
    gpu::CommandEncoder encoder = engine.device().create_command_encoder("test");
    for (const auto format : {gpu::TextureFormat::Rgba16Float, gpu::TextureFormat::R16Float})
        for (int i = 0; i < count; ++i) {
            soiled.push_back(engine.target(w, h, format));
            engine.run_pass(encoder, "test_light", "vec4 fs_main(VsOut v) { return vec4(0.7); }", soiled.back(),
                            engine.default_texture(), nullptr, nullptr, nullptr, {});
        }
    engine.queue().submit(encoder.finish());
    for (RenderTarget& t : soiled) engine.recycle(std::move(t));
}

TEST(SkinRetouch, TextureAloneIsOneExactCopy) {
    Engine engine = test::make_tool_engine();
    const Picture p = painted(40, 30, [](std::uint32_t x, std::uint32_t y) {
        return V3{kSkin[0] * ripple(x, y), kSkin[1], -0.02f * static_cast<float>(x % 3)};
    });
    for (const auto& e : {skin_edit({{"texture", 20}}), skin_edit({}), skin_edit({{"smooth", "high"}, {"texture", 90}})}) {
        const auto copies = engine.passes("copy");
        const auto passes = engine.passes();
        const auto out = test::offer(engine, p, e, {});
        ASSERT_TRUE(out);
        EXPECT_EQ(engine.passes("copy"), copies + 1);
        EXPECT_EQ(engine.passes(), passes + 1);
        expect_unchanged(*out, p, 6e-4f, "copy");
    }
}

TEST(SkinRetouch, BlemishAloneMovesOnlySmallDarkDotsTowardsTheirSurroundings) {
    Engine engine = test::make_tool_engine();
    constexpr std::uint32_t side = 400;  // P = 80: spot rings of 1.5 and 2.7 px
    static const std::vector<std::array<float, 2>> dots{{60, 70}, {200, 120}, {320, 300}, {110, 330}, {250, 230}};
    const Picture p = painted(side, side, [](std::uint32_t x, std::uint32_t y) {
        for (const auto& d : dots)
            if (std::hypot(x + 0.5f - d[0], y + 0.5f - d[1]) < 2.0f) return V3{kSkin[0] * 0.6f, kSkin[1] * 0.6f, kSkin[2] * 0.6f};
        return kSkin;
    });
    const auto out = test::offer(engine, p, skin_edit({{"blemish", 30}}), skin_plane_of(engine, side, side, 255));
    ASSERT_TRUE(out);
    std::size_t far_pixels = 0;
    for (std::uint32_t y = 0; y < side; ++y)
        for (std::uint32_t x = 0; x < side; ++x) {
            float nearest = 1e9f;
            for (const auto& d : dots) nearest = std::min(nearest, std::hypot(x + 0.5f - d[0], y + 0.5f - d[1]));
            if (nearest > 10) {
                ++far_pixels;
                ASSERT_LT(test::pixel_difference(*out, p, x, y), 3e-3f) << "away from the dots at " << x << "," << y;
            }
        }
    EXPECT_GT(far_pixels, 150000u);
    for (const auto& d : dots) {
        const auto x = static_cast<std::uint32_t>(d[0]), y = static_cast<std::uint32_t>(d[1]);
        const float before = kSkin[1] - p.at(x, y)[1];
        const float after = kSkin[1] - out->at(x, y)[1];
        EXPECT_LT(after, 0.85f * before) << "dot at " << d[0] << "," << d[1];
        EXPECT_GT(after, 0.0f) << "still a little darker at " << d[0] << "," << d[1];
    }
}

// The spot search runs only around blocks of skin, where a spot can be: a portrait with dark
// dots on and off two faces comes out as from the search over the whole picture (the reference
// route of `set_full_size_blur`; every blur of the chain runs its full kernel at this size).
TEST(SkinRetouch, SpotSearchAroundTheSkinMatchesTheWholePictureSearch) {
    Engine engine = test::make_tool_engine();
    constexpr std::uint32_t w = 480, h = 320;  // P = 96
    const std::vector<testing::FaceShape> faces{{120, 150, 90, 0}, {360, 170, 80, 0.2f}};
    Picture p = test::picture_of(testing::portrait(w, h, faces));
    for (const auto& [dx, dy] : std::vector<std::array<std::uint32_t, 2>>{{110, 140}, {130, 170}, {350, 160}, {240, 60}, {40, 300}})
        for (std::uint32_t y = dy; y < dy + 3; ++y)
            for (std::uint32_t x = dx; x < dx + 3; ++x)
                for (std::size_t c = 0; c < 3; ++c) p.rgba[(std::size_t{y} * w + x) * 4 + c] *= 0.6f;
    GpuAssetCache assets;
    assets.planes.emplace(test::kSkinPlane, test::upload(engine, testing::skin_plane(w, h, faces)));
    const Edit e = skin_edit({{"smooth", 60}, {"shine", 30}, {"blemish", 70}, {"even", 40}});
    // The reference first, so the pool's targets hold its pictures when the search around the
    // skin takes them.
    const auto zeros = engine.passes("skin_zero");
    engine.set_full_size_blur(true);
    const auto whole = test::offer(engine, p, e, assets);
    engine.set_full_size_blur(false);
    EXPECT_EQ(engine.passes("skin_zero"), zeros) << "the reference searched the whole picture";
    const auto around = test::offer(engine, p, e, assets);
    EXPECT_EQ(engine.passes("skin_zero"), zeros + 2) << "the search ran around the skin";
    ASSERT_TRUE(around && whole);
    float worst = 0, moved = 0;
    for (std::size_t i = 0; i < p.rgba.size(); ++i) {
        worst = std::max(worst, std::fabs(around->rgba[i] - whole->rgba[i]));
        moved = std::max(moved, std::fabs(whole->rgba[i] - p.rgba[i]));
    }
    EXPECT_LE(worst, 0.0f);
    EXPECT_GT(moved, 0.02f) << "the dots on the faces were retouched";
    EXPECT_EQ(engine.device().stats().errors, 0u) << engine.device().last_error();
}

// The search around the skin finds spots only where the mask is above 0.5 and draws its maps no
// further than each step reaches from there: dark dots across the soft edges of a round and a
// slanted patch of skin (plane values from 0 to 255), and between them, come out float for float
// as from the whole-picture route, over a pool of bright leftovers.
TEST(SkinRetouch, SpotsAcrossTheSoftEdgeOfTheSkinMatchTheWholePictureSearch) {
    Engine engine = test::make_tool_engine();
    // P = 600: the spot rings (up to 20 px) and the widening (14 px) reach about a block of the mask.
    constexpr std::uint32_t w = 3000, h = 400;
    const auto plane_value = [](float x, float y) {
        const float round = std::clamp((150.0f - std::hypot(x - 200.0f, y - 200.0f)) / 60.0f, 0.0f, 1.0f);
        const float across = std::fabs((x - 1470.0f) * 0.8f - (y - 200.0f) * 0.6f);
        const float along = std::fabs((x - 1470.0f) * 0.6f + (y - 200.0f) * 0.8f);
        const float slanted = std::clamp((60.0f - across) / 40.0f, 0.0f, 1.0f) * std::clamp((170.0f - along) / 30.0f, 0.0f, 1.0f);
        return std::max(round, slanted);
    };
    std::vector<std::array<float, 2>> dots;
    for (float r = 80; r <= 160; r += 8) dots.push_back({200.0f + r * 0.7f, 200.0f - r * 0.7f});
    for (float a = -80; a <= 80; a += 8) dots.push_back({1470.0f + a * 0.8f - 60.0f * 0.6f, 200.0f - a * 0.6f - 60.0f * 0.8f});
    dots.push_back({900, 330});
    Picture p = painted(w, h, [](std::uint32_t x, std::uint32_t y) {
        const float k = ripple(x, y);
        return V3{kSkin[0] * k, kSkin[1] * k, kSkin[2] * k};
    });
    for (const auto& d : dots)
        for (std::uint32_t y = static_cast<std::uint32_t>(d[1]) - 5; y <= static_cast<std::uint32_t>(d[1]) + 5; ++y)
            for (std::uint32_t x = static_cast<std::uint32_t>(d[0]) - 5; x <= static_cast<std::uint32_t>(d[0]) + 5; ++x)
                if (std::hypot(x + 0.5f - d[0], y + 0.5f - d[1]) < 4.0f)
                    for (std::size_t c = 0; c < 3; ++c) p.rgba[(std::size_t{y} * w + x) * 4 + c] *= 0.6f;
    testing::GrayPlane plane{w / 2, h / 2, {}};
    for (std::uint32_t y = 0; y < plane.height; ++y)
        for (std::uint32_t x = 0; x < plane.width; ++x)
            plane.bytes.push_back(static_cast<std::uint8_t>(std::lround(255.0f * plane_value(2.0f * x + 1.0f, 2.0f * y + 1.0f))));
    GpuAssetCache assets;
    assets.planes.emplace(test::kSkinPlane, test::upload(engine, plane));
    for (const Edit& e : {skin_edit({{"smooth", 60}, {"shine", 30}, {"blemish", 100}, {"even", 40}})}) {
        const auto zeros = engine.passes("skin_zero");
        engine.set_skin_whole_picture(true);
        const auto whole = test::offer(engine, p, e, assets);
        engine.set_skin_whole_picture(false);
        EXPECT_EQ(engine.passes("skin_zero"), zeros) << "the reference searched the whole picture";
        soil_pool(engine, w, h, 6);
        const auto around = test::offer(engine, p, e, assets);
        EXPECT_EQ(engine.passes("skin_zero"), zeros + 2) << "the search ran around the skin";
        ASSERT_TRUE(around && whole);
        float worst = 0;
        std::size_t retouched = 0;
        for (std::size_t i = 0; i < p.rgba.size(); ++i) worst = std::max(worst, std::fabs(around->rgba[i] - whole->rgba[i]));
        for (const auto& d : dots) {
            const auto x = static_cast<std::uint32_t>(d[0]), y = static_cast<std::uint32_t>(d[1]);
            if (whole->at(x, y)[1] - p.at(x, y)[1] > 0.02f) ++retouched;
        }
        EXPECT_LE(worst, 0.0f);
        EXPECT_GE(retouched, 8u) << "dots on the skin were retouched";
        EXPECT_LT(retouched, dots.size()) << "dots off the skin were not";
    }
    EXPECT_EQ(engine.device().stats().errors, 0u) << engine.device().last_error();
}

// At 6000 px (P = 1200) the second search's first blur (sigma 8.6) and the coarser fine blur
// (8.4) blur at reduced scale: around the skin they blur the whole picture, the other steps draw
// over the skin's rectangles. At 6800 px the softened colour guess is reduced too (sigma 10.9),
// and so the search runs over the whole picture while the fine bands are drawn around the skin.
// Either way the picture comes out float for float as from the whole-picture route.
TEST(SkinRetouch, AroundTheSkinAFullSizePhotoMatchesTheWholePictureRoute) {
    Engine engine = test::make_tool_engine();
    constexpr std::uint32_t h = 48;
    // Skin over two stretches, blue elsewhere; dark dots on and off the skin.
    const auto on_skin = [](std::uint32_t x) { return (x >= 900 && x < 2300) || (x >= 3600 && x < 4100); };
    const auto colour = [](std::uint32_t x, std::uint32_t y) {
        const float k = ripple(x, y);
        for (const auto& d : std::array<std::array<float, 2>, 4>{{{1200, 20}, {2000, 30}, {3800, 24}, {3000, 24}}})
            if (std::hypot(x + 0.5f - d[0], y + 0.5f - d[1]) < 3.0f) return V3{kSkin[0] * 0.6f, kSkin[1] * 0.6f, kSkin[2] * 0.6f};
        const bool skin = (x >= 900 && x < 2300) || (x >= 3600 && x < 4100);
        return skin ? V3{kSkin[0] * k, kSkin[1] * k, kSkin[2] * k} : V3{0.08f * k, 0.12f * k, 0.5f * k};
    };
    struct Case {
        const char* name;
        std::uint32_t width;
        bool plane;
        bool search_around;
    };
    const Edit e = skin_edit({{"smooth", 60}, {"texture", 40}, {"shine", 50}, {"blemish", 50}, {"even", 40}});
    for (const Case c : {Case{"6000, skin plane", 6000, true, true}, Case{"6000, colour guess", 6000, false, true},
                         Case{"6800, colour guess", 6800, false, false}}) {
        const Picture p = painted(c.width, h, colour);
        GpuAssetCache assets;
        if (c.plane) {
            testing::GrayPlane plane{c.width / 4, h / 4, {}};
            for (std::uint32_t y = 0; y < plane.height; ++y)
                for (std::uint32_t x = 0; x < plane.width; ++x) plane.bytes.push_back(on_skin(4 * x) ? 255 : 0);
            assets.planes.emplace(test::kSkinPlane, test::upload(engine, plane));
        }
        const auto zeros = engine.passes("skin_zero");
        engine.set_skin_whole_picture(true);
        const auto whole = test::offer(engine, p, e, assets);
        engine.set_skin_whole_picture(false);
        EXPECT_EQ(engine.passes("skin_zero"), zeros) << c.name << ": the reference searched the whole picture";
        const auto around = test::offer(engine, p, e, assets);
        EXPECT_EQ(engine.passes("skin_zero"), zeros + (c.search_around ? 2 : 0)) << c.name;
        ASSERT_TRUE(around && whole) << c.name;
        float worst = 0, moved = 0;
        for (std::size_t i = 0; i < p.rgba.size(); ++i) {
            worst = std::max(worst, std::fabs(around->rgba[i] - whole->rgba[i]));
            moved = std::max(moved, std::fabs(whole->rgba[i] - p.rgba[i]));
        }
        EXPECT_LE(worst, 0.0f) << c.name;
        EXPECT_GT(moved, 0.02f) << c.name << ": the dots on the skin were retouched";
    }
    EXPECT_EQ(engine.device().stats().errors, 0u) << engine.device().last_error();
}

// Past a long side of about 12,600 px (P = 2,600) the first search's blur works at half size, so its
// spot map is smaller than the mask: it is still read where its spots are. A dark dot on rippled
// skin near either end is retouched, and nothing far from it is (the ripple alone moves by 1.4e-3
// there, 2.5e-3 with the dot's spot placed at half its distance from the left edge, as a spot map
// read texel for texel at the mask's size places it).
TEST(SkinRetouch, ASpotMapSmallerThanTheMaskIsReadWhereItsSpotsAre) {
    Engine engine = test::make_tool_engine();
    constexpr std::uint32_t w = 13000, h = 160;
    const Edit e = skin_edit({{"blemish", 100}});
    for (const float dot_x : {1400.0f, 11600.0f}) {
        const auto dark = [&](float x, float y) { return std::hypot(x - dot_x, y - 80.0f) < 30.0f; };
        const Picture p = [&] {
            Picture q{w, h, {}};
            for (std::uint32_t y = 0; y < h; ++y)
                for (std::uint32_t x = 0; x < w; ++x) {
                    const float k = (dark(x + 0.5f, y + 0.5f) ? 0.6f : 1.0f) * ripple(x, y);
                    q.rgba.insert(q.rgba.end(), {kSkin[0] * k, kSkin[1] * k, kSkin[2] * k, 1.0f});
                }
            return q;
        }();
        for (const bool plane : {true, false}) {
            const std::string name = std::string(plane ? "skin plane" : "colour guess") + ", dot at " +
                                     std::to_string(static_cast<int>(dot_x));
            const auto out = test::offer(engine, p, e, plane ? skin_plane_of(engine, w / 8, h / 8, 255) : GpuAssetCache{});
            ASSERT_TRUE(out) << name;
            float far = 0;
            for (std::uint32_t y = 0; y < h; ++y)
                for (std::uint32_t x = 0; x < w; ++x)
                    if (std::fabs(x + 0.5f - dot_x) > 400.0f) far = std::max(far, test::pixel_difference(*out, p, x, y));
            EXPECT_LT(far, 2e-3f) << name << ": retouched far from the dot";
            const auto x = static_cast<std::uint32_t>(dot_x);
            EXPECT_LT(kSkin[1] - out->at(x, 80)[1], 0.85f * (kSkin[1] - p.at(x, 80)[1])) << name << ": the dot was retouched";
        }
    }
    EXPECT_EQ(engine.device().stats().errors, 0u) << engine.device().last_error();
}

TEST(SkinRetouch, WithoutAPlaneOnlyModerateWarmTonesAreRetouched) {
    Engine engine = test::make_tool_engine();
    constexpr std::uint32_t side = 256;
    // Quadrants: grey, blue, saturated red and skin, each rippled.
    const auto colour_of = [](std::uint32_t x, std::uint32_t y) {
        const std::array<V3, 4> base{V3{0.3f, 0.3f, 0.3f}, V3{0.08f, 0.12f, 0.5f}, V3{0.8f, 0.02f, 0.02f}, kSkin};
        const V3 c = base[(y >= side / 2 ? 2 : 0) + (x >= side / 2 ? 1 : 0)];
        const float k = ripple(x, y);
        return V3{c[0] * k, c[1] * k, c[2] * k};
    };
    const Picture p = painted(side, side, colour_of);
    const auto out = test::offer(engine, p, skin_edit({{"smooth", 100}, {"even", 60}}), {});
    ASSERT_TRUE(out);
    const char* names[4] = {"grey", "blue", "saturated red", "skin"};
    for (int q = 0; q < 4; ++q) {
        const std::uint32_t x0 = (q % 2) * side / 2 + 24, y0 = (q / 2) * side / 2 + 24;
        float worst = 0;
        double spread_in = 0, spread_out = 0;
        for (std::uint32_t y = y0; y < y0 + side / 2 - 48; ++y)
            for (std::uint32_t x = x0; x < x0 + side / 2 - 48; ++x) {
                worst = std::max(worst, test::pixel_difference(*out, p, x, y));
                spread_in += std::fabs(p.at(x, y)[1] - p.at(x + 1, y)[1]);
                spread_out += std::fabs(out->at(x, y)[1] - out->at(x + 1, y)[1]);
            }
        if (q < 3) {
            EXPECT_LT(worst, 1e-3f) << names[q];
        } else {
            EXPECT_LT(spread_out, 0.6 * spread_in) << "the ripple on skin is smoothed";
        }
    }
}

TEST(SkinRetouch, ASkinPlaneOfZeroChangesNothing) {
    Engine engine = test::make_tool_engine();
    const Picture p = painted(96, 64, [](std::uint32_t x, std::uint32_t y) {
        return V3{kSkin[0] * ripple(x, y), kSkin[1] * ripple(y, x), kSkin[2]};
    });
    const auto out = test::offer(engine, p, skin_edit({{"smooth", 100}, {"shine", 100}, {"blemish", 50}, {"even", 100}}),
                                 skin_plane_of(engine, 96, 64, 0));
    ASSERT_TRUE(out);
    expect_unchanged(*out, p, 6e-4f, "plane 0");
}

// With no skin weight anywhere (no skin-coloured pixel and no plane, or a plane of 0) the edit
// reads that and hands its input back untouched; one skin pixel runs the chain.
TEST(SkinRetouch, WithNoSkinAnywhereTheEditReturnsItsInputAtOnce) {
    Engine engine = test::make_tool_engine();
    constexpr std::uint32_t w = 300, h = 40;  // two levels of 16 x 16 blocks
    const auto grey = [](std::uint32_t x, std::uint32_t y) { return V3{0.3f * ripple(x, y), 0.32f, 0.35f}; };
    const Picture none = painted(w, h, grey);
    const Picture one = painted(w, h, [](std::uint32_t x, std::uint32_t y) { return x == 290 && y == 33 ? kSkin : V3{0.3f, 0.32f, 0.35f}; });
    const Edit e = skin_edit({{"smooth", 80}, {"shine", 40}, {"blemish", 30}, {"even", 50}});
    struct Case {
        const char* name;
        const Picture* picture;
        GpuAssetCache assets;
        bool runs;
    };
    Case cases[] = {{"no skin colour", &none, {}, false},
                    {"plane of 0", &one, skin_plane_of(engine, 64, 16, 0), false},
                    {"one skin pixel", &one, {}, true},
                    {"plane of 255", &none, skin_plane_of(engine, 64, 16, 255), true}};
    for (const Case& c : cases) {
        const RenderTarget input = test::float_texture(engine, w, h, c.picture->rgba);
        const auto finals = engine.passes("skin_final");
        const auto passes = engine.passes();
        gpu::CommandEncoder encoder = engine.device().create_command_encoder("test");
        RenderTarget out = engine.apply_edit(encoder, RenderTarget{input.texture, input.view, w, h, input.format}, e, c.assets);
        engine.queue().submit(encoder.finish());
        EXPECT_EQ(engine.passes("skin_final") - finals, c.runs ? 1u : 0u) << c.name;
        if (!c.runs) {
            EXPECT_EQ(engine.passes() - passes, 2u) << c.name << ": the mask and its block maxima alone";
        }
        EXPECT_EQ(out.texture == input.texture, !c.runs) << c.name;
    }
}

TEST(SkinRetouch, NegativeChannelsKeepTheirNegativeParts) {
    Engine engine = test::make_tool_engine();
    const Picture p = painted(128, 96, [](std::uint32_t x, std::uint32_t y) {
        return V3{kSkin[0] * ripple(x, y), kSkin[1] * ripple(y, x), -0.05f};
    });
    const auto out = test::offer(engine, p, skin_edit({{"smooth", 100}, {"shine", 40}}), skin_plane_of(engine, 128, 96, 255));
    ASSERT_TRUE(out);
    float moved = 0;
    for (std::uint32_t y = 0; y < 96; ++y)
        for (std::uint32_t x = 0; x < 128; ++x) {
            ASSERT_NEAR(out->at(x, y)[2], -0.05f, 1e-4f) << x << "," << y;
            moved = std::max(moved, std::fabs(out->at(x, y)[0] - p.at(x, y)[0]));
        }
    EXPECT_GT(moved, 3e-3f) << "the positive channels were smoothed";
}

TEST(SkinRetouch, ALongStripComesBackAtFullSize) {
    Engine engine = test::make_tool_engine();
    // P = 1600: the fine blur F2 (sigma 11.2) works at half size, and so does skin_low.
    const Picture p = painted(8000, 6, [](std::uint32_t, std::uint32_t) { return kSkin; });
    RenderTarget input = test::float_texture(engine, p.width, p.height, p.rgba);
    gpu::CommandEncoder encoder = engine.device().create_command_encoder("test");
    RenderTarget out = engine.apply_skin(encoder, input, test::params({{"smooth", 80}, {"blemish", 20}}), {});
    engine.queue().submit(encoder.finish());
    EXPECT_EQ(out.width, 8000u);
    EXPECT_EQ(out.height, 6u);
    const auto read = engine.read_picture(out);
    ASSERT_TRUE(read);
    for (std::uint32_t x = 0; x < 8000; x += 97)
        for (int c = 0; c < 3; ++c) EXPECT_NEAR((*read)[(std::size_t{3} * 8000 + x) * 4 + c], kSkin[c], 3e-3f) << x;
}

// A photo of 6000 px (P = 1200) runs the spot search over most of the picture and blurs of one and
// more halvings, as an export of a camera's photo does: the chain holds few frame-sized targets at once,
// and its output keeps to the full-size kernels' within a fraction of an 8-bit step.
TEST(SkinRetouch, AWidePhotoHoldsFewFrameSizedTargetsAtOnce) {
    Engine engine = test::make_tool_engine();
    constexpr std::uint32_t w = 6000, h = 40;
    static const std::vector<std::array<float, 2>> dots{{900, 20}, {2500, 12}, {4100, 27}};
    const Picture p = painted(w, h, [](std::uint32_t x, std::uint32_t y) {
        const float k = ripple(x, y);
        if (x > 4800) return V3{0.08f * k, 0.12f * k, 0.5f * k};
        for (const auto& d : dots)
            if (std::hypot(x + 0.5f - d[0], y + 0.5f - d[1]) < 3.0f) return V3{kSkin[0] * 0.6f, kSkin[1] * 0.6f, kSkin[2] * 0.6f};
        return V3{kSkin[0] * k, kSkin[1] * k, kSkin[2] * k};
    });
    const RenderTarget source = Engine::upload_rgba16f(engine.device(), engine.queue(), w, h, p.rgba);
    Recipe recipe;
    recipe.profile = Profile::Linear;
    recipe.edits.push_back(skin_edit({{"smooth", 60}, {"texture", 40}, {"shine", 50}, {"blemish", 50}, {"even", 40}}));
    RenderOptions o;
    o.width = w;
    o.height = h;
    o.color_space = 4;
    const auto draw = [&] {
        RenderTarget display = engine.render(source, false, recipe, {}, o, gpu::TextureFormat::Rgba32Float, true);
        auto read = engine.read_picture(display);
        EXPECT_TRUE(read);
        return read ? *read : std::vector<float>{};
    };
    const auto searches = engine.passes("skin_spot");
    const std::vector<float> lean = draw();
    EXPECT_EQ(engine.passes("skin_spot") - searches, 2u) << "both searches ran";
    // What the pool kept of the frame's size is what the chain held at once: four pictures, and
    // the spot maps of one channel.
    EXPECT_LE(engine.pooled(w, h, gpu::TextureFormat::Rgba16Float), 4u);
    EXPECT_LE(engine.pooled(w, h, gpu::TextureFormat::R16Float), 2u);
    engine.set_full_size_blur(true);
    const std::vector<float> reference = draw();
    engine.set_full_size_blur(false);
    ASSERT_EQ(lean.size(), reference.size());
    float worst = 0, moved = 0;
    for (std::size_t i = 0; i < lean.size(); ++i) {
        if (i % 4 == 3) continue;
        worst = std::max(worst, std::fabs(test::enc1(lean[i]) - test::enc1(reference[i])));
        moved = std::max(moved, std::fabs(lean[i] - p.rgba[i]));
    }
    EXPECT_LT(worst, 1.0f / 255.0f);
    EXPECT_GT(moved, 0.02f) << "the dots were retouched";
    EXPECT_EQ(engine.device().stats().errors, 0u) << engine.device().last_error();
}

}  // namespace
}  // namespace vantorel::engine
