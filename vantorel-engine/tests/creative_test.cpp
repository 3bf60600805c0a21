/*
 * Renders small synthetic pictures through the engine's creative edits and compares the read-back
 * pixels, the pass counters or both with what each effect should give. A picture is built from a
 * function of the pixel, uploaded as a float texture, run through the dispatch alone (`offer`) or
 * the whole edit route (`test::apply`, `apply_edit`), and compared exactly or within a tolerance.
 * Expected values come from a second render, from the input itself or from the effect's formula
 * written out in C++. The pass counters run on for the life of an engine, so tests read them
 * before a render and check the growth. The switches `set_full_size_blur` and
 * `set_full_size_beams` are engine state too: they are turned on for a reference render and must
 * be off again before the render under test.
 */
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shaders.hpp"
#include "tool_helpers.hpp"
#include "vantorel/engine/asset_cache.hpp"
#include "vantorel/engine/engine.hpp"
#include "vantorel/engine/uniforms.hpp"

namespace vantorel::engine {
namespace {

using test::Picture;
using test::V3;

// Keys into `GpuAssetCache::planes`. The neon, blur and zero-strength tests store their mask under
// the first, the starlight test under the second; a plane stored under the wrong key would not
// reach the tool being tested.
constexpr std::uint8_t kSubject = 1;
constexpr std::uint8_t kPerson = 3;

// A picture of half-float values (so a copy into a working target is exact) from a function of
// the pixel.
Picture picture(std::uint32_t w, std::uint32_t h, const std::function<V3(std::uint32_t, std::uint32_t)>& at,
                float alpha = 1.0f) {
    // Values go in row by row, four floats per pixel, so pixel (x, y) starts at index (y * w + x)
    // * 4. Tests that index `rgba` or a read-back directly rely on this order.
    Picture p{w, h, {}};
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            const V3 c = at(x, y);
            // Rounding happens here and not at upload, so `p` itself holds the values the texture
            // will hold and can serve as the exact expectation afterwards.
            p.rgba.insert(p.rgba.end(), {test::half(c[0]), test::half(c[1]), test::half(c[2]), test::half(alpha)});
        }
    return p;
}
Picture flat(std::uint32_t w, std::uint32_t h, V3 c) {
    return picture(w, h, [&](std::uint32_t, std::uint32_t) { return c; });
}

RenderTarget grey_plane(Engine& engine, std::uint32_t w, std::uint32_t h,
                        const std::function<std::uint8_t(std::uint32_t, std::uint32_t)>& at) {
    // One byte per pixel in row order. The callers' lambdas give 255 where the mask covers and 0
    // elsewhere.
    std::vector<std::uint8_t> g;
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) g.push_back(at(x, y));
    return engine.upload_gray8(w, h, g);
}

Edit edit(std::string_view tool, json::Object params, bool masked = false) {
    Edit e = test::tool_edit(tool, std::move(params));
    // The mask sends the edit through the mix of result and input as well, which the zero-strength
    // test needs to be exact too.
    if (masked) test::add_linear_mask(e);
    return e;
}

json::Object with(std::vector<json::Object::Member> members) { return json::Object::from_members(std::move(members)); }

// Counts the differing values and reports once, so a wholly wrong picture gives one failure and
// not thousands. The comparison has no tolerance: a single changed bit in a colour or alpha value
// that alters the number fails. The size assertion leaves this helper, not the calling test.
void expect_same(const Picture& a, const Picture& b, const std::string& name) {
    ASSERT_EQ(a.rgba.size(), b.rgba.size()) << name;
    std::size_t differ = 0;
    for (std::size_t i = 0; i < a.rgba.size(); ++i) differ += a.rgba[i] != b.rgba[i];
    EXPECT_EQ(differ, 0u) << name;
}

// The largest change in any value, alpha included. The tests use it for lower bounds, to prove
// that an effect did something or that two settings differ; exact equality is left to
// `expect_same`.
float max_difference(const Picture& a, const Picture& b) {
    float d = 0;
    for (std::size_t i = 0; i < a.rgba.size() && i < b.rgba.size(); ++i) d = std::max(d, std::fabs(a.rgba[i] - b.rgba[i]));
    return d;
}

// The edit offered to the dispatch alone.
std::optional<RenderTarget> offer(Engine& engine, const Picture& p, const Edit& e, const GpuAssetCache& assets,
                                  std::uint32_t* width = nullptr, std::uint32_t* height = nullptr) {
    RenderTarget input = test::float_texture(engine, p.width, p.height, p.rgba);
    gpu::CommandEncoder encoder = engine.device().create_command_encoder("test");
    auto out = engine.apply_creative(encoder, input, e, assets);
    // Submitted whether or not the dispatch gave a result, so a test can go straight on to compare
    // pass counts.
    engine.queue().submit(encoder.finish());
    // Sizes are written only when there is a result; on none the caller's own starting values
    // stay.
    if (out && width) *width = out->width;
    if (out && height) *height = out->height;
    return out;
}

TEST(CreativeDispatch, OtherIdsAnswerNoneWithoutAPass) {
    Engine engine = test::make_tool_engine();
    const Picture p = flat(8, 8, {0.3f, 0.3f, 0.3f});
    // Several of these are near misses of real ids, such as "glowing", "neonx" and "star", so
    // matching by prefix or by part of the name would fail here, as would an empty id that fell
    // into some branch.
    for (const char* id : {"light", "matte", "dramatic", "lut", "sharpen", "balance", "glowing", "neonx", "star",
                           "", "backgrounds", "skins"}) {
        // The amount is 50 and not 0, so the none below comes from the id and not from an edit
        // with nothing to do. The unchanged counter shows that no pass was recorded before the
        // refusal.
        const auto passes = engine.passes();
        EXPECT_FALSE(offer(engine, p, edit(id, with({{"amount", 50}})), {})) << id;
        EXPECT_EQ(engine.passes(), passes) << id;
    }
}

