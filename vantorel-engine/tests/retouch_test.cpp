#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tool_helpers.hpp"
#include "vantorel/engine/asset_cache.hpp"
#include "vantorel/engine/engine.hpp"
#include "vantorel/engine/geometry.hpp"
#include "vantorel/engine/render.hpp"

namespace vantorel::engine {
namespace {

using test::Picture;
using test::V3;

json::Object with(std::vector<json::Object::Member> members) { return json::Object::from_members(std::move(members)); }

// Four half-float values a pixel from a function of the pixel.
std::vector<float> pixels(std::uint32_t w, std::uint32_t h, const std::function<std::array<float, 4>(std::uint32_t, std::uint32_t)>& at) {
    std::vector<float> px;
    // Rows go outside and columns inside, so pixel (x, y) starts at (y * w + x) * 4, the layout
    // Rendered::at relies on. Values are rounded to half precision here because the textures hold
    // halves; expected values pass through test::half for the same reason, or exact comparisons
    // would fail.
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x)
            for (const float v : at(x, y)) px.push_back(test::half(v));
    return px;
}
// Wraps a three-channel function as a Picture with alpha 1, using the same half rounding as
// pixels().
Picture picture(std::uint32_t w, std::uint32_t h, const std::function<V3(std::uint32_t, std::uint32_t)>& at) {
    return {w, h, pixels(w, h, [&](std::uint32_t x, std::uint32_t y) {
                const V3 c = at(x, y);
                return std::array<float, 4>{c[0], c[1], c[2], 1};
            })};
}
RenderTarget texture(Engine& engine, std::uint32_t w, std::uint32_t h, const std::vector<float>& px) {
    return Engine::upload_rgba16f(engine.device(), engine.queue(), w, h, px);
}

// A render read back to the CPU, four floats a pixel, row by row. The size is the one the engine
// returned, and at() does no bounds check: at width 64, at(2, 1) points to float (64 + 2) * 4 =
// 264.
struct Rendered {
    std::uint32_t width, height;
    std::vector<float> px;
    const float* at(std::uint32_t x, std::uint32_t y) const { return &px[(std::size_t{y} * width + x) * 4]; }
};

// Linear working values out: no look, identity colour space, HDR kept.
Rendered draw(Engine& engine, const RenderTarget& source, const Recipe& recipe, const GpuAssetCache& assets,
              std::uint32_t w, std::uint32_t h, std::uint32_t full_long_side = 0) {
    // The output is drawn to 32-bit floats, so the read-back adds no 8-bit rounding and values
    // above 1 survive for the numeric comparisons.
    RenderOptions o;
    o.width = w;
    o.height = h;
    o.color_space = 4;
    o.full_long_side = full_long_side;
    RenderTarget display = engine.render(source, false, recipe, assets, o, gpu::TextureFormat::Rgba32Float, true);
    auto read = engine.read_picture(display);
    EXPECT_TRUE(read);
    return {display.width, display.height, read ? *read : std::vector<float>{}};
}

// Builds a recipe with the linear profile, so that differences between two renders come from the
// edits and the geometry passed in. Edits keep their order, which the erase tests depend on: a
// light edit placed first changes what the erase sees.
Recipe recipe_of(std::vector<Edit> edits, Geometry g = {}) {
    Recipe r;
    r.profile = Profile::Linear;
    r.geometry = g;
    r.edits = std::move(edits);
    return r;
}

// The log encoding in which the erase tool's colour shift is measured. Negative input is clamped
// to 0 first, and the added 0.08 keeps the logarithm finite when the encoded value is 0.
float lgc(float x) { return std::log(test::enc1(std::max(x, 0.0f)) + 0.08f); }
// The expected colour of a patch value after the shift: into the log domain, add the offset, then
// back by the inverse steps. The clamp before decoding catches a strong negative offset, where
// exp() falls below 0.08.
float shifted(float stored, float offset) { return test::dec1(std::max(std::exp(lgc(stored) + offset) - 0.08f, 0.0f)); }

// ---- erase -----------------------------------------------------------------------------------

// A patch over the photo rectangle (0.25, 0.25, 0.5, 0.5) of 32 x 24 texels: green where it was
// repainted (texels 12..19 x 9..14), elsewhere transparent over the stored surroundings.
constexpr V3 kGreen{0.1f, 0.6f, 0.1f};
bool repainted(std::uint32_t x, std::uint32_t y) { return x >= 12 && x < 20 && y >= 9 && y < 15; }

// Builds the cache for the erase tests. The transparent texels still carry the stored
// surroundings' colour, and the tests expect the shift to be the difference between that colour
// and what the picture shows there now.
GpuAssetCache patch_assets(Engine& engine, float stored) {
    GpuAssetCache assets;
    assets.results.emplace("p", texture(engine, 32, 24, pixels(32, 24, [&](std::uint32_t x, std::uint32_t y) {
                                            return repainted(x, y) ? std::array<float, 4>{kGreen[0], kGreen[1], kGreen[2], 1}
                                                                   : std::array<float, 4>{stored, stored, stored, 0};
                                        })));
    // Left, top, width and height as fractions of the photo, under the same key as the texture. On
    // a 64 x 48 photo this is x 16..48 and y 12..36, so one patch texel covers exactly one photo
    // pixel and photo pixel (32, 24) falls on texel (16, 12).
    assets.patch_rects.emplace("p", std::array<float, 4>{0.25f, 0.25f, 0.5f, 0.5f});
    return assets;
}

Edit erase_edit() { return test::tool_edit("erase", with({{"result", "p"}})); }

// Renders the same geometry with and without the erase, then maps each output pixel back to the
// photo to decide what it must show. Both renders resample alike, so pixels the patch does not
// touch can be compared exactly.
TEST(EraseTool, PatchFollowsThePhotoThroughCropTurnAndFlip) {
    Engine engine = test::make_tool_engine();
    const std::uint32_t sw = 64, sh = 48;
    // Red grows with x and blue with y, so a pixel taken from the wrong place differs from the
    // plain render.
    const RenderTarget source = texture(engine, sw, sh, pixels(sw, sh, [](std::uint32_t x, std::uint32_t y) {
                                            return std::array<float, 4>{0.3f + 0.004f * x, 0.3f, 0.2f + 0.004f * y, 1};
                                        }));
    const GpuAssetCache assets = patch_assets(engine, 0.3f);
    Geometry g;
    g.crop = {0.1f, 0.05f, 0.8f, 0.9f};
    g.quarter = 1;
    g.flipX = true;
    // The crop is 0.8 * 64 = 51.2 by 0.9 * 48 = 43.2 photo pixels; the quarter turn swaps the
    // sides, which gives 43 x 51 at about one output pixel per photo pixel.
    const std::uint32_t w = 43, h = 51;  // the turned crop
    const Rendered plain = draw(engine, source, recipe_of({}, g), assets, w, h);
    const Rendered erased = draw(engine, source, recipe_of({erase_edit()}, g), assets, w, h);
    std::size_t green = 0;
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            const auto s = geometry::out_to_source(g, sw, sh, {(x + 0.5f) / w, (y + 0.5f) / h});
            // Patch texel coordinates of the photo point.
            const float px = (s[0] - 0.25f) / 0.5f * 32, py = (s[1] - 0.25f) / 0.5f * 24;
            // The three classes leave a band of one texel unchecked around the patch's border and
            // on either side of the repainted area's edge, where filtering can mix neighbours. The
            // repainted texels span 12 to 20 by 9 to 15, so "within" is 13 to 19 by 10 to 14, and
            // "clear" is the transparent part of the patch beyond 11 to 21 by 8 to 16.
            const bool outside = px < -1 || px > 33 || py < -1 || py > 25;
            const bool within = px > 13 && px < 19 && py > 10 && py < 14;
            const bool clear = px >= -1 && px <= 33 && py >= -1 && py <= 25 && (px < 11 || px > 21 || py < 8 || py > 16);
            if (outside || clear) {
                for (int ch = 0; ch < 4; ++ch) ASSERT_EQ(erased.at(x, y)[ch], plain.at(x, y)[ch]) << x << "," << y;
            }
            if (within) {
                ++green;
                // The patch green is six times its red, while in the source green is at most equal
                // to red, so this holds only where the patch was drawn.
                EXPECT_GT(erased.at(x, y)[1], 2 * erased.at(x, y)[0]) << x << "," << y;
            }
        }
    // Guards against a loop that found no pixel to test. The inner area is 6 x 4 texels, so about
    // 24 output pixels are expected.
    EXPECT_GT(green, 10u);
}