TEST(CreativeDispatch, EachToolReachesItsBranchAtTheInputsSize) {
    Engine engine = test::make_tool_engine();
    // Wide enough that the largest blurs work reduced; a lamp for the star.
    const Picture p = picture(400, 12, [](std::uint32_t x, std::uint32_t y) {
        // A lamp of 4 x 2 pixels at 6.0, far above its surroundings, so the starlight row has a
        // point to grow a star from.
        if (x >= 198 && x <= 201 && y >= 5 && y <= 6) return V3{6.0f, 6.0f, 6.0f};
        // Red and green ramp slowly while blue jumps between 0.05 and 3.0 every 20 columns, which
        // gives the other tools both highlights and edges to work on.
        return V3{0.1f + 0.002f * x, 0.2f + 0.03f * y, (x / 20) % 2 ? 3.0f : 0.05f};
    });
    GpuAssetCache assets;
    // The reference for the match tool: one red and one dark blue pixel, found by the name "ref"
    // that the edit's `asset` carries.
    assets.overlays.emplace("ref", engine.upload_rgba8(2, 1, std::vector<std::uint8_t>{200, 40, 40, 255, 30, 30, 90, 255}));
    const json::Array spot{json::Value(json::Object(with({{"from", json::Array{0.2, 0.5}}, {"to", json::Array{0.6, 0.5}},
                                                           {"size", 0.02}})))};
    struct Case {
        const char* tool;
        json::Object params;
        const char* label;
    };
    // The label is that of a pass which belongs to the branch, so its growing counter tells that
    // this tool and type were reached and not merely that some result came back.
    const std::vector<Case> cases{
        {"glow", with({{"amount", 50}, {"radius", 100}}), "c_glow"},
        {"glow", with({{"amount", 50}, {"type", "halation"}, {"radius", 100}}), "c_glow"},
        {"neon", with({{"amount", 50}}), "c_neon"},
        {"blur", with({{"amount", 100}}), "blur"},  // reduced: its result is copied up
        {"blur", with({{"amount", 100}, {"type", "tilt"}}), "c_blur_tilt"},
        {"blur", with({{"amount", 60}, {"type", "motion"}}), "c_blur_motion"},
        {"blur", with({{"amount", 60}, {"type", "twist"}}), "c_blur_twist"},
        {"clone", with({{"spots", spot}}), "t_clone"},
        {"match", with({{"amount", 80}, {"asset", "ref"}}), "c_match"},
        {"mystical", with({{"amount", 50}}), "c_mystical"},
        {"starlight", with({{"amount", 50}, {"size", 100}}), "c_star_final"},
    };
    for (const Case& c : cases) {
        const std::string name = std::string(c.tool) + " " + c.label;
        // Read anew in each round, because the two glow rows share a label and an earlier row has
        // already raised it.
        const auto before = engine.passes(c.label);
        std::uint32_t w = 0, h = 0;
        const auto out = offer(engine, p, edit(c.tool, c.params), assets, &w, &h);
        ASSERT_TRUE(out) << name;
        EXPECT_EQ(w, p.width) << name;
        EXPECT_EQ(h, p.height) << name;
        // The gaussian row is held to its result and size alone; the other rows must also have run
        // their labelled pass at least once.
        if (std::string_view(c.label) != "blur") {
            EXPECT_GE(engine.passes(c.label), before + 1) << name;
        }
    }
    // Without params every tool reads its defaults: amount 0 copies, no spot or reference is none.
    for (const char* id : {"glow", "neon", "blur", "mystical", "starlight"}) {
        // Both counters are needed: the growth of "copy" by one and of the total by one together
        // prove that the copy was the single pass.
        const auto copies = engine.passes("copy");
        const auto passes = engine.passes();
        ASSERT_TRUE(offer(engine, p, edit(id, {}), assets)) << id;
        EXPECT_EQ(engine.passes("copy"), copies + 1) << id;
        EXPECT_EQ(engine.passes(), passes + 1) << id;
    }
    // An edit that lacks its essential input answers none instead of copying. The match edit has a
    // real amount of 50, so it is the absent reference that decides.
    EXPECT_FALSE(offer(engine, p, edit("clone", {}), assets));
    EXPECT_FALSE(offer(engine, p, edit("match", with({{"amount", 50}})), {}));
}

TEST(CreativeDispatch, BrightMasksByMode) {
    Engine engine = test::make_tool_engine();
    // Four pixels from near black to above white, so the masks are sampled below, around and
    // beyond their ramps.
    const std::array<V3, 4> colours{{{0.01f, 0.02f, 0.01f}, {0.25f, 0.3f, 0.2f}, {0.6f, 0.7f, 0.5f}, {1.5f, 1.2f, 1.0f}}};
    // Alpha 0.5 tells the two kinds of output apart: a masked colour keeps it, a grey mask
    // replaces it with 1.
    const Picture p = picture(4, 1, [&](std::uint32_t x, std::uint32_t) { return colours[x]; }, 0.5f);
    const RenderTarget input = test::float_texture(engine, 4, 1, p.rgba);
    struct Case {
        float mode;
        float threshold;
        float lo, hi;  // the smoothstep of the encoded luma
        bool grey;
    };
    // Columns are mode, threshold, the two ends of the ramp, and whether the mask itself is
    // written. Mode 7 expects the same as mode 3, which pins down that a mode beyond the listed
    // ones takes the last branch.
    const std::array<Case, 5> cases{{{0, 0.5f, 0.79f, 0.87f, false},
                                     {1, 0, 0.45f, 0.95f, false},
                                     {2, 0, 0.8f, 1.0f, false},
                                     {3, 0, 0.75f, 1.0f, true},
                                     {7, 0, 0.75f, 1.0f, true}}};
    for (const Case& c : cases) {
        PassUniforms u;
        // Width, height and their reciprocals: 1/4 is 0.25 and 1/1 is 1.
        u.size = {4, 1, 0.25f, 1};
        u.p0 = {c.mode, c.threshold, 0, 0};
        gpu::CommandEncoder encoder = engine.device().create_command_encoder("test");
        // Modes 1 and 2 go through the engine's own `bright_pass`; the others run the same mask
        // shader by hand with the uniforms above, since mode 0 also needs its threshold.
        RenderTarget out = c.mode == 1 || c.mode == 2 ? engine.bright_pass(encoder, input, c.mode)
                                                      : engine.run_pass_sized(encoder, "c_bright",
                                                                              embedded::engine_shaders::find("creative/bright.glsl"), input, nullptr, nullptr, nullptr, u);
        engine.queue().submit(encoder.finish());
        auto got = engine.read_picture(out);
        ASSERT_TRUE(got);
        for (std::uint32_t x = 0; x < 4; ++x) {
            // The luma is held at 0 or more before encoding, then placed on the ramp. For mode 1
            // an encoded luma of 0.7 lies halfway between 0.45 and 0.95 and gives k = 0.5, so the
            // colour comes out at half strength.
            const float k = test::smoothstep(c.lo, c.hi, test::enc1(std::max(test::luma(p.rgb(x, 0)), 0.0f)));
            for (int ch = 0; ch < 3; ++ch)
                test::expect_near((*got)[x * 4 + ch], c.grey ? k : p.rgb(x, 0)[ch] * k, 1e-3f, 2e-3f,
                                  "mode " + std::to_string(c.mode) + " x " + std::to_string(x));
            EXPECT_EQ((*got)[x * 4 + 3], c.grey ? 1.0f : 0.5f) << c.mode;
        }
    }
}

TEST(CreativeZeroStrength, GivesTheInputExactly) {
    Engine engine = test::make_tool_engine();
    // Sides of powers of two: the mask mix samples by uv, which is exact only there.
    const Picture p = picture(32, 16, [](std::uint32_t x, std::uint32_t y) {
        // Includes values below 0 (red -0.05 in the first column, blue -0.01) and above 1 (blue
        // 2.5 in column 3), so a clamp anywhere on the way would break the exact comparison.
        return V3{-0.05f + 0.1f * x, 0.02f * y, x == 3 ? 2.5f : -0.01f};
    });
    GpuAssetCache assets;
    // A subject plane is present so that tools which look for one find it; strength 0 must still
    // give the input.
    assets.planes.emplace(kSubject, grey_plane(engine, 32, 16, [](std::uint32_t x, std::uint32_t) { return x < 12 ? 255 : 0; }));
    assets.overlays.emplace("ref", engine.upload_rgba8(1, 1, std::vector<std::uint8_t>{200, 40, 40, 255}));
    // Many rows set other parameters to strong values, such as radius 80 or saturation 80, to show
    // that none of them has an effect while the amount is 0.
    const std::vector<std::pair<const char*, json::Object>> cases{
        {"glow", with({{"amount", 0}, {"radius", 80}})},
        {"glow", with({{"amount", 0}, {"type", "orton"}})},
        {"starlight", with({{"amount", 0}, {"threshold", 0}})},
        {"mystical", with({{"amount", 0}, {"saturation", 80}})},
        {"neon", with({{"amount", 0}, {"angle", 30}})},
        {"blur", with({{"amount", 0}})},
        {"blur", with({{"amount", 0}, {"type", "tilt"}})},
        {"blur", with({{"amount", 0}, {"type", "motion"}})},
        {"blur", with({{"amount", 0}, {"type", "twist"}})},
        {"match", with({{"amount", 0}, {"asset", "ref"}})},
    };
    for (const auto& [tool, params] : cases)
        for (const bool masked : {false, true}) {
            const std::string name = std::string(tool) + (masked ? " masked" : "");
            const auto passes = engine.passes();
            const auto copies = engine.passes("copy");
            expect_same(test::apply(engine, p, edit(tool, params, masked), assets), p, name);
            // Without a mask the edit must be one copy and nothing else. The masked run is held to
            // its pixels alone, not to a number of passes.
            if (!masked) {
                EXPECT_EQ(engine.passes("copy"), copies + 1) << name;
                EXPECT_EQ(engine.passes(), passes + 1) << name;
            }
        }
    // The AI results take the nothing-to-do exit: the very input, no pass.
    assets.results.emplace("gain", engine.upload_rgba16f(engine.device(), engine.queue(), 1, 1, std::vector<float>{1, 1, 1, 1}));
    // The edit names an existing result, sets detail to 50 and has a mask, so amount 0 is what
    // must end it early.
    for (const char* tool : {"restore", "aidenoise", "aisharpen"}) {
        RenderTarget input = test::float_texture(engine, p.width, p.height, p.rgba);
        // The handle is kept before `input` is moved into the edit, so the output can be compared
        // with it by identity. Equal pixels would not be enough here, since a copy would have them
        // too.
        const gpu::Texture texture = input.texture;
        gpu::CommandEncoder encoder = engine.device().create_command_encoder("test");
        const auto passes = engine.passes();
        RenderTarget out = engine.apply_edit(encoder, std::move(input),
                                             edit(tool, with({{"amount", 0}, {"result", "gain"}, {"detail", 50}}), true), assets);
        engine.queue().submit(encoder.finish());
        EXPECT_TRUE(out.texture == texture) << tool;
        EXPECT_EQ(engine.passes(), passes) << tool;
    }
}


TEST(GlowTool, LooksPickTheirLightSource) {
    Engine engine = test::make_tool_engine();
    // Dark stripes: encoded luma well below 0.45.
    const Picture dark = picture(64, 8, [](std::uint32_t x, std::uint32_t) {
        return x % 8 < 4 ? V3{0.01f, 0.01f, 0.01f} : V3{0.08f, 0.07f, 0.06f};
    });
    // Sigma 2.56 px.
    const auto glow = [&](const Picture& p, json::Value type) {
        return test::apply(engine, p, edit("glow", with({{"amount", 80}, {"type", type}, {"radius", 100}})));
    };
    // Soft focus and orton change even a dark picture. The looks "glow" and "halation" draw on
    // highlights only, and their masks start at 0.45 and 0.8 of encoded luma, like modes 1 and 2
    // in `BrightMasksByMode`. Below that start the mask is exactly 0, which is why the comparisons
    // after these can be exact.
    EXPECT_GT(max_difference(glow(dark, "soft focus"), dark), 0.005f);
    EXPECT_GT(max_difference(glow(dark, "orton"), dark), 0.005f);
    expect_same(glow(dark, "glow"), dark, "look 0 below 0.45");
    expect_same(glow(dark, "halation"), dark, "look 3 below 0.8");
    // Encoded luma about 0.7: look 0 adds light, look 3 none.
    const Picture mid = flat(64, 8, {0.45f, 0.45f, 0.45f});
    // An encoded luma of 0.7 lies above the 0.45 where one mask begins and below the 0.8 of the
    // other, so this one picture separates the two looks.
    EXPECT_GT(max_difference(glow(mid, "glow"), mid), 0.05f);
    expect_same(glow(mid, "halation"), mid, "look 3 below 0.8");
    // Other texts and kinds are look 0.
    const Picture spot = picture(64, 8, [](std::uint32_t x, std::uint32_t) {
        return x >= 28 && x < 36 ? V3{3, 3, 3} : V3{0.05f, 0.05f, 0.05f};
    });
    const Picture zero = glow(spot, "glow");
    // A capital letter, an unknown word and a number must each give the default look, so the type
    // is matched by exact text.
    for (const json::Value& other : {json::Value("Glow"), json::Value("bloom"), json::Value(2)})
        expect_same(glow(spot, other), zero, "look 0");
    // Halation tints red over green over blue beside the highlight.
    const Picture red = glow(spot, "halation");
    // Column 38 is the third one outside the highlight, which covers 28 to 35. The input is the
    // same grey in all three channels there, so the gains compare the tint of the added light
    // directly.
    const float* beside = red.at(38, 4);
    const float* before = spot.at(38, 4);
    EXPECT_GT(beside[0] - before[0], 1.5f * (beside[1] - before[1]));
    EXPECT_GT(beside[1] - before[1], beside[2] - before[2]);
    EXPECT_GT(beside[2] - before[2], 0.0f);
}

TEST(GlowTool, FlatPictureFollowsTheFormula) {
    Engine engine = test::make_tool_engine();
    const V3 c{0.5f, 0.3f, 0.2f};
    const float a = 0.6f, b = 0.4f, wm = 0.5f;
    // On a flat picture blurring changes nothing, so the blurred layer equals the picture and the
    // look reduces to arithmetic on one colour that can be written out below.
    const Picture out = test::apply(engine, flat(16, 8, c),
                                    edit("glow", with({{"amount", 60}, {"brightness", 40}, {"warmth", 50}, {"type", "orton"}})));
    V3 e, r;
    for (int ch = 0; ch < 3; ++ch) {
        e[ch] = test::enc1(test::half(c[ch]));
        // The encoded value is screened with itself, then squared and raised by 1.05. For e = 0.5,
        // t = 1 - 0.5 * 0.5 = 0.75 and t * t * 1.05 = 0.59. With a = 0.6 the result moves 0.7 *
        // 0.6 = 0.42 of the way there, to about 0.538, before it is decoded. Brightness then
        // multiplies the linear value by 2^(0.6 * 0.4 * 0.6) = 2^0.144, about 1.105.
        const float t = 1 - (1 - std::min(e[ch], 1.0f)) * (1 - std::min(e[ch], 1.0f));
        r[ch] = test::dec1(e[ch] + (t * t * 1.05f - e[ch]) * 0.7f * a) * std::exp2(0.6f * b * a);
    }
    // k = 0.5 * 0.5 * 0.6 = 0.15, so red is multiplied by 1.042 and blue by 0.937. The colour is
    // then scaled back to the luma it had before, so warmth shifts the hue and not the brightness.
    const float k = 0.5f * wm * a;
    const V3 warmed = test::scale_luma({r[0] * (1 + 0.28f * k), r[1], r[2] * (1 - 0.42f * k)}, test::luma(r));
    test::expect_pixels(flat(16, 8, c), out, [&](V3) { return warmed; }, "orton", 3e-3f, 4e-3f);
}