// Checks the shift at three points: none when the surroundings match the stored ones, a measured
// one after an exposure edit, and no drawing at all when the patch is missing.
TEST(EraseTool, ColourShiftFollowsTheEditsBefore) {
    Engine engine = test::make_tool_engine();
    const RenderTarget source = texture(engine, 64, 48, pixels(64, 48, [](std::uint32_t, std::uint32_t) {
                                            return std::array<float, 4>{0.3f, 0.3f, 0.3f, 1};
                                        }));
    const GpuAssetCache assets = patch_assets(engine, 0.3f);
    // Surroundings as stored: the patch as it is.
    const Rendered same = draw(engine, source, recipe_of({erase_edit()}), assets, 64, 48);
    // The source is 0.3 everywhere, like the stored surroundings, so the offset is 0 and the patch
    // must arrive without any rounding from the log round trip.
    for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(same.at(32, 24)[ch], test::half(kGreen[ch])) << ch;
    // One stop brighter before the erase: the patch moves by the measured log-encoded offset.
    const Edit brighter = test::tool_edit("light", with({{"exposure", 1.0}}));
    const Rendered lit = draw(engine, source, recipe_of({brighter, erase_edit()}), assets, 64, 48);
    const Rendered lit_only = draw(engine, source, recipe_of({brighter}), assets, 64, 48);
    // The picture is flat, so a pixel outside the patch rectangle shows what the erase finds
    // around the repainted area. The assertion below makes sure the exposure really moved it,
    // since an offset near 0 would prove nothing.
    const float now = lit_only.at(2, 2)[0];
    ASSERT_GT(now, 0.5f);
    const float offset = lgc(now) - lgc(test::half(0.3f));
    for (int ch = 0; ch < 3; ++ch)
        test::expect_near(lit.at(32, 24)[ch], shifted(test::half(kGreen[ch]), offset), 1e-3f, 3e-3f, "shifted");
    // A patch that is not loaded leaves the picture as it was.
    Edit missing = erase_edit();
    // No texture and no rectangle is stored under "q", so the lookup fails and the whole buffer
    // has to equal a render without edits.
    missing.params = with({{"result", "q"}});
    const Rendered none = draw(engine, source, recipe_of({missing}), assets, 64, 48);
    const Rendered plain = draw(engine, source, recipe_of({}), assets, 64, 48);
    EXPECT_EQ(none.px, plain.px);
}