TEST(StarlightTool, BeamsFollowRotationAndCount) {
    Engine engine = test::make_tool_engine();
    // Beams of 0.09 x 96 = 8.6 px.
    const Picture p = picture(96, 96, [](std::uint32_t x, std::uint32_t y) {
        // A lamp of 2 x 2 pixels in the exact middle, so horizontal and vertical beams have equal
        // room.
        return x >= 47 && x <= 48 && y >= 47 && y <= 48 ? V3{6, 6, 6} : V3{0.01f, 0.01f, 0.01f};
    });
    const auto star = [&](double beams, double rotate, const GpuAssetCache& assets = {}) {
        // Glow 0 leaves the beams as the only light added, so light beside the lamp can be put
        // down to a beam.
        return test::apply(engine, p, edit("starlight", with({{"amount", 100}, {"beams", beams}, {"rotate", rotate},
                                                               {"size", 100}, {"glow", 0}})), assets);
    };
    const auto gain = [&](const Picture& o, std::uint32_t x, std::uint32_t y) { return o.at(x, y)[1] - p.at(x, y)[1]; };
    const Picture flat0 = star(2, 0);
    // (53, 48) is five pixels to the right of the lamp and (48, 53) five below it. The floor of
    // 1e-4 matters when the dark direction gains nothing or less: the lit side must then still
    // gain more than 1e-3, and not just more than zero.
    EXPECT_GT(gain(flat0, 53, 48), 10 * std::max(gain(flat0, 48, 53), 1e-4f)) << "a horizontal line at rotate 0";
    const Picture turned = star(2, 90);
    EXPECT_GT(gain(turned, 48, 53), 10 * std::max(gain(turned, 53, 48), 1e-4f)) << "a vertical line at rotate 90";
    EXPECT_GT(gain(flat0, 53, 48), 0.01f);
    // Two beams make one line through the lamp, and that is the least: 1, 0 and a negative count
    // give the very same picture.
    for (const double one : {1.0, 0.0, -3.0}) expect_same(star(one, 0), flat0, "one line");
    // Fifteen beams already round up to eight lines, and 16 and 40 give no more, so eight is the
    // upper limit.
    const Picture eight = star(15, 0);
    for (const double more : {16.0, 40.0}) expect_same(star(more, 0), eight, "eight lines");
    EXPECT_GT(max_difference(star(8, 0), eight), 1e-3f) << "four lines differ from eight";

    // A person plane over the light keeps the star off.
    GpuAssetCache assets;
    // The plane covers the whole picture, so the lamp lies on a person and the output must equal
    // the input exactly.
    assets.planes.emplace(kPerson, grey_plane(engine, 96, 96, [](std::uint32_t, std::uint32_t) { return 255; }));
    expect_same(star(8, 0, assets), p, "on a person");
}

// With no star point anywhere (no light outshining its surroundings) the edit reads that and hands
// its input back untouched; one lamp runs the chain, in any colour and in the last block.
TEST(StarlightTool, WithNoLightToStarTheEditReturnsItsInputAtOnce) {
    Engine engine = test::make_tool_engine();
    constexpr std::uint32_t w = 300, h = 40;  // two rows of 16 x 16 blocks, the last cut
    // A smooth ramp with no pixel that stands out from its neighbours, so it offers no star point.
    const auto dusk = [](std::uint32_t x, std::uint32_t y) { return V3{0.02f + 0.0004f * x, 0.03f, 0.04f + 0.001f * y}; };
    const auto lamp = [&](V3 colour) {
        // Column 290 falls in the blocks that begin at x = 288 and are cut off at 300, so a search
        // that skips an incomplete block would miss this lamp.
        return picture(w, h, [=](std::uint32_t x, std::uint32_t y) { return x == 290 && y == 33 ? colour : dusk(x, y); });
    };
    struct Case {
        const char* name;
        Picture picture;
        bool runs;
    };
    // The even sky is bright but nowhere brighter than its surroundings, so brightness alone must
    // not start the chain. The green lamp has no red or blue, so a search that needs light in
    // every channel would fail on it.
    const Case cases[] = {{"dusk without lamps", picture(w, h, dusk), false},
                          {"a bright even sky", flat(w, h, {0.5f, 0.5f, 0.5f}), false},
                          {"a white lamp", lamp({6, 6, 6}), true},
                          {"a green lamp", lamp({0, 6, 0}), true}};
    const Edit e = edit("starlight", with({{"amount", 80}, {"size", 60}, {"glow", 40}}));
    for (const Case& c : cases) {
        const RenderTarget input = test::float_texture(engine, w, h, c.picture.rgba);
        const auto finals = engine.passes("c_star_final");
        gpu::CommandEncoder encoder = engine.device().create_command_encoder("test");
        // `apply_edit` takes its target over, so it is given a new one made of the same handles.
        // `input` stays whole and its texture can be compared with the output's below.
        RenderTarget out = engine.apply_edit(encoder, RenderTarget{input.texture, input.view, w, h, input.format}, e, {});
        engine.queue().submit(encoder.finish());
        // The two checks mirror each other: either the chain's final pass ran once and there is a
        // new texture, or it did not run and the very input came back.
        EXPECT_EQ(engine.passes("c_star_final") - finals, c.runs ? 1u : 0u) << c.name;
        EXPECT_EQ(out.texture == input.texture, !c.runs) << c.name;
        if (!c.runs) continue;
        // The star's light reaches the lamp's neighbours.
        const auto got = engine.read_picture(out);
        ASSERT_TRUE(got) << c.name;
        // Index of pixel (286, 33), four columns left of the lamp.
        const std::size_t near = (std::size_t{33} * w + 286) * 4;
        float gain = 0;
        // The gain is summed over the three colours because the star of the green lamp need not
        // add light to each of them.
        for (std::size_t k = 0; k < 3; ++k) gain += (*got)[near + k] - c.picture.rgba[near + k];
        EXPECT_GT(gain, 0.01f) << c.name;
    }
    // The device counts errors instead of failing the call, so a faulty pass that left the pixels
    // right would show up here alone.
    EXPECT_EQ(engine.device().stats().errors, 0u) << engine.device().last_error();
}

// The points softened and the beams drawn only around blocks of star points come out as over the
// whole picture (the reference route of `set_full_size_blur`; every blur of the chain runs its
// full kernel at this size), beams and all.
TEST(StarlightTool, BeamsAroundTheLampsMatchTheWholePicture) {
    Engine engine = test::make_tool_engine();
    constexpr std::uint32_t w = 192, h = 128;  // beams of 0.09 x 192 = 17 px
    // With blocks of 16, the lamp at 30 to 31 ends the block 16 to 31 in both directions, and the
    // one at (160, 96) starts a block, since 160 is 10 * 16 and 96 is 6 * 16.
    const Picture p = picture(w, h, [](std::uint32_t x, std::uint32_t y) {
        // At the far corner of a block and at the near corner of another, so beams reach furthest
        // beyond their blocks.
        const bool lamp = (x >= 30 && x <= 31 && y >= 30 && y <= 31) || (x >= 160 && x <= 161 && y >= 96 && y <= 97);
        return lamp ? V3{6, 5, 4} : V3{0.02f + 0.0002f * x, 0.03f, 0.03f + 0.0002f * y};
    });
    const Edit e = edit("starlight", with({{"amount", 100}, {"size", 100}, {"glow", 40}, {"beams", 6}, {"rotate", 20}}));
    // The clear pass belongs to the route that draws around the lamps, so its counter tells which
    // route a render took. The reference must leave it unchanged.
    const auto cleared = engine.passes("c_star_clear");
    engine.set_full_size_blur(true);
    const Picture whole = test::apply(engine, p, e);
    // The switch goes off before the next render; otherwise both pictures would take the reference
    // route and the comparison would prove nothing.
    engine.set_full_size_blur(false);
    EXPECT_EQ(engine.passes("c_star_clear"), cleared) << "the reference drew the beams over the whole picture";
    const Picture around = test::apply(engine, p, e);
    EXPECT_EQ(engine.passes("c_star_clear"), cleared + 2) << "the points softened and the beams drawn around the lamps";
    expect_same(around, whole, "beams around the lamps");
    // Along the beam at 20 degrees, 10 px from the first lamp, the star adds light; far from both
    // nothing changes.
    EXPECT_GT(around.at(40, 34)[1] - p.at(40, 34)[1], 1e-3f);
    // (100, 64) is more than 60 px from either lamp while the beams reach 17 px, so the value must
    // be the input's to the last bit.
    EXPECT_EQ(around.at(100, 64)[1], p.at(100, 64)[1]);

    // A wider night with one lamp near a corner, beams 36 px long, over a pool that holds light.
    constexpr std::uint32_t ww = 400, wh = 256;
    // This lamp takes rows 47 and 48 and so lies across a block border (48 is 3 * 16): blocks in
    // two rows hold star points.
    const Picture night = picture(ww, wh, [](std::uint32_t x, std::uint32_t y) {
        return x >= 60 && x <= 61 && y >= 47 && y <= 48 ? V3{6, 5, 4} : V3{0.02f + 0.0001f * x, 0.03f, 0.03f + 0.0002f * y};
    });
    engine.set_full_size_blur(true);
    const Picture night_whole = test::apply(engine, night, e);
    engine.set_full_size_blur(false);
    {
        // Pooled targets of the frame's size hold light, so nothing unwritten reads as dark.
        std::vector<RenderTarget> soiled;
        gpu::CommandEncoder encoder = engine.device().create_command_encoder("test");
        // All four targets are held at once so that the pool has to give out four different
        // textures. Recycled one at a time, the same one could come back each round and the others
        // would stay as they were.
        for (int i = 0; i < 4; ++i) {
            soiled.push_back(engine.target(ww, wh, gpu::TextureFormat::Rgba16Float));
            engine.run_pass(encoder, "test_light", "vec4 fs_main(VsOut v) { return vec4(0.7); }", soiled.back(),
                            engine.default_texture(), nullptr, nullptr, nullptr, {});
        }
        engine.queue().submit(encoder.finish());
        // Given back after the submit, so the render below may pick them up with 0.7 in every
        // channel. A region that the chain reads without having cleared or written it then
        // brightens the picture and breaks the exact comparison.
        for (RenderTarget& t : soiled) engine.recycle(std::move(t));
    }
    const Picture night_around = test::apply(engine, night, e);
    expect_same(night_around, night_whole, "points softened around the lamp");
    EXPECT_GT(night_around.at(80, 54)[1] - night.at(80, 54)[1], 1e-3f) << "on the beam at 20 degrees";
    // More than 200 px from the lamp, far beyond the beams' 36 px, so leftover light from a pooled
    // target would show here.
    EXPECT_EQ(night_around.at(300, 200)[1], night.at(300, 200)[1]);
    EXPECT_EQ(engine.device().stats().errors, 0u) << engine.device().last_error();
}