TEST(EraseTool, PreviewMarchesInPhotoPixels) {
    Engine engine = test::make_tool_engine();
    // A ring of 0.2 six photo pixels wide around the repainted area (photo 28..35 x 21..26), 0.5
    // beyond: a march of two output pixels on the quarter-size preview would start beyond it.
    const RenderTarget source = texture(engine, 64, 48, pixels(64, 48, [](std::uint32_t x, std::uint32_t y) {
                                            const bool ring = x >= 22 && x < 42 && y >= 15 && y < 33;
                                            const float v = ring ? 0.2f : 0.5f;
                                            return std::array<float, 4>{v, v, v, 1};
                                        }));
    const GpuAssetCache assets = patch_assets(engine, 0.3f);
    // Measured from the ring's 0.2 against the stored 0.3, so the patch gets darker. Reading the
    // 0.5 beyond the ring would turn the sign and brighten it.
    const float offset = lgc(test::half(0.2f)) - lgc(test::half(0.3f));
    const Rendered full = draw(engine, source, recipe_of({erase_edit()}), assets, 64, 48);
    const Rendered preview = draw(engine, source, recipe_of({erase_edit()}), assets, 16, 12);
    for (int ch = 0; ch < 3; ++ch) {
        const float want = shifted(test::half(kGreen[ch]), offset);
        test::expect_near(full.at(32, 24)[ch], want, 2e-3f, 1e-2f, "full size");
        // Preview pixel (8, 6) has its centre at photo point (34, 26), which is patch point (18,
        // 14), still inside the repainted area.
        test::expect_near(preview.at(8, 6)[ch], want, 2e-3f, 1e-2f, "preview at a quarter");
    }
}

// ---- clone and heal --------------------------------------------------------------------------

json::Value spot(std::array<double, 2> from, std::array<double, 2> to, double size, const char* mode = "clone",
                 json::Array points = {}) {
    // One spot record. Positions are fractions of the picture's width and height, and "size" is
    // the disc's diameter as a fraction of the width in these landscape pictures. With points
    // given, "from" and "to" become offsets added to each point.
    json::Object o = with({{"from", json::Array{from[0], from[1]}}, {"to", json::Array{to[0], to[1]}}, {"size", size},
                           {"mode", mode}});
    if (!points.empty()) o.insert_or_assign("points", std::move(points));
    return o;
}

// Applies one clone edit holding all the spots, so their order within the edit counts.
Picture clone(Engine& engine, const Picture& p, json::Array spots) {
    return test::apply(engine, p, test::tool_edit("clone", with({{"spots", std::move(spots)}})));
}

TEST(CloneTool, CloneCopiesTheSourceDiscExactly) {
    Engine engine = test::make_tool_engine();
    // Neighbouring pixels differ in colour, so a copy displaced by even one pixel is noticed.
    const Picture p = picture(48, 32, [](std::uint32_t x, std::uint32_t y) { return V3{0.01f * x, 0.02f * y, (x * 7 + y * 3) % 5 * 0.1f}; });
    // Radius 0.25 x 48 / 2 = 6 px; target centre (24, 16), source (12, 8) (offsets whole pixels).
    const Picture out = clone(engine, p, {spot({0.25, 0.25}, {0.5, 0.5}, 0.25)});
    for (std::uint32_t y = 0; y < 32; ++y)
        for (std::uint32_t x = 0; x < 48; ++x) {
            const float r = std::hypot(x + 0.5f - 24, y + 0.5f - 16);
            // Inside 5.8 px the source pixel must come through exactly, from 6 px on the picture
            // is untouched, and the rim between is skipped. The unsigned x - 12 and y - 8 cannot
            // wrap, because they are evaluated only inside the disc, where x is at least 18 and y
            // at least 10.
            const float* want = r < 5.8f ? p.at(x - 12, y - 8) : r >= 6 ? p.at(x, y) : nullptr;
            if (!want) continue;
            for (int ch = 0; ch < 4; ++ch) ASSERT_EQ(out.at(x, y)[ch], want[ch]) << x << "," << y;
        }
    // The 257th record is not drawn: 256 spots elsewhere, then one that would show.
    json::Array many;
    // These discs have a radius of 0.05 * 48 / 2 = 1.2 px near (4.8, 4.8), well away from the
    // pixel checked at (24, 16).
    for (int i = 0; i < 256; ++i) many.push_back(spot({0.1, 0.1}, {0.1, 0.15}, 0.05));
    many.push_back(spot({0.25, 0.25}, {0.5, 0.5}, 0.25));
    const Picture capped = clone(engine, p, many);
    for (int ch = 0; ch < 4; ++ch) EXPECT_EQ(capped.at(24, 16)[ch], p.at(24, 16)[ch]);
    // A path with one valid point is a plain spot; later spots see earlier ones.
    json::Array path{json::Array{0.3, 0.3}, json::Array{"x", 1}, json::Array{0.2}};
    {
        // The second entry has a string for a number and the third has one coordinate, so one
        // point is left. "from" and "to" then count as positions, and the result must equal the
        // plain spot's.
        const Picture one = clone(engine, p, {spot({0.25, 0.25}, {0.5, 0.5}, 0.25, "clone", path)});
        EXPECT_EQ(one.rgba, out.rgba);
    }
    // The second spot reads (24, 16), where the first has just put the pixel from (12, 8), and
    // writes it to (36, 16).
    const Picture chained = clone(engine, p, {spot({0.25, 0.25}, {0.5, 0.5}, 0.25), spot({0.5, 0.5}, {0.75, 0.5}, 0.1)});
    for (int ch = 0; ch < 4; ++ch) EXPECT_EQ(chained.at(36, 16)[ch], p.at(12, 8)[ch]) << "a copy of the copy";
    // A two-point path: one disc per point, from and to as offsets.
    const Picture pathed = clone(engine, p, {spot({-0.25, -0.25}, {0, 0}, 0.1, "clone",
                                                  json::Array{json::Array{0.5, 0.5}, json::Array{0.75, 0.5}})});
    // Point (0.5, 0.5) plus the offset (-0.25, -0.25) reads from (12, 8); point (0.75, 0.5) reads
    // from (24, 8) and lands on (36, 16).
    for (int ch = 0; ch < 4; ++ch) {
        EXPECT_EQ(pathed.at(24, 16)[ch], p.at(12, 8)[ch]);
        EXPECT_EQ(pathed.at(36, 16)[ch], p.at(24, 8)[ch]);
    }
    // No valid spot: the picture as it was.
    EXPECT_EQ(clone(engine, p, {spot({0.25, 0.25}, {0.5, 0.5}, 0), json::Value(3), json::Object()}).rgba, p.rgba);
}