// A night of w x h: a lamp in a corner, one at an odd place and one at the far edge.
Picture three_lamps(std::uint32_t w, std::uint32_t h) {
    // The middle lamp covers columns 701 to 704 and so crosses the block border at 704, which is
    // 44 * 16. The last lamp fills the final three columns, where its beams are cut off by the
    // edge. Callers need a width above 704 and a height above 63 for the middle lamp to be in the
    // picture.
    return picture(w, h, [=](std::uint32_t x, std::uint32_t y) {
        const bool lamp = (x <= 2 && y <= 2) || (x >= 701 && x <= 704 && y >= 61 && y <= 63) ||
                          (x + 3 >= w && y >= h / 2 && y <= h / 2 + 1);
        return lamp ? V3{6, 5, 4} : V3{0.02f + 0.00001f * x, 0.03f, 0.03f + 0.0002f * y};
    });
}

// The largest difference of `got` from `want` in 8-bit steps of the encoded colour channels (at
// pixel `worst`), and the most the beams of `want` add to `input`.
struct BeamSteps {
    float steps = 0, gained = 0;
    std::size_t worst = 0;
};
BeamSteps beam_steps(const Picture& got, const Picture& want, const Picture& input) {
    // Clamped before encoding because values above white look the same on a display: 6.0 and 5.0
    // both become 255 and count as no difference.
    const auto display = [](float v) { return test::enc1(std::clamp(v, 0.0f, 1.0f)) * 255.0f; };
    BeamSteps out;
    for (std::size_t i = 0; i < input.rgba.size(); ++i) {
        if (i % 4 == 3) continue;
        const float d = std::fabs(display(got.rgba[i]) - display(want.rgba[i]));
        // `worst` is a pixel number, the value index divided by four. Callers get the column with
        // % width and the row with / width for the failure message.
        if (d > out.steps) out.steps = d, out.worst = i / 4;
        // Measured on the reference, not on the render under test. It guards the step limit, which
        // faint beams would meet without showing anything.
        out.gained = std::max(out.gained, display(want.rgba[i]) - display(input.rgba[i]));
    }
    return out;
}

// From a spread of the softened points of 3 px (a long side of 2500 px) the beams' far taps are
// drawn on a half-size grid: within an 8-bit step of the encoded picture of the full-size beams
// (`set_full_size_beams`), drawn around the lamps as over the whole picture; below it the beams
// are the full-size ones, one pass of them.
TEST(StarlightTool, FarTapsOnTheHalfGridStayWithinAStepOfTheFullSizeBeams) {
    Engine engine = test::make_tool_engine();
    struct Case {
        const char* name;
        std::uint32_t w, h;
        json::Object params;
        std::uint64_t rays;  // ray passes of the route taken
        std::uint32_t x, y;  // on a beam of the middle lamp at 3/4 of its length, where only far taps reach
    };
    // The spread grows with the long side, 3 px at 2500: 2560 gives 3.07 and takes two ray passes,
    // 2480 gives 2.98 and takes one. The odd size 2561 x 161 does not divide evenly into a
    // half-size grid. The probe points follow from the beam length: in the last row 0.09 * 2480 is
    // 223 px, three quarters of that is 167, and from the lamp at about 703 this leads to 870.
    const Case cases[] = {
        {"the defaults", 2560, 160, with({{"amount", 100}}), 2, 783, 62},
        {"long beams turned", 2561, 161, with({{"amount", 100}, {"size", 100}, {"beams", 6}, {"rotate", 20}}), 2, 865, 121},
        {"sixteen beams", 2560, 160, with({{"amount", 80}, {"size", 70}, {"beams", 16}, {"rotate", 45}}), 2, 792, 152},
        {"below the spread", 2480, 160, with({{"amount", 100}, {"size", 100}}), 1, 870, 62},
    };
    for (const Case& c : cases) {
        const Picture p = three_lamps(c.w, c.h);
        const Edit e = edit("starlight", c.params);
        // Each case is rendered three times: with full-size beams as the measure of quality, by
        // the normal route, and by the normal route over the whole picture. Both switches are off
        // for the second render.
        engine.set_full_size_beams(true);
        auto rays = engine.passes("c_star_rays");
        const Picture full = test::apply(engine, p, e);
        EXPECT_EQ(engine.passes("c_star_rays") - rays, 1u) << c.name;
        engine.set_full_size_beams(false);
        rays = engine.passes("c_star_rays");
        const auto cleared = engine.passes("c_star_clear");
        const Picture around = test::apply(engine, p, e);
        EXPECT_EQ(engine.passes("c_star_rays") - rays, c.rays) << c.name;
        // One clear for the softened points and one for each ray pass, so two or three in all.
        // None would mean that the beams were drawn over the whole picture.
        EXPECT_EQ(engine.passes("c_star_clear") - cleared, 1 + c.rays) << c.name << ": drawn around the lamps";
        engine.set_full_size_blur(true);
        const Picture whole = test::apply(engine, p, e);
        engine.set_full_size_blur(false);
        expect_same(around, whole, std::string(c.name) + ": around the lamps");
        // Below the spread both routes draw the same beams, so equality is exact and the tolerance
        // checks further down are not needed.
        if (c.rays == 1) {
            expect_same(around, full, std::string(c.name) + ": the full-size beams");
            continue;
        }
        // The three checks belong together: the difference stays within one step, the beams are
        // strong enough for that to mean something, and the light of the far taps does arrive at
        // the probe point.
        const BeamSteps d = beam_steps(around, full, p);
        EXPECT_LE(d.steps, 1.0f) << c.name << " at " << d.worst % c.w << ", " << d.worst / c.w;
        EXPECT_GT(d.gained, 50.0f) << c.name << ": the beams are bright";
        EXPECT_GT(around.at(c.x, c.y)[1] - p.at(c.x, c.y)[1], 1e-3f) << c.name << ": the far taps' light";
    }
    EXPECT_EQ(engine.device().stats().errors, 0u) << engine.device().last_error();
}