TEST(CloneTool, HealMatchesTheTargetsSurroundings) {
    Engine engine = test::make_tool_engine();
    // Left half 0.6 with texture, right half 0.15; a dark vertical line at x = 40.
    const auto base = [](std::uint32_t x, std::uint32_t y) {
        const float t = ((x + 2 * y) % 3) * 0.01f;
        return x < 32 ? V3{0.6f + t, 0.6f + t, 0.6f + t} : V3{0.15f + t, 0.15f + t, 0.15f + t};
    };
    const Picture p = picture(64, 32, base);
    // The line is 8 px, two radii, from the target's centre and so outside the disc. It must not
    // drag the healed level down.
    const Picture lined = picture(64, 32, [&](std::uint32_t x, std::uint32_t y) { return x == 40 ? V3{0.01f, 0.01f, 0.01f} : base(x, y); });
    // Radius 4 px: target (48, 16) on the dark side, source (16, 16) on the bright side.
    for (const Picture* pic : {&p, &lined}) {
        const Picture out = clone(engine, *pic, {spot({0.25, 0.5}, {0.75, 0.5}, 0.125, "heal")});
        for (std::uint32_t x = 46; x < 51; ++x) EXPECT_NEAR(out.at(x, 16)[0], 0.16f, 0.025f) << x << (pic == &p ? "" : " lined");
    }
    // Rim directions leaving the frame are ignored: a disc at the top edge still heals.
    const Picture edge = clone(engine, p, {spot({0.25, 0.12}, {0.75, 0.12}, 0.125, "heal")});
    EXPECT_NEAR(edge.at(48, 4)[0], 0.16f, 0.03f);
}

// Spots drawn together over their own boxes give what one edit a spot gives, spot after spot:
// independent spots share a pass, a spot reading an earlier one's disc waits for it.
TEST(CloneTool, SpotsDrawnTogetherEqualSpotsDrawnOneByOne) {
    Engine engine = test::make_tool_engine();
    const Picture p = picture(96, 64, [](std::uint32_t x, std::uint32_t y) {
        return V3{0.2f + 0.006f * x + ((x * 7 + y * 3) % 5) * 0.03f, 0.1f + 0.01f * y, 0.3f + ((x + 2 * y) % 7) * 0.04f};
    });
    const json::Array spots{
        spot({0.6, 0.3}, {0.2, 0.3}, 0.1, "heal"),
        spot({0.3, 0.7}, {0.8, 0.7}, 0.08),
        spot({0.2, 0.3}, {0.45, 0.55}, 0.1, "heal"),   // reads the first spot's disc
        spot({0.9, 0.2}, {0.5, 0.6}, 0.12, "heal"),    // over the third's disc
        spot({0.5, 0.9}, {0.02, 0.95}, 0.15),          // cut by the frame's edge
        spot({0.7, 0.75}, {0.8, 0.2}, 0.1, "heal"),
    };
    // The pass counter keeps running across edits, so the test takes the difference around a
    // single call.
    const std::uint64_t before = engine.passes("t_clone");
    const Picture together = clone(engine, p, spots);
    const std::uint64_t passes = engine.passes("t_clone") - before;
    EXPECT_GE(passes, 2u) << "the third spot waits for the first";
    EXPECT_LT(passes, spots.size()) << "independent spots share a pass";
    Picture one_by_one = p;
    // The reference: each spot is an edit of its own on the previous result, so every spot sees
    // all earlier ones finished.
    for (const json::Value& s : spots) one_by_one = clone(engine, one_by_one, {s});
    ASSERT_EQ(together.rgba.size(), one_by_one.rgba.size());
    EXPECT_EQ(together.rgba, one_by_one.rgba);
    // Points inside five of the six target discs, to show that the two equal pictures are not
    // simply both untouched.
    for (const auto [x, y] : {std::array<std::uint32_t, 2>{19, 19}, {76, 44}, {43, 35}, {1, 62}, {76, 12}})
        EXPECT_NE(together.at(x, y)[0], p.at(x, y)[0]) << x << "," << y << " is drawn";

    // Over a working picture of the pool, as a render's chain has it, the spots are drawn into it.
    const RenderTarget upload = test::float_texture(engine, p.width, p.height, p.rgba);
    RenderTarget work = engine.target(p.width, p.height, gpu::TextureFormat::Rgba16Float);
    // The handle is kept because work is moved into apply_edit below; comparing it with the
    // result's texture shows whether a new target was taken.
    const gpu::Texture drawn = work.texture;
    gpu::CommandEncoder encoder = engine.device().create_command_encoder("test");
    // Fills the pool target texel for texel, without filtering, so it starts out as the same
    // picture as the one given to clone() above.
    engine.run_pass(encoder, "test_fetch", "vec4 fs_main(VsOut v) { return texelFetch(t_src, ivec2(v.position.xy), 0); }",
                    work, upload, nullptr, nullptr, nullptr, {});
    RenderTarget out = engine.apply_edit(encoder, std::move(work), test::tool_edit("clone", with({{"spots", spots}})), {});
    // Until now the passes are only recorded; they have to be submitted before read_picture can
    // see their result.
    engine.queue().submit(encoder.finish());
    EXPECT_TRUE(out.texture == drawn) << "drawn in place";
    const auto in_place = engine.read_picture(out);
    ASSERT_TRUE(in_place);
    EXPECT_EQ(*in_place, together.rgba);
}