// From a spread of the softened points of 6 px (a long side of 5000 px) every beam tap is drawn on
// the half-size grid and the softening's taps are read in pairs: within an 8-bit step of the
// encoded picture of the full-size beams and the blur's softening (`set_full_size_beams`) on
// lamps, single-pixel stars at the edges and a field of lights everywhere, drawn around the
// lights as over the whole picture; below it the far taps alone are on the grid.
TEST(StarlightTool, EveryTapOnTheHalfGridStaysWithinAStepOfTheFullSizeBeams) {
    Engine engine = test::make_tool_engine();
    const auto stars = [](std::uint32_t w, std::uint32_t h) {
        return picture(w, h, [=](std::uint32_t x, std::uint32_t y) {
            // Three of the five stars lie in the first column, the last column and the top row,
            // where the paired taps and the half-size grid reach beyond the picture. Each is a
            // single pixel, the hardest case for a coarser grid.
            const bool star = (x == 1001 && y == 101) || (x == 2000 && y == 50) || (x == 0 && y == 7) ||
                              (x == w - 1 && y == h - 2) || (x == 3333 && y == 0);
            return star ? V3{50, 45, 40} : V3{0.01f, 0.012f + 0.0001f * y, 0.02f};
        });
    };
    // Lights everywhere, as in a noisy photo: most pixels outshine some of their ring.
    const auto field = [](std::uint32_t w, std::uint32_t h) {
        std::vector<V3> values;
        // A fixed start value gives the same field on every run, so a failure can be repeated.
        std::uint32_t state = 12345;
        for (std::size_t i = 0; i < std::size_t{w} * h; ++i) {
            V3 c;
            for (float& v : c) {
                // Unsigned arithmetic wraps at 32 bits, which the generator relies on. The upper
                // 24 bits divided by 2^24 give a number from 0 to just under 1, which is then
                // scaled to a range of 1.2, so some lights exceed white.
                state = state * 1664525u + 1013904223u;
                v = 1.2f * static_cast<float>(state >> 8) / 16777216.0f;
            }
            values.push_back(c);
        }
        // `values` is captured by reference, which holds because `picture` calls the function for
        // every pixel before it returns. The index must follow the same row order in which the
        // values were filled.
        return picture(w, h, [&, w](std::uint32_t x, std::uint32_t y) { return values[std::size_t{y} * w + x]; });
    };
    struct Case {
        const char* name;
        Picture picture;
        json::Object params;
        bool grid;           // every tap on the grid
        bool around;         // the beams drawn around the lights
        std::uint32_t x, y;  // on a beam, away from the lights; 0, 0 for none
    };
    // At 3 px per 2500 the spread is exactly 6 at a width of 5000, which must already use the
    // grid, and 5.99 at 4990, which must not. These two rows fix the limit and that it is
    // inclusive. The field of lights is the one row where the beams are not drawn around blocks.
    const Case cases[] = {
        {"the defaults", three_lamps(5000, 120), with({{"amount", 100}}), true, true, 860, 62},
        {"the defaults wider", three_lamps(5500, 120), with({{"amount", 100}}), true, true, 860, 62},
        {"long beams turned", three_lamps(6001, 161),
         with({{"amount", 100}, {"size", 100}, {"beams", 6}, {"rotate", 20}}), true, true, 956, 154},
        {"sixteen beams", three_lamps(6000, 160), with({{"amount", 80}, {"size", 70}, {"beams", 16}, {"rotate", 45}}),
         true, true, 405, 62},
        {"single-pixel stars", stars(6000, 200), with({{"amount", 100}}), true, true, 1190, 101},
        {"a field of lights", field(6000, 300), with({{"amount", 60}}), true, false, 0, 0},
        {"below the spread", three_lamps(4990, 120), with({{"amount", 100}}), false, true, 860, 62},
    };
    for (const Case& c : cases) {
        const Picture& p = c.picture;
        const Edit e = edit("starlight", c.params);
        engine.set_full_size_beams(true);
        const Picture full = test::apply(engine, p, e);
        engine.set_full_size_beams(false);
        const auto soften = engine.passes("c_star_soften");
        const auto rays = engine.passes("c_star_rays");
        const auto cleared = engine.passes("c_star_clear");
        const Picture around = test::apply(engine, p, e);
        // The counts follow from the route. On the grid there are two softening passes and one ray
        // pass, hence two clears: one for the points and one for the rays. Below the limit near
        // and far taps have a ray pass each, hence three clears, and the softening pass does not
        // run.
        EXPECT_EQ(engine.passes("c_star_clear") - cleared, c.around ? (c.grid ? 2u : 3u) : 0u) << c.name;
        EXPECT_EQ(engine.passes("c_star_soften") - soften, c.grid ? 2u : 0u) << c.name;
        EXPECT_EQ(engine.passes("c_star_rays") - rays, c.grid ? 1u : 2u) << c.name;
        // The field of lights already goes over the whole picture, so a second render by that
        // route would have nothing to compare.
        if (c.around) {
            engine.set_full_size_blur(true);
            const Picture whole = test::apply(engine, p, e);
            engine.set_full_size_blur(false);
            expect_same(around, whole, std::string(c.name) + ": around the lights");
        }
        const BeamSteps d = beam_steps(around, full, p);
        EXPECT_LE(d.steps, 1.0f) << c.name << " at " << d.worst % p.width << ", " << d.worst / p.width;
        EXPECT_GT(d.gained, 25.0f) << c.name << ": the beams are bright";
        // Zero stands for no probe point; in a field of lights no place is away from them.
        if (c.x > 0) {
            EXPECT_GT(around.at(c.x, c.y)[1] - p.at(c.x, c.y)[1], 1e-3f) << c.name << ": on a beam";
        }
    }
    EXPECT_EQ(engine.device().stats().errors, 0u) << engine.device().last_error();
}

TEST(StarlightTool, BroadEvenAreasMakeStarsOnlyNearWhite) {
    Engine engine = test::make_tool_engine();
    // One level on each side of the ramp from 0.88 to 0.95 of encoded brightness. In a flat
    // picture no pixel outshines its surroundings, so a star can come only from being near white.
    // Threshold 0 makes sure that the threshold is not what holds the darker one back.
    for (const float encoded : {0.85f, 0.97f}) {
        const float v = test::dec1(encoded);
        const Picture p = flat(24, 24, {v, v, v});
        const Picture out = test::apply(engine, p, edit("starlight", with({{"amount", 100}, {"threshold", 0}})));
        if (encoded < 0.88f) {
            expect_same(out, p, "below 0.88");
            continue;
        }
        EXPECT_GT(out.at(12, 12)[0], p.at(12, 12)[0] + 0.05f) << "above 0.95 stars appear";
    }
}

// The mystical pass without its glow, for a pixel the shadows hold fully out of it.
V3 mystical_unglowed(V3 s, float a, float warmth) {
    V3 v{};
    // Negative input is cut to 0, then the picture is darkened by a quarter stop at full strength:
    // a = 1 multiplies by 2^-0.25, about 0.84.
    for (int ch = 0; ch < 3; ++ch) v[ch] = std::max(s[ch], 0.0f) * std::exp2(-0.25f * a);
    float n = test::enc1(test::luma(v));
    const float q = 1 + 0.45f * a;
    // A contrast curve around 0.46 on the encoded luma. At a = 1, q is 1.45: n = 0.23 falls to
    // 0.46 * 0.5^1.45, about 0.168, and n = 0.73 rises to 1 - 0.54 * 0.5^1.45, about 0.802. Both
    // branches give 0.46 at the pivot, so there is no step. Values at or beyond 0 and 1 are left
    // alone; above 1 the power would get a negative base and give NaN.
    if (n > 0 && n < 1) n = n < 0.46f ? 0.46f * std::pow(n / 0.46f, q) : 1 - 0.54f * std::pow((1 - n) / 0.54f, q);
    v = test::scale_luma(v, test::dec1(n));
    // The same warming as in the glow formula, with its own strength. Warmth 0.3 at a = 1 gives k
    // = 0.12, so red is multiplied by 1.034 and blue by 0.950 before the luma is restored.
    const float k = 0.4f * warmth * a;
    return test::scale_luma({v[0] * (1 + 0.28f * k), v[1], v[2] * (1 - 0.42f * k)}, test::luma(v));
}