// A spot goes into the earliest run its reads and draws allow, not only the one after the last:
// the fourth spot below reads the third's disc alone and shares a run with the second; many spots
// at random (overlapping, both modes) still give the picture of one edit a spot, spot after spot.
TEST(CloneTool, SpotsGoIntoTheEarliestRunTheirOrderAllows) {
    Engine engine = test::make_tool_engine();
    const Picture p = picture(96, 64, [](std::uint32_t x, std::uint32_t y) {
        return V3{0.2f + 0.006f * x + ((x * 7 + y * 3) % 5) * 0.03f, 0.1f + 0.01f * y, 0.3f + ((x + 2 * y) % 7) * 0.04f};
    });
    const auto one_by_one = [&](const json::Array& spots) {
        Picture out = p;
        for (const json::Value& s : spots) out = clone(engine, out, {s});
        return out;
    };
    const json::Array four{
        spot({0.6, 0.3}, {0.2, 0.3}, 0.1, "heal"),
        spot({0.2, 0.3}, {0.45, 0.55}, 0.1, "heal"),  // reads the first spot's disc
        spot({0.85, 0.85}, {0.85, 0.6}, 0.1),         // independent of both
        spot({0.85, 0.6}, {0.6, 0.85}, 0.1, "heal"),  // reads the third spot's disc
    };
    const std::uint64_t before = engine.passes("t_clone");
    const Picture together = clone(engine, p, four);
    EXPECT_EQ(engine.passes("t_clone") - before, 2u) << "first and third, then second and fourth";
    EXPECT_EQ(together.rgba, one_by_one(four).rgba);

    std::mt19937 random(7);
    std::uniform_real_distribution<double> at(0.0, 1.0), size(0.03, 0.12);
    json::Array many;
    for (int i = 0; i < 60; ++i)
        many.push_back(spot({at(random), at(random)}, {at(random), at(random)}, size(random), i % 3 ? "heal" : "clone"));
    const std::uint64_t start = engine.passes("t_clone");
    const Picture drawn = clone(engine, p, many);
    EXPECT_LT(engine.passes("t_clone") - start, many.size() / 2) << "spots share runs";
    EXPECT_EQ(drawn.rgba, one_by_one(many).rgba);
}

// Heal spots of one run each read their own part of the run's rim table, which holds 16 spots a
// row: 40 independent spots share one pass and give what each gives alone.
TEST(CloneTool, ARunOfManyHealSpotsGivesEachSpotItsOwnRim) {
    Engine engine = test::make_tool_engine();
    const Picture p = picture(320, 240, [](std::uint32_t x, std::uint32_t y) {
        return V3{0.1f + 0.002f * x + ((x * 7 + y * 3) % 5) * 0.03f, 0.15f + 0.002f * y, 0.3f + ((x + 2 * y) % 7) * 0.04f};
    });
    json::Array spots;
    for (int j = 0; j < 5; ++j)
        for (int i = 0; i < 8; ++i) {
            const double x = (20.0 + 40.0 * i) / 320.0, y = (24.0 + 44.0 * j) / 240.0;
            spots.push_back(spot({x + (i % 3) * 0.01, y + 20.0 / 240.0}, {x, y}, 0.03, "heal"));
        }
    const std::uint64_t before = engine.passes("t_clone");
    const Picture together = clone(engine, p, spots);
    EXPECT_EQ(engine.passes("t_clone") - before, 1u) << "one run";
    Picture one_by_one = p;
    for (const json::Value& s : spots) one_by_one = clone(engine, one_by_one, {s});
    EXPECT_EQ(together.rgba, one_by_one.rgba);
    EXPECT_NE(together.rgba, p.rgba);
}

// ---- AI results ------------------------------------------------------------------------------