TEST(MysticalTool, ShadowsAndSaturation) {
    Engine engine = test::make_tool_engine();
    // Dark left half (encoded luma about 0.03), bright right half.
    const Picture p = picture(32, 8, [](std::uint32_t x, std::uint32_t) {
        return x < 16 ? V3{0.0025f, 0.0022f, 0.002f} : V3{0.8f, 0.7f, 0.6f};
    });
    const auto run = [&](double shadows, double saturation) {
        return test::apply(engine, p, edit("mystical", with({{"amount", 100}, {"shadows", shadows}, {"warmth", 30},
                                                              {"saturation", saturation}})));
    };
    // Shadows at 100 keep the dark half wholly out of the glow, which is the condition under which
    // `mystical_unglowed` describes the result.
    const Picture held = run(100, 0);
    for (std::uint32_t x = 0; x < 16; x += 3) {
        const V3 want = mystical_unglowed(p.rgb(x, 4), 1.0f, 0.3f);
        for (int ch = 0; ch < 3; ++ch)
            test::expect_near(held.at(x, 4)[ch], want[ch], 2e-5f, 5e-3f, "held out at " + std::to_string(x));
    }
    // Column 14 is next to the bright half, which begins at 16, so glow spilling over the border
    // is strongest about here. Without this check, a tool that never glowed would pass the
    // comparison above.
    EXPECT_GT(run(0, 0).at(14, 4)[1], held.at(14, 4)[1] * 1.5f) << "without the hold the dark side glows";
    // 0.7 x saturation / 100 x a = -1: grey.
    const Picture grey = run(50, -100.0 / 0.7);
    // Both colour axes of Lab must be near 0, which means grey at any lightness, so the dark and
    // the bright half can share one check.
    for (std::uint32_t x = 0; x < 32; x += 5) {
        const V3 lab = test::to_lab(grey.rgb(x, 4));
        EXPECT_NEAR(lab[1], 0.0f, 2e-3f) << x;
        EXPECT_NEAR(lab[2], 0.0f, 2e-3f) << x;
    }
}

// Light colour q at a luma of 0.35.
V3 light_of(V3 q) {
    const float y = test::luma(q);
    // Black has no luma to divide by and comes back unchanged. White has a luma of 1 and becomes
    // 0.35 in each channel.
    return y > 1e-5f ? V3{q[0] * 0.35f / y, q[1] * 0.35f / y, q[2] * 0.35f / y} : q;
}

TEST(NeonTool, LightsSubjectSpillAndSides) {
    Engine engine = test::make_tool_engine();
    const std::uint32_t w = 32, h = 16;
    const V3 c{0.1f, 0.08f, 0.06f};  // no highlights: no halo
    const Picture p = flat(w, h, c);
    const auto neon = [&](json::Object params, const GpuAssetCache& assets = {}) {
        return test::apply(engine, p, edit("neon", std::move(params)), assets);
    };
    // Without a subject plane the spill changes nothing.
    expect_same(neon(with({{"amount", 70}, {"spill", 0}})), neon(with({{"amount", 70}, {"spill", 100}})), "no plane");
    // With a background-only plane and spill 0: only the darkening.
    GpuAssetCache assets;
    // A plane of zeros marks everything as background, and spill 0 keeps the lights off the
    // background, so the darkening is left alone. It is 0.7 stops at full amount: 0.7 * 0.7 = 0.49
    // here, a factor of about 0.71.
    assets.planes.emplace(kSubject, grey_plane(engine, w, h, [](std::uint32_t, std::uint32_t) { return 0; }));
    const Picture dark = neon(with({{"amount", 70}, {"spill", 0}}), assets);
    test::expect_pixels(p, dark, [](V3 s) { return V3{s[0] * std::exp2(-0.49f), s[1] * std::exp2(-0.49f), s[2] * std::exp2(-0.49f)}; },
                        "background", 1e-4f, 2e-3f);
    // Angle 180 mirrors the lights.
    const Picture right = neon(with({{"amount", 70}}));
    const Picture left = neon(with({{"amount", 70}, {"angle", 180}}));
    // Column x of one picture is held against column w - 1 - x of the other. The input is flat, so
    // the lights are the only thing that can differ between the sides.
    for (std::uint32_t x = 0; x < w; x += 3)
        for (int ch = 0; ch < 3; ++ch)
            EXPECT_NEAR(left.at(w - 1 - x, 8)[ch], right.at(x, 8)[ch], 2e-4f) << x;
    // "#fff" is white, brought to a grey of 0.35; black stays black.
    const Picture grey = neon(with({{"amount", 100}, {"colorA", "#fff"}, {"colorB", "#000000"}}));
    for (std::uint32_t x = 0; x < w; x += 3) {
        const float aspect = static_cast<float>(w) / h;
        // The place across the picture, from -1 at the left edge to 1 at the right; the aspect
        // cancels out at angle 0. In column 24, t = (24.5 / 32 - 0.5) * 2 = 0.53, smoothstep gives
        // 0.547, and to the power 1.6 that is 0.381, so the light is 0.133. In the left half t is
        // negative and the first colour adds nothing, and the second is black.
        const float t = ((x + 0.5f) / w - 0.5f) * aspect / (0.5f * aspect);
        const float ka = std::pow(test::smoothstep(0, 1, t), 1.6f);
        const V3 light{0.35f * ka, 0.35f * ka, 0.35f * ka};
        for (int ch = 0; ch < 3; ++ch) {
            // Three parts: the picture darkened by 0.7 stops, the light scaled by the pixel's own
            // luma, and a small share of the light that is added even where the picture is black.
            const float want = p.rgb(x, 8)[ch] * std::exp2(-0.7f) + light[ch] * test::luma(p.rgb(x, 8)) * 3.2f +
                               light[ch] * 0.04f;
            test::expect_near(grey.at(x, 8)[ch], want, 1e-4f, 2e-3f, "#fff at " + std::to_string(x));
        }
    }
    // The formula above uses 0.35 directly for white; this ties that number to `light_of`.
    EXPECT_NEAR(light_of({1, 1, 1})[0], 0.35f, 1e-6f);
}

TEST(NeonTool, UniformsCase) {
    // The second colour is a number on purpose, to show that a value which is not text takes the
    // default colour instead of black.
    const PassUniforms u = PassUniforms::for_tool(
        "neon", with({{"amount", 40}, {"angle", 90}, {"spill", 30}, {"colorA", "#000000"}, {"colorB", 7}}), 8, 4);
    // Amount and spill become fractions and the angle becomes radians. The comparison is exact, so
    // the expected values are formed from float constants as well.
    EXPECT_EQ(u.p0, (Vec4{0.4f, 90 * 0.017453292f, 0.3f, 0}));
    EXPECT_EQ(u.p1, (Vec4{0, 0, 0, 0}));
    const uniforms::Colour b = uniforms::hex_color("#19d3ff");
    EXPECT_EQ(u.p2, (Vec4{b[0], b[1], b[2], 0})) << "a colour that is not text takes its default";
    const PassUniforms d = PassUniforms::for_tool("neon", {}, 8, 4);
    const uniforms::Colour a = uniforms::hex_color("#ff3d81");
    EXPECT_EQ(d.p1, (Vec4{a[0], a[1], a[2], 0}));
    // With no parameters at all, the amount and angle are 0 and the spill is one half.
    EXPECT_EQ(d.p0, (Vec4{0, 0, 0.5f, 0}));
}

TEST(BlurTool, KindsCentresAndBands) {
    Engine engine = test::make_tool_engine();
    const std::uint32_t n = 64;
    const Picture p = picture(n, n, [](std::uint32_t x, std::uint32_t y) {
        // A checkerboard of 2 x 2 squares has strong contrast everywhere, so even a slight blur or
        // turn changes pixels.
        return (x / 2 + y / 2) % 2 ? V3{0.9f, 0.5f, 0.2f} : V3{0.05f, 0.1f, 0.3f};
    });
    const auto blur = [&](json::Object params, const GpuAssetCache& assets = {}) {
        return test::apply(engine, p, edit("blur", std::move(params)), assets);
    };
    // The type is matched by exact text, so "Tilt" with a capital is an unknown kind and falls
    // back to the gaussian.
    expect_same(blur(with({{"amount", 60}, {"type", "Tilt"}})), blur(with({{"amount", 60}})), "a gaussian");
    const Picture twist = blur(with({{"amount", 80}, {"type", "twist"}}));
    // A centre counts only if its first two elements are numbers. One element or a text gives the
    // default centre, and a third element is ignored.
    expect_same(blur(with({{"amount", 80}, {"type", "twist"}, {"center", json::Array{0.3}}})), twist, "one element");
    expect_same(blur(with({{"amount", 80}, {"type", "twist"}, {"center", json::Array{"0.2", 0.3}}})), twist, "text");
    expect_same(blur(with({{"amount", 80}, {"type", "twist"}, {"center", json::Array{0.2, 0.3, 0.9}}})),
                blur(with({{"amount", 80}, {"type", "twist"}, {"center", json::Array{0.2, 0.3}}})), "two numbers");

    // Tilt at angle 0: rows within 0.1075 M of the middle sharp; beyond a further 0.22 M fully blurred.
    const Picture tilt = blur(with({{"amount", 100}, {"type", "tilt"}}));
    for (std::uint32_t y = 0; y < n; ++y) {
        // Distance of the row's middle from the picture's middle, as a fraction of the side. The
        // limit 0.1075 is 6.88 px, so rows 25 to 38 must be exactly the input.
        const float d = std::fabs(y + 0.5f - 32.0f) / n;
        float diff = 0;
        for (std::uint32_t x = 0; x < n; ++x)
            for (int ch = 0; ch < 3; ++ch) diff = std::max(diff, std::fabs(tilt.at(x, y)[ch] - p.at(x, y)[ch]));
        if (d < 0.1075f) {
            EXPECT_EQ(diff, 0.0f) << "band row " << y;
        }
        // From 0.1575, about 10 px, the blur must be visible: rows up to 21 and from 42 on. The
        // rows between are not checked, since the blur has barely begun there.
        if (d > 0.1075f + 0.05f) {
            EXPECT_GT(diff, 0.01f) << "blurred row " << y;
        }
    }
    // Twist at focus 50: nothing turns within 0.25 M of the centre.
    const Picture held = blur(with({{"amount", 100}, {"type", "twist"}, {"focus", 50}}));
    for (std::uint32_t y = 0; y < n; ++y)
        for (std::uint32_t x = 0; x < n; ++x) {
            const float r = std::hypot(x + 0.5f - 32.0f, y + 0.5f - 32.0f) / n;
            // The hold reaches 0.25 of the side, which is 16 px; checking to 0.24 leaves out the
            // pixels right at the limit, where the turning begins.
            if (r >= 0.24f) continue;
            for (int ch = 0; ch < 3; ++ch) ASSERT_EQ(held.at(x, y)[ch], p.at(x, y)[ch]) << x << "," << y;
        }
}

TEST(BlurTool, MotionSweepsOnceUpToFortyPixels) {
    Engine engine = test::make_tool_engine();
    const Picture p = picture(500, 4, [](std::uint32_t x, std::uint32_t) { return V3{x % 7 * 0.1f, 0.2f, 0.3f}; });
    // Amount 100 on a width of 500 is exactly forty pixels and still one sweep. A hair more needs
    // a second, which also shows that the amount is not cut off at 100.
    for (const auto& [amount, passes] : {std::pair{100.0, 1u}, std::pair{100.01, 2u}}) {
        const auto before = engine.passes("c_blur_motion");
        test::apply(engine, p, edit("blur", with({{"amount", amount}, {"type", "motion"}})));
        EXPECT_EQ(engine.passes("c_blur_motion"), before + passes) << amount;
    }
}

TEST(BlurTool, ProtectionKeepsTheSubjectAndItsColour) {
    Engine engine = test::make_tool_engine();
    const std::uint32_t n = 48;
    const auto in_subject = [](std::uint32_t x, std::uint32_t y) { return x >= 18 && x < 30 && y >= 18 && y < 30; };
    const Picture p = picture(n, n, [&](std::uint32_t x, std::uint32_t y) {
        // The background is nearly grey and the subject strongly red, so red beside the subject
        // can have come only from it.
        return in_subject(x, y) ? V3{0.9f, 0.05f, 0.05f} : V3{0.3f + 0.01f * (y % 3), 0.3f, 0.3f};
    });
    GpuAssetCache assets;
    assets.planes.emplace(kSubject, grey_plane(engine, n, n, [&](std::uint32_t x, std::uint32_t y) {
        return in_subject(x, y) ? 255 : 0;
    }));
    for (const char* type : {"gaussian", "motion", "twist"}) {
        // The keep pass runs once for each of these kinds when there is a plane and protection is
        // left at its default.
        const auto keeps = engine.passes("c_blur_keep");
        const Picture out = test::apply(engine, p, edit("blur", with({{"amount", 100}, {"type", type}})), assets);
        EXPECT_EQ(engine.passes("c_blur_keep"), keeps + 1) << type;
        // Checks the inner 10 x 10 pixels of the 12 x 12 subject, exactly; its outermost ring of
        // pixels is left out.
        for (std::uint32_t y = 19; y < 29; ++y)
            for (std::uint32_t x = 19; x < 29; ++x)
                for (int ch = 0; ch < 3; ++ch) ASSERT_EQ(out.at(x, y)[ch], p.at(x, y)[ch]) << type << " " << x << "," << y;
        if (std::string_view(type) == "motion") {
            // The streak beside the subject stays grey.
            for (std::uint32_t x = 15; x < 18; ++x) EXPECT_NEAR(out.at(x, 24)[0], out.at(x, 24)[1], 0.03f) << x;
        }
    }
    // Without protection the red smears into the background.
    const Picture smeared = test::apply(engine, p, edit("blur", with({{"amount", 100}, {"type", "motion"}, {"protect", false}})), assets);
    // The counterpart of the grey streak above: with protection off, red exceeds green right
    // beside the subject, so the earlier check would notice missing protection.
    EXPECT_GT(smeared.at(17, 24)[0] - smeared.at(17, 24)[1], 0.05f);
    // Read after the unprotected render, so the three runs below are counted alone. Each of them
    // lacks one condition for the keep pass, and together they must add none.
    const auto keeps = engine.passes("c_blur_keep");
    test::apply(engine, p, edit("blur", with({{"amount", 100}, {"protect", false}})), assets);
    test::apply(engine, p, edit("blur", with({{"amount", 100}, {"type", "motion"}})));
    test::apply(engine, p, edit("blur", with({{"amount", 100}, {"type", "tilt"}})), assets);
    EXPECT_EQ(engine.passes("c_blur_keep"), keeps) << "protect false, no plane, or tilt";
}

}  // namespace
}  // namespace vantorel::engine