TEST(AiResult, GainScalesWithAmountInTheLogDomain) {
    Engine engine = test::make_tool_engine();
    // Blue is -0.1, below -0.015, to cover values whose offset sum is still negative and which the
    // gain must leave alone.
    const Picture p = picture(16, 8, [](std::uint32_t x, std::uint32_t y) { return V3{0.02f * x, 0.1f + 0.05f * y, -0.1f}; });
    GpuAssetCache assets;
    assets.results.emplace("g", texture(engine, 16, 8, pixels(16, 8, [](std::uint32_t x, std::uint32_t) {
                                            return std::array<float, 4>{2, x < 8 ? 2.0f : -1.0f, 2, 1};
                                        })));
    for (const char* tool : {"restore", "aidenoise", "aisharpen"}) {
        const Picture out = test::apply(engine, p, test::tool_edit(tool, with({{"amount", 50}, {"result", "g"}, {"detail", 0}})), assets);
        for (std::uint32_t y = 0; y < 8; y += 3)
            for (std::uint32_t x = 0; x < 16; x += 3)
                for (int ch = 0; ch < 3; ++ch) {
                    const float s = p.at(x, y)[ch];
                    const float g = ch == 1 && x >= 8 ? -1.0f : 2.0f;
                    // The gain is in stops and "amount" scales it, so 50 turns a gain of 2 into a
                    // factor of 2. For s = 0.1 this gives 0.115 * 2 - 0.015 = 0.215. For s = -0.1
                    // the first term is 0 and the last -0.085, which adds up to -0.1 again.
                    const float want = std::max(s + 0.015f, 0.0f) * std::exp2(g * 0.5f) - 0.015f + std::min(s + 0.015f, 0.0f);
                    test::expect_near(out.at(x, y)[ch], want, 1e-4f, 2e-3f, tool);
                }
        EXPECT_NEAR(out.at(0, 0)[0] + 0.015f, 2 * 0.015f, 1e-4f) << tool << ": s + k doubled";
    }
    // "detail" puts fine detail back for noise removal only.
    const Picture striped = picture(16, 8, [](std::uint32_t x, std::uint32_t) { return x % 2 ? V3{0.6f, 0.6f, 0.6f} : V3{0.2f, 0.2f, 0.2f}; });
    const auto run = [&](const char* tool, double detail) {
        return test::apply(engine, striped, test::tool_edit(tool, with({{"amount", 100}, {"result", "g"}, {"detail", detail}})), assets);
    };
    EXPECT_NE(run("aidenoise", 100).rgba, run("aidenoise", 0).rgba);
    EXPECT_EQ(run("aisharpen", 100).rgba, run("aisharpen", 0).rgba);
    EXPECT_EQ(run("restore", 100).rgba, run("restore", 0).rgba);
    for (const char* tool : {"restore", "aidenoise", "aisharpen"}) EXPECT_EQ(tool_pass(tool).label, "t_ai_result");
    EXPECT_EQ(tool_pass("erase").label, "t_erase");
    EXPECT_EQ(tool_pass("neon").label, "copy") << "its chain runs in the creative dispatch";
    // No such result: the picture as it was.
    const Picture none = test::apply(engine, p, test::tool_edit("aisharpen", with({{"amount", 100}, {"result", "none"}})), assets);
    EXPECT_EQ(none.rgba, p.rgba);
}

// The gain map is laid out like the photo, so a flipped output needs it flipped exactly once. Left
// out or done twice, the bright half would appear on the wrong side.
TEST(AiResult, GainIsWarpedOnceIntoTheOutputFrame) {
    Engine engine = test::make_tool_engine();
    const RenderTarget source = texture(engine, 32, 16, pixels(32, 16, [](std::uint32_t, std::uint32_t) {
                                            return std::array<float, 4>{0.2f, 0.2f, 0.2f, 1};
                                        }));
    GpuAssetCache assets;
    // Brightens the left half of the photo fourfold.
    assets.results.emplace("g", texture(engine, 32, 16, pixels(32, 16, [](std::uint32_t x, std::uint32_t) {
                                            const float g = x < 16 ? 2.0f : 0.0f;
                                            return std::array<float, 4>{g, g, g, 1};
                                        })));
    Geometry g;
    g.flipX = true;
    const Rendered out = draw(engine, source, recipe_of({test::tool_edit("restore", with({{"amount", 100}, {"result", "g"}}))}, g),
                              assets, 32, 16);
    // At amount 100 a gain of 2 is a factor of 4: (0.2 + 0.015) * 4 - 0.015 = 0.845. Output column
    // 28 shows photo column 31 - 28 = 3, in the brightened half, and output column 3 shows photo
    // column 28, where the gain is 0.
    const float bright = (test::half(0.2f) + 0.015f) * 4 - 0.015f;
    EXPECT_NEAR(out.at(28, 8)[0], bright, 2e-3f) << "the right of the output is the left of the photo";
    EXPECT_NEAR(out.at(3, 8)[0], test::half(0.2f), 1e-4f);
}

}  // namespace
}  // namespace vantorel::engine
