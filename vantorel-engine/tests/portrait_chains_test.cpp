#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "portrait_helpers.hpp"
#include "shaders.hpp"
#include "tools/portrait.hpp"
#include "vantorel/engine/assets_gpu.hpp"
#include "vantorel/engine/uniforms.hpp"

namespace vantorel::embedded::engine_shaders {
std::string_view find(std::string_view relative_path);
}

namespace vantorel::engine {
namespace {

using test::Picture;
using test::V3;

constexpr std::uint8_t kDepthPlane = 0;
constexpr std::uint32_t kW = 48;
constexpr std::uint32_t kH = 36;
constexpr V3 kWarm{0.62f, 0.42f, 0.32f};

// The made portrait at k times 48 x 36: a warm disc (solid within 9 k px of (24 k, 18 k), its
// plane soft out to 13 k px) over a checkerboard of 4 px squares.
struct Scene {
    std::uint32_t k = 1;
    std::uint32_t w() const { return kW * k; }
    std::uint32_t h() const { return kH * k; }
    float subject(float x, float y) const {
        const float r = std::hypot(x - 24.0f * k, y - 18.0f * k);
        return test::sat((13.0f * k - r) / (4.0f * k));
    }
    float ground(std::uint32_t x, std::uint32_t y) const { return ((x / 4 + y / 4) % 2) ? 0.6f : 0.08f; }
    Picture picture() const {
        Picture p{w(), h(), {}};
        for (std::uint32_t y = 0; y < h(); ++y)
            for (std::uint32_t x = 0; x < w(); ++x) {
                const float g = ground(x, y);
                const float m = subject(x + 0.5f, y + 0.5f) > 0.5f ? 1.0f : 0.0f;
                p.rgba.insert(p.rgba.end(),
                              {kWarm[0] * m + g * (1 - m), kWarm[1] * m + g * (1 - m), kWarm[2] * m + g * (1 - m), 1});
            }
        return p;
    }
    testing::GrayPlane subject_bytes() const {
        testing::GrayPlane g{w(), h(), {}};
        for (std::uint32_t y = 0; y < h(); ++y)
            for (std::uint32_t x = 0; x < w(); ++x)
                g.bytes.push_back(static_cast<std::uint8_t>(std::lround(255.0f * subject(x + 0.5f, y + 0.5f))));
        return g;
    }
    // The subject at 0.3, the background rising from 0.6 at the bottom to 1 at the top.
    testing::GrayPlane depth_bytes() const {
        testing::GrayPlane g{w(), h(), {}};
        for (std::uint32_t y = 0; y < h(); ++y)
            for (std::uint32_t x = 0; x < w(); ++x) {
                const float back = 1.0f - 0.4f * (static_cast<float>(y) + 0.5f) / static_cast<float>(h());
                const float m = subject(x + 0.5f, y + 0.5f);
                g.bytes.push_back(static_cast<std::uint8_t>(std::lround(255.0f * (0.3f * m + back * (1 - m)))));
            }
        return g;
    }
};

Picture portrait_picture() { return Scene{}.picture(); }

struct Planes {
    bool subject = false;
    bool depth = false;
    bool person = false;
};

GpuAssetCache planes(Engine& engine, const Planes& which, const Scene& scene = {}) {
    GpuAssetCache a;
    if (which.subject) a.planes.emplace(test::kSubjectPlane, test::upload(engine, scene.subject_bytes()));
    if (which.person) a.planes.emplace(test::kPersonPlane, test::upload(engine, scene.subject_bytes()));
    if (which.depth) a.planes.emplace(kDepthPlane, test::upload(engine, scene.depth_bytes()));
    return a;
}

Edit edit(std::string_view tool, std::vector<json::Object::Member> members) {
    return test::tool_edit(tool, test::params(std::move(members)));
}

float worst_difference(const Picture& a, const Picture& b) {
    float d = 0;
    for (std::size_t i = 0; i < a.rgba.size() && i < b.rgba.size(); ++i) d = std::max(d, std::fabs(a.rgba[i] - b.rgba[i]));
    return a.rgba.size() == b.rgba.size() ? d : 1e9f;
}

// Half-float storage of the input: what an exact copy reads back as.
constexpr float kCopy = 6e-4f;

TEST(PortraitChoice, CopiesWithoutThePlanesTheChainNeeds) {
    Engine engine = test::make_tool_engine();
    const Picture p = portrait_picture();
    struct Case {
        Edit e;
        Planes with;
        bool copies;
        std::string_view last;
    };
    const std::vector<Case> cases{
        {edit("background", {{"mode", "color"}}), {false, true, false}, true, "p_bg_final"},
        {edit("background", {{"mode", "color"}}), {}, true, "p_bg_final"},
        {edit("studio", {{"amount", 100}}), {}, true, "p_studio_light"},
        {edit("bokeh", {{"amount", 100}}), {}, true, "p_bokeh_back"},
        {edit("studio", {{"amount", 100}}), {false, true, false}, false, "p_studio_light"},
        {edit("bokeh", {{"amount", 100}}), {false, true, false}, false, "p_bokeh_back"},
        {edit("background", {{"mode", "color"}}), {false, false, true}, false, "p_bg_final"},
        // Zero strength, and a new edit still on "none".
        {edit("background", {{"mode", "none"}, {"feather", 40}}), {true, true, false}, true, "p_bg_final"},
        {edit("studio", {{"amount", 0}, {"background", 0}, {"setup", "rim"}}), {true, true, false}, true, "p_studio_light"},
        {edit("bokeh", {{"amount", 0}, {"focus", 60}}), {true, true, false}, true, "p_bokeh_back"},
    };
    for (const Case& c : cases) {
        const GpuAssetCache assets = planes(engine, c.with);
        const auto before = engine.passes(c.last);
        const auto out = test::offer(engine, p, c.e, assets);
        ASSERT_TRUE(out) << c.e.tool;
        EXPECT_EQ(engine.passes(c.last), before + (c.copies ? 0 : 1)) << c.e.tool;
        ASSERT_EQ(out->width, kW);
        ASSERT_EQ(out->height, kH);
        if (c.copies) EXPECT_LT(worst_difference(*out, p), kCopy) << c.e.tool;
        else EXPECT_GT(worst_difference(*out, p), 0.01f) << c.e.tool;
    }
}

TEST(PortraitChoice, PersonPlaneServesOnlyWithoutASubjectPlane) {
    Engine engine = test::make_tool_engine();
    const Picture p = portrait_picture();
    const Edit e = edit("background", {{"mode", "color"}, {"color", "#ff0000"}});
    const auto with_subject = test::offer(engine, p, e, planes(engine, {true, false, false}));
    const auto with_person = test::offer(engine, p, e, planes(engine, {false, false, true}));
    // A person plane that says "nothing here" beside the subject plane changes nothing.
    GpuAssetCache both = planes(engine, {true, false, false});
    both.planes.emplace(test::kPersonPlane, test::upload(engine, testing::flat_plane(kW, kH, 0)));
    const auto ignored = test::offer(engine, p, e, both);
    ASSERT_TRUE(with_subject && with_person && ignored);
    EXPECT_LT(worst_difference(*with_subject, *with_person), 1e-6f);
    EXPECT_LT(worst_difference(*with_subject, *ignored), 1e-6f);
    EXPECT_NEAR(with_person->at(1, 1)[0], 1.0f, 1e-3f);
    EXPECT_NEAR(with_person->at(1, 1)[1], 0.0f, 1e-3f);
    EXPECT_NEAR(with_person->at(24, 18)[0], kWarm[0], 2e-3f);
}

// Two 32 x 32 float planes whose texel centres are the estimate's grid points.
Picture grid(const std::vector<float>& values) {
    Picture g{32, 32, {}};
    for (float v : values) g.rgba.insert(g.rgba.end(), {v, v, v, 1});
    return g;
}

std::array<float, 4> subject_depth(Engine& engine, const std::vector<float>& depth, const std::vector<float>& mask) {
    const Picture d = grid(depth);
    const Picture m = grid(mask);
    RenderTarget dt = test::float_texture(engine, 32, 32, d.rgba);
    RenderTarget mt = test::float_texture(engine, 32, 32, m.rgba);
    gpu::CommandEncoder encoder = engine.device().create_command_encoder("test");
    RenderTarget out = portrait::subject_depth(engine, encoder, dt, mt);
    engine.queue().submit(encoder.finish());
    auto read = engine.read_picture(out);
    engine.recycle(std::move(out));
    if (!read || read->size() != 4) return {};
    return {(*read)[0], (*read)[1], (*read)[2], (*read)[3]};
}

TEST(PortraitSharedPasses, SubjectDepthTakesConfidentElseLoosePoints) {
    Engine engine = test::make_tool_engine();
    std::vector<float> depth(1024), mask(1024, 0.0f);
    for (std::size_t i = 0; i < 1024; ++i) depth[i] = 0.1f + 0.8f * static_cast<float>((i * 37) % 101) / 100.0f;
    // 11 confident points and 400 loose ones: the loose set (all 411) counts.
    for (std::size_t i = 0; i < 11; ++i) mask[i * 7] = 1.0f;
    std::size_t loose = 0;
    for (std::size_t i = 0; i < 1024 && loose < 400; ++i)
        if (mask[i] == 0.0f && i % 2 == 1) mask[i] = 0.5f, ++loose;
    double n = 0, s = 0, s2 = 0;
    for (std::size_t i = 0; i < 1024; ++i)
        if (mask[i] >= 0.35f) n += 1, s += depth[i], s2 += double{depth[i]} * depth[i];
    ASSERT_EQ(n, 411);
    const double mid = s / n;
    const double sd = std::sqrt(std::max(s2 / n - mid * mid, 0.0));
    auto got = subject_depth(engine, depth, mask);
    EXPECT_NEAR(got[0], mid, 1e-3);
    EXPECT_NEAR(got[1], std::max(0.01, 2.56 * sd), 2e-3);
    EXPECT_NEAR(got[3], n / 1024, 1e-3);
    // 12 confident points: their sums alone.
    for (std::size_t i = 0; i < 1024; ++i) mask[i] = i < 12 ? 0.95f : 0.4f * static_cast<float>(i % 2);
    got = subject_depth(engine, depth, mask);
    double c = 0;
    for (std::size_t i = 0; i < 12; ++i) c += depth[i];
    EXPECT_NEAR(got[0], c / 12, 1e-3);
    EXPECT_NEAR(got[3], 12.0 / 1024, 1e-4);
    // One loose point.
    std::fill(mask.begin(), mask.end(), 0.0f);
    mask[500] = 0.5f;
    got = subject_depth(engine, depth, mask);
    const std::array<float, 4> fallback{0.5f, 0.6f, 0.0f, 0.0f};
    for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(got[i], fallback[i], 5e-4f) << i;  // half-float target
}

TEST(PortraitSharedPasses, FillKeepsCoveredColourAndCarriesItIntoHoles) {
    Engine engine = test::make_tool_engine();
    // Left half covered (premultiplied colour, coverage 1), right half empty.
    Picture src{32, 8, {}};
    for (std::uint32_t y = 0; y < 8; ++y)
        for (std::uint32_t x = 0; x < 32; ++x)
            if (x < 16) src.rgba.insert(src.rgba.end(), {0.2f, 0.5f, 0.7f, 1});
            else src.rgba.insert(src.rgba.end(), {0, 0, 0, 0});
    RenderTarget t = test::float_texture(engine, 32, 8, src.rgba);
    gpu::CommandEncoder encoder = engine.device().create_command_encoder("test");
    RenderTarget out = engine.fill_pass(encoder, t, 32, 8, 12.0f);
    const Picture empty = test::flat(8, 8, {0, 0, 0});
    Picture none = empty;
    for (std::size_t i = 3; i < none.rgba.size(); i += 4) none.rgba[i] = 0;
    RenderTarget n = test::float_texture(engine, 8, 8, none.rgba);
    RenderTarget out2 = engine.fill_pass(encoder, n, 8, 8, 3.0f);
    engine.queue().submit(encoder.finish());
    const auto a = engine.read_picture(out);
    const auto b = engine.read_picture(out2);
    ASSERT_TRUE(a && b);
    for (std::uint32_t x : {0u, 10u, 17u, 25u, 31u}) {
        const float* px = &(*a)[(3 * 32 + x) * 4];
        EXPECT_NEAR(px[0], 0.2f, 1e-3f) << x;
        EXPECT_NEAR(px[1], 0.5f, 1e-3f) << x;
        EXPECT_NEAR(px[2], 0.7f, 1e-3f) << x;
        EXPECT_EQ(px[3], 1.0f);
    }
    for (std::size_t i = 0; i < b->size(); i += 4) {
        EXPECT_EQ((*b)[i], 0.0f);
        EXPECT_EQ((*b)[i + 3], 1.0f);
    }
    engine.recycle(std::move(out));
    engine.recycle(std::move(out2));
}

TEST(PortraitSharedPasses, SoftStrokePlaneIsTheBrushPlaneBlurredByItsShare) {
    Engine engine = test::make_tool_engine();
    gpu::CommandEncoder encoder = engine.device().create_command_encoder("test");
    EXPECT_FALSE(engine.soft_stroke_plane(encoder, {}, 6000, 4000));
    const std::vector<Stroke> strokes{test::stroke({{0.5f, 0.5f}}, 0.01f, 0, 1)};
    auto soft = engine.soft_stroke_plane(encoder, strokes, 6000, 4000);
    RenderTarget plane = engine.plane_texture(strokes, 6000, 4000);
    RenderTarget want = engine.blur(encoder, plane, 4.096f);
    engine.queue().submit(encoder.finish());
    ASSERT_TRUE(soft);
    EXPECT_EQ(soft->width, 2048u);
    EXPECT_EQ(soft->height, 1365u);
    const auto a = engine.read_picture(*soft);
    const auto b = engine.read_picture(want);
    ASSERT_TRUE(a && b);
    ASSERT_EQ(a->size(), b->size());
    float worst = 0, peak = 0;
    for (std::size_t i = 0; i < a->size(); i += 4) worst = std::max(worst, std::fabs((*a)[i] - (*b)[i])), peak = std::max(peak, (*a)[i]);
    EXPECT_LT(worst, 1e-3f);
    EXPECT_GT(peak, 0.5f);
}


TEST(LensBlur, PlateAndRadiusFollowTheAmount) {
    const portrait::BokehSizes full = portrait::bokeh_sizes(4000, 3000, 100);
    EXPECT_NEAR(full.r, 96.0f, 1e-3f);
    EXPECT_EQ(full.d, 6u);
    EXPECT_EQ(full.sw, 667u);
    EXPECT_EQ(full.sh, 500u);
    EXPECT_NEAR(full.r / static_cast<float>(full.d), 16.0f, 1e-4f);
    EXPECT_EQ(full.qw, 1000u);
    EXPECT_EQ(full.qh, 750u);
    const portrait::BokehSizes small = portrait::bokeh_sizes(4000, 3000, 10);
    EXPECT_EQ(small.d, 1u);
    EXPECT_EQ(small.sw, 4000u);
    EXPECT_EQ(small.sh, 3000u);
    EXPECT_EQ(portrait::bokeh_sizes(4000, 3000, 1000).d, 8u);
}

TEST(LensBlur, ApertureShapes) {
    Engine engine = test::make_tool_engine();
    const std::string source = std::string(embedded::engine_shaders::find("prelude/bokeh_shape.glsl")) +
                               "\nvec4 fs_main(VsOut v) { return vec4(aperture(u.p0.x, u.p0.y)); }";
    const RenderTarget one = engine.target(1, 1, gpu::TextureFormat::Rgba32Float);
    const float deg = 3.14159265f / 180.0f;
    struct Case {
        float kind, angle, want;
    };
    for (const Case& c : {Case{1, 0, 1}, Case{1, 30 * deg, 0.8660254f}, Case{1, 90 * deg, 0.8660254f},
                          Case{1, 60 * deg, 1}, Case{2, 22.5f * deg, 0.9238795f}, Case{2, 45 * deg, 1},
                          Case{0, 30 * deg, 1}, Case{3, 30 * deg, 1}, Case{5, 22.5f * deg, 0.9238795f}}) {
        PassUniforms u;
        u.p0 = {c.angle, c.kind, 0, 0};
        const auto out = test::render(engine, "test_aperture", source, one, 1, 1, u);
        ASSERT_EQ(out.size(), 4u);
        EXPECT_NEAR(out[0], c.want, 1e-4f) << c.kind << " at " << c.angle / deg;
    }
}

// The gather over a plate whose left half is grey `bright` and right half 0.1, at its middle,
// with every tap's blur radius rp plate pixels, as the pass computes it in floats.
float gather_reference(float bright, std::uint32_t w, float rp, float brightness, int shape) {
    const auto value = [&](float x) {  // bilinear read of the step along x, clamped at the edges
        const float t = x - 0.5f;
        const int i = static_cast<int>(std::floor(t));
        const float f = t - static_cast<float>(i);
        const auto texel = [&](int j) { return std::clamp(j, 0, static_cast<int>(w) - 1) < static_cast<int>(w / 2) ? bright : 0.1f; };
        return texel(i) * (1 - f) + texel(i + 1) * f;
    };
    const float pi = 3.14159265f;
    double s = 0, wsum = 0;
    for (int i = 0; i < 160; ++i) {
        const float a = 2.39996323f * static_cast<float>(i);
        const float r = std::sqrt((static_cast<float>(i) + 0.5f) / 160.0f);
        float edge = 1;
        if (shape == 1 || shape == 2) {
            const float n = shape == 1 ? 6.0f : 8.0f;
            const float sg = 2 * pi / n;
            edge = std::cos(sg / 2) / std::cos(a - sg * std::floor(a / sg) - sg / 2);
        }
        const float q = r * edge * rp;
        const float c = value(static_cast<float>(w) / 2 + 0.5f + std::cos(a) * q);  // from the pixel centre
        float k = test::smoothstep(-1.5f, 0.5f, rp - 0.75f * q);
        k *= 1 + brightness * test::smoothstep(0.55f, 1.1f, c) * (6 + 10 * std::min(c, 4.0f));
        if (shape == 3) k *= 0.12f + 0.88f * test::smoothstep(0.55f, 0.8f, r);
        s += c * k;
        wsum += k;
    }
    return static_cast<float>(s / wsum);
}

// The gather pass over the plate with the coc map and the taps of the shape in u.p0.z (and the
// subject cover, when given), read back.
std::vector<float> gather_pass(Engine& engine, const RenderTarget& plate, const RenderTarget& coc, const PassUniforms& u,
                               const RenderTarget* cover = nullptr) {
    gpu::CommandEncoder encoder = engine.device().create_command_encoder("test");
    RenderTarget taps = portrait::gather_taps(engine, encoder, u.p0[2]);
    RenderTarget out = portrait::gather(engine, encoder, plate, coc, taps, u, gpu::TextureFormat::Rgba32Float, cover);
    engine.queue().submit(encoder.finish());
    auto pixels = engine.read_picture(out);
    engine.recycle(std::move(out));
    engine.recycle(std::move(taps));
    return pixels ? *pixels : std::vector<float>{};
}

// The gather `got` gives the floats of `want` (within `tolerance` of each, relative to it and at
// least as much absolute, when given) and blurs more than half of the plate's pixels.
void expect_same_gather(const std::vector<float>& got, const std::vector<float>& want, const Picture& plate, int shape,
                        float tolerance = 0) {
    std::size_t differ = 0, blurred = 0;
    for (std::size_t i = 0; i < got.size(); ++i) {
        differ += !(std::fabs(got[i] - want[i]) <= tolerance * std::max(1.0f, std::fabs(want[i])));
        blurred += i % 4 == 0 && got[i] != plate.rgba[i];
    }
    EXPECT_EQ(differ, 0u) << "shape " << shape << " within " << tolerance;
    EXPECT_GT(blurred, std::size_t{plate.width} * plate.height / 2) << "shape " << shape;
}

// The scaled table's gather places each tap by the table's offset times the pixel's step, not by
// the angle's cosine and sine times its radius: the places move by a float's rounding, the floats
// of the gather by this at most, relative (a tenth of a thousandth of an 8-bit step).
constexpr float kScaledGather = 2e-6f;

// The gather's routes: the reference (each tap's offset worked out from its angle and radius) with
// the floats of the gather worked out per pixel, and the scaled table's within kScaledGather.
struct GatherRoute {
    bool reference;
    float tolerance;
    std::string_view ring_label;
};
constexpr std::array<GatherRoute, 2> kGatherRoutes{GatherRoute{true, 0, "p_gather_ring"},
                                                   GatherRoute{false, kScaledGather, "p_gather_ring_scaled"}};

TEST(LensBlur, GatherWeighsHighlightsAndRingTaps) {
    Engine engine = test::make_tool_engine();
    constexpr std::uint32_t w = 64, h = 8;
    const Picture coc = test::flat(w, h, {1, 1, 1});
    const RenderTarget cc = test::float_texture(engine, w, h, coc.rgba);
    struct Case {
        float bright, brightness;
        int shape;
    };
    for (const Case& c : {Case{1.1f, 0.3f, 0}, Case{1.1f, 0, 0}, Case{0.5f, 0.3f, 3}, Case{1.1f, 0.3f, 1},
                          Case{2.0f, 1.0f, 2}}) {
        Picture plate{w, h, {}};
        for (std::uint32_t y = 0; y < h; ++y)
            for (std::uint32_t x = 0; x < w; ++x) {
                const float v = x < w / 2 ? c.bright : 0.1f;
                plate.rgba.insert(plate.rgba.end(), {v, v, v, 1});
            }
        const RenderTarget pl = test::float_texture(engine, w, h, plate.rgba);
        PassUniforms u = develop::sized(w, h);
        u.p0 = {12, c.brightness, static_cast<float>(c.shape), 0};
        const auto out = gather_pass(engine, pl, cc, u);
        ASSERT_EQ(out.size(), std::size_t{w} * h * 4);
        const float got = out[(4 * w + w / 2) * 4];
        EXPECT_NEAR(got, gather_reference(c.bright, w, 12, c.brightness, c.shape), 2e-3f)
            << c.bright << " " << c.brightness << " " << c.shape;
    }
    // A highlight of luma 1.1 at brightness 30 weighs 6.1 dark taps: the half-and-half mean moves
    // from (1.1 + 0.1) / 2 toward the highlight.
    EXPECT_GT(gather_reference(1.1f, w, 12, 0.3f, 0), 0.9f);
    // A radius below 0.6 plate pixels keeps the plate.
    PassUniforms u = develop::sized(w, h);
    u.p0 = {0.55f, 0.3f, 0, 0};
    const Picture plate = test::flat(w, h, {0.25f, 0.5f, 0.75f});
    const RenderTarget pl = test::float_texture(engine, w, h, plate.rgba);
    const auto out = gather_pass(engine, pl, cc, u);
    ASSERT_EQ(out.size(), std::size_t{w} * h * 4);
    EXPECT_FLOAT_EQ(out[0], 0.25f);
    EXPECT_FLOAT_EQ(out[2], 0.75f);
}

// The gather working out every tap's angle, radius and shape itself and reading every tap's own
// radius.
constexpr std::string_view kGatherPerPixel = R"(
vec4 fs_main(VsOut v) {
    float rp = textureLod(t_aux1, v.uv, 0.0).r * u.p0.x;
    vec4 c0 = textureLod(t_src, v.uv, 0.0);
    if (rp < 0.6) return vec4(c0.rgb, 1.0);
    bool ring = abs(floor(u.p0.z + 0.5) - 3.0) < 0.5;
    vec3 s = vec3(0.0);
    float w = 0.0;
    for (int i = 0; i < 160; ++i) {
        float a = 2.39996323 * float(i);
        float r = sqrt((float(i) + 0.5) / 160.0);
        float q = r * aperture(a, u.p0.z) * rp;
        vec2 p = v.uv + vec2(cos(a), sin(a)) * q * u.size.zw;
        vec3 c = textureLod(t_src, p, 0.0).rgb;
        float own = textureLod(t_aux1, p, 0.0).r * u.p0.x;
        float k = smoothstep(-1.5, 0.5, own - 0.75 * q);
        float l = luma(max(c, vec3(0.0)));
        k *= 1.0 + u.p0.y * smoothstep(0.55, 1.1, l) * (6.0 + 10.0 * min(l, 4.0));
        if (ring) k *= mix(0.12, 1.0, smoothstep(0.55, 0.8, r));
        s += c * k;
        w += k;
    }
    return w > 0.001 ? vec4(s / w, 1.0) : vec4(c0.rgb, 1.0);
})";

// The gather that reads its taps from the taps pass gives the floats of the gather that worked
// out every tap's angle, radius and shape itself, on a noisy plate with radii from 0 to 14 plate
// pixels, for every shape; the ring alone runs the pipeline that weighs its taps.
TEST(LensBlur, GatherFromTheTapsTableMatchesTapsWorkedOutPerPixel) {
    Engine engine = test::make_tool_engine();
    constexpr std::uint32_t w = 48, h = 40;
    const std::string reference = std::string(embedded::engine_shaders::find("prelude/bokeh_shape.glsl")) + "\n" +
                                  std::string(kGatherPerPixel);
    std::uint32_t seed = 7;
    const auto noise = [&] { return static_cast<float>((seed = seed * 1664525u + 1013904223u) >> 8) / 16777216.0f; };
    Picture plate{w, h, {}}, coc{w, h, {}};
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            const float c = static_cast<float>(x) / (w - 1);
            plate.rgba.insert(plate.rgba.end(), {test::half(1.6f * noise()), test::half(noise()), test::half(0.5f * noise()), 1});
            coc.rgba.insert(coc.rgba.end(), {test::half(c), test::half(c), test::half(c), 1});
        }
    const RenderTarget pl = test::float_texture(engine, w, h, plate.rgba);
    const RenderTarget cc = test::float_texture(engine, w, h, coc.rgba);
    for (const GatherRoute& route : kGatherRoutes) {
        engine.set_reference_lens_gather(route.reference);
        for (const int shape : {0, 1, 2, 3}) {
            PassUniforms u = develop::sized(w, h);
            u.p0 = {14, 0.3f, static_cast<float>(shape), 0};
            const auto want = test::render(engine, "test_gather_per_pixel", reference, pl, w, h, u,
                                           gpu::TextureFormat::Rgba32Float, &cc);
            const std::uint64_t rings = engine.passes(route.ring_label);
            const auto got = gather_pass(engine, pl, cc, u);
            EXPECT_EQ(engine.passes(route.ring_label) - rings, shape == 3 ? 1u : 0u) << shape;
            ASSERT_EQ(got.size(), want.size());
            ASSERT_EQ(got.size(), std::size_t{w} * h * 4);
            expect_same_gather(got, want, plate, shape, route.tolerance);
        }
    }
    engine.set_reference_lens_gather(false);
    EXPECT_EQ(engine.device().stats().errors, 0u) << engine.device().last_error();
}

// A linear congruential sequence of floats in [0, 1).
struct Noise {
    std::uint32_t seed;
    float operator()() { return static_cast<float>((seed = seed * 1664525u + 1013904223u) >> 8) / 16777216.0f; }
};

// A plate of w x h half floats of noise, red to 1.6, green to 1, blue to 0.5.
Picture noisy_plate(std::uint32_t w, std::uint32_t h, Noise& noise) {
    Picture plate{w, h, {}};
    for (std::uint32_t i = 0; i < w * h; ++i)
        plate.rgba.insert(plate.rgba.end(), {test::half(1.6f * noise()), test::half(noise()), test::half(0.5f * noise()), 1});
    return plate;
}

// A coc map of w x h texels, each texel's rgba given by `texel(x, y)`, rows top to bottom.
template <typename Texel>
Picture coc_map(std::uint32_t w, std::uint32_t h, Texel&& texel) {
    Picture coc{w, h, {}};
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            const std::array<float, 4> t = texel(x, y);
            coc.rgba.insert(coc.rgba.end(), t.begin(), t.end());
        }
    return coc;
}

// The gather over the plate `pl` (read back: `plate`) with the coc map `cc` gives the floats of
// the gather over `pl_want` with `cc_want`, at radius 14 plate pixels, for each shape.
void expect_gather_reads_the_same(Engine& engine, const Picture& plate, const RenderTarget& pl, const RenderTarget& cc,
                                  const RenderTarget& pl_want, const RenderTarget& cc_want,
                                  std::initializer_list<int> shapes) {
    for (const int shape : shapes) {
        PassUniforms u = develop::sized(plate.width, plate.height);
        u.p0 = {14, 0.3f, static_cast<float>(shape), 0};
        const auto want = gather_pass(engine, pl_want, cc_want, u);
        const auto got = gather_pass(engine, pl, cc, u);
        ASSERT_EQ(got.size(), std::size_t{plate.width} * plate.height * 4);
        ASSERT_EQ(got.size(), want.size());
        expect_same_gather(got, want, plate, shape);
    }
}

// The chain hands the gather its circle of confusion as a one-channel R16Float copy of the
// blurred map (a quarter of the plate's size): the gather reads the same floats from it as from
// the four-channel map, on a noisy plate with radii from 0 to 14 plate pixels.
TEST(LensBlur, GatherReadsTheSameFromAOneChannelCocMap) {
    Engine engine = test::make_tool_engine();
    constexpr std::uint32_t w = 64, h = 48, qw = 16, qh = 12;
    Noise noise{11};
    const Picture plate = noisy_plate(w, h, noise);
    const Picture coc = coc_map(qw, qh, [&](std::uint32_t x, std::uint32_t) {
        const float c = test::half(std::clamp(static_cast<float>(x) / (qw - 1) + 0.2f * (noise() - 0.5f), 0.0f, 1.0f));
        const float g = noise();
        return std::array<float, 4>{c, g, noise(), 1};
    });
    const RenderTarget pl = test::float_texture(engine, w, h, plate.rgba);
    const RenderTarget cc = test::float_texture(engine, qw, qh, coc.rgba);
    RenderTarget red = engine.target(qw, qh, gpu::TextureFormat::R16Float);
    {
        gpu::CommandEncoder encoder = engine.device().create_command_encoder("test");
        engine.run_pass(encoder, "copy_at", shaders::copy_at(), red, cc, nullptr, nullptr, nullptr, {});
        engine.queue().submit(encoder.finish());
    }
    expect_gather_reads_the_same(engine, plate, pl, red, pl, cc, {0, 3});
    engine.recycle(std::move(red));
    EXPECT_EQ(engine.device().stats().errors, 0u) << engine.device().last_error();
}

// For every shape at `radius`, the gather over the plate `pl` (read back: `plate`) with the coc
// map cc makes its least-coc map and gives the floats of the gather that reads every tap's own
// radius.
void expect_skipping_gather(Engine& engine, const Picture& plate, const RenderTarget& pl, const RenderTarget& cc,
                            float radius) {
    const std::string reference = std::string(embedded::engine_shaders::find("prelude/bokeh_shape.glsl")) + "\n" +
                                  std::string(kGatherPerPixel);
    for (const GatherRoute& route : kGatherRoutes) {
        engine.set_reference_lens_gather(route.reference);
        for (const int shape : {0, 1, 2, 3}) {
            PassUniforms u = develop::sized(plate.width, plate.height);
            u.p0 = {radius, 0.3f, static_cast<float>(shape), 0};
            const auto want = test::render(engine, "test_gather_per_pixel", reference, pl, plate.width, plate.height,
                                           u, gpu::TextureFormat::Rgba32Float, &cc);
            const std::uint64_t made = engine.passes("p_coc_min");
            const auto got = gather_pass(engine, pl, cc, u);
            EXPECT_EQ(engine.passes("p_coc_min") - made, 2u) << radius << " on " << cc.width;
            ASSERT_EQ(got.size(), std::size_t{plate.width} * plate.height * 4);
            ASSERT_EQ(got.size(), want.size());
            expect_same_gather(got, want, plate, shape, route.tolerance);
        }
    }
    engine.set_reference_lens_gather(false);
}

// Where the least coc within reach lets every tap's own radius reach back, the gather skips
// reading it and gives the floats of the gather that reads every one, on a noisy plate with a
// quarter-size coc map that is high and smooth but for notches the taps of their neighbours must
// see, for every shape, at the radii of the preview and of the full frame. The least-coc map is
// made only while its window stays small.
TEST(LensBlur, GatherSkippingOwnRadiiThatAllReachBackGivesTheFloatsOfTheFullGather) {
    Engine engine = test::make_tool_engine();
    constexpr std::uint32_t w = 96, h = 64, qw = 24, qh = 16;
    Noise noise{5};
    const Picture plate = noisy_plate(w, h, noise);
    const Picture coc = coc_map(qw, qh, [](std::uint32_t x, std::uint32_t y) {
        float c = 0.55f + 0.45f * static_cast<float>(x * x + y) / static_cast<float>(qw * qw + qh);
        if ((x == 6 && y == 5) || (x == 23 && y == 0)) c = 0;
        if (x == 15 && y > 8) c = 0.2f;
        return std::array<float, 4>{test::half(c), test::half(c), test::half(c), 1};
    });
    const RenderTarget pl = test::float_texture(engine, w, h, plate.rgba);
    const RenderTarget cc = test::float_texture(engine, qw, qh, coc.rgba);
    for (const float radius : {6.1f, 14.0f}) expect_skipping_gather(engine, plate, pl, cc, radius);
    // A coc map of the plate's size at radius 14: its window would be 16 texels either side.
    const RenderTarget full = test::float_texture(engine, w, h, std::vector<float>(std::size_t{w} * h * 4, 0.8f));
    PassUniforms u = develop::sized(w, h);
    u.p0 = {14, 0.3f, 0, 0};
    const std::uint64_t made = engine.passes("p_coc_min");
    EXPECT_EQ(gather_pass(engine, pl, full, u).size(), std::size_t{w} * h * 4);
    EXPECT_EQ(engine.passes("p_coc_min"), made);
    EXPECT_EQ(engine.device().stats().errors, 0u) << engine.device().last_error();
}

// Reduced plates (d = 2 and 3) take a coc map of half and three quarters of their size: at the
// largest radius their least-coc windows are 11 and 15 texels, made, and the gather gives the
// floats of the gather that reads every tap's own radius, for every shape.
TEST(LensBlur, GatherOnReducedPlatesSkipsOwnRadiiThatAllReachBack) {
    Engine engine = test::make_tool_engine();
    constexpr std::uint32_t w = 96, h = 64;
    Noise noise{9};
    const Picture plate = noisy_plate(w, h, noise);
    const RenderTarget pl = test::float_texture(engine, w, h, plate.rgba);
    for (const std::uint32_t qw : {48u, 72u}) {
        const std::uint32_t qh = qw * 2 / 3;
        const Picture coc = coc_map(qw, qh, [&](std::uint32_t x, std::uint32_t y) {
            float c = 0.6f + 0.4f * static_cast<float>(x + y) / static_cast<float>(qw + qh);
            if ((x == qw / 3 && y == qh / 2) || (x + 1 == qw && y == 0)) c = 0;
            if (x == qw * 2 / 3 && y > qh / 2) c = 0.25f;
            return std::array<float, 4>{test::half(c), test::half(c), test::half(c), 1};
        });
        const RenderTarget cc = test::float_texture(engine, qw, qh, coc.rgba);
        expect_skipping_gather(engine, plate, pl, cc, 17);
    }
    EXPECT_EQ(engine.device().stats().errors, 0u) << engine.device().last_error();
}

// Where the subject cover (any size, read at the texel under the pixel) is 1 the gather keeps the
// plate, as it does below its least radius; everywhere else, a cover just short of 1 included,
// it gives the floats of the gather without a cover.
TEST(LensBlur, GatherKeepsThePlateWhereTheCoverIsWhole) {
    Engine engine = test::make_tool_engine();
    constexpr std::uint32_t w = 64, h = 48, cw = 32, ch = 24;
    Noise noise{3};
    const Picture plate = noisy_plate(w, h, noise);
    const Picture coc = coc_map(16, 12, [](std::uint32_t x, std::uint32_t) {
        const float c = test::half(0.4f + 0.04f * static_cast<float>(x));
        return std::array<float, 4>{c, c, c, 1};
    });
    const auto whole_at = [](std::uint32_t x, std::uint32_t y) { return x >= 8 && x < 20 && y >= 6 && y < 14 && !(x == 12 && y == 9); };
    const Picture cover = coc_map(cw, ch, [&](std::uint32_t x, std::uint32_t y) {
        const float c = whole_at(x, y) ? 1.0f : (x == 12 && y == 9) ? 0.9995f : 0.5f;
        return std::array<float, 4>{c, 0, 0, 1};
    });
    const RenderTarget pl = test::float_texture(engine, w, h, plate.rgba);
    const RenderTarget cc = test::float_texture(engine, 16, 12, coc.rgba);
    const RenderTarget cv = test::float_texture(engine, cw, ch, cover.rgba);
    for (const int shape : {1, 3}) {
        PassUniforms u = develop::sized(w, h);
        u.p0 = {6.1f, 0.3f, static_cast<float>(shape), 0};
        const auto want = gather_pass(engine, pl, cc, u);
        const auto got = gather_pass(engine, pl, cc, u, &cv);
        PassUniforms small = u;
        small.p0[0] = 0.5f;
        const auto plain = gather_pass(engine, pl, cc, small);
        ASSERT_EQ(got.size(), std::size_t{w} * h * 4);
        ASSERT_EQ(got.size(), want.size());
        ASSERT_EQ(got.size(), plain.size());
        std::size_t kept = 0, gathered = 0, moved = 0;
        for (std::uint32_t y = 0; y < h; ++y)
            for (std::uint32_t x = 0; x < w; ++x) {
                const std::size_t i = (std::size_t{y} * w + x) * 4;
                if (whole_at(x / 2, y / 2)) {
                    for (int c = 0; c < 4; ++c) EXPECT_EQ(got[i + c], plain[i + c]) << x << "," << y;
                    moved += got[i] != want[i];
                    ++kept;
                } else {
                    for (int c = 0; c < 4; ++c) EXPECT_EQ(got[i + c], want[i + c]) << x << "," << y;
                    ++gathered;
                }
            }
        EXPECT_EQ(kept, 24u * 16u - 4u) << shape;
        EXPECT_GT(moved, kept / 2) << shape;
        EXPECT_GT(gathered, kept) << shape;
    }
    EXPECT_EQ(engine.device().stats().errors, 0u) << engine.device().last_error();
}

// The gather reads the floats of a plate of half floats from its copy widened to 32-bit floats,
// on a noisy plate with highlights and values below 0, for every shape on both routes.
TEST(LensBlur, GatherReadsTheSameFromTheWidenedPlate) {
    Engine engine = test::make_tool_engine();
    constexpr std::uint32_t w = 64, h = 48;
    Noise noise{13};
    Picture plate{w, h, {}};
    for (std::uint32_t i = 0; i < w * h; ++i)
        plate.rgba.insert(plate.rgba.end(), {test::half(3.0f * noise() - 0.2f), test::half(noise()),
                                             test::half(1.2f * noise() - 0.1f), 1});
    const Picture coc = coc_map(16, 12, [&](std::uint32_t x, std::uint32_t) {
        const float c = test::half(std::clamp(static_cast<float>(x) / 15 + 0.2f * (noise() - 0.5f), 0.0f, 1.0f));
        return std::array<float, 4>{c, c, c, 1};
    });
    const RenderTarget given = test::float_texture(engine, w, h, plate.rgba);
    const RenderTarget cc = test::float_texture(engine, 16, 12, coc.rgba);
    RenderTarget half = engine.target(w, h, gpu::TextureFormat::Rgba16Float);
    RenderTarget wide = engine.target(w, h, gpu::TextureFormat::Rgba32Float);
    {
        gpu::CommandEncoder encoder = engine.device().create_command_encoder("test");
        engine.run_pass(encoder, "copy_at", shaders::copy_at(), half, given, nullptr, nullptr, nullptr, {});
        engine.run_pass(encoder, "copy_at", shaders::copy_at(), wide, half, nullptr, nullptr, nullptr, {});
        engine.queue().submit(encoder.finish());
    }
    for (const GatherRoute& route : kGatherRoutes) {
        engine.set_reference_lens_gather(route.reference);
        expect_gather_reads_the_same(engine, plate, wide, cc, half, cc, {0, 1, 2, 3});
    }
    engine.set_reference_lens_gather(false);
    engine.recycle(std::move(half));
    engine.recycle(std::move(wide));
    EXPECT_EQ(engine.device().stats().errors, 0u) << engine.device().last_error();
}

// The chain leaves the gather out inside the whole subject, where the composite shows the photo
// alone, and gives the floats of the gather over the whole frame: a subject out of focus and in
// it, with a hard and a soft edge, on radii from 2 to 9 pixels.
TEST(LensBlur, CutInsideTheWholeSubjectGivesThePictureOfTheWholeFrameGather) {
    Engine engine = test::make_tool_engine();
    struct Case {
        std::uint32_t k;
        int amount, focus, edge;
    };
    for (const Case& c : {Case{3, 100, 80, 0}, Case{3, 100, 80, 30}, Case{3, 60, 20, 30}, Case{3, 100, 20, 100},
                          Case{8, 100, 80, 0}, Case{8, 100, 80, 30}}) {
        const Scene scene{c.k};
        const Picture p = scene.picture();
        const GpuAssetCache assets = planes(engine, {true, true, false}, scene);
        const Edit e = edit("bokeh", {{"amount", c.amount}, {"focus", c.focus}, {"edge", c.edge}, {"shape", "hexagon"}});
        engine.set_whole_frame_lens_blur(true);
        const std::uint64_t before = engine.passes("p_coc_min");
        const auto want = test::offer(engine, p, e, assets);
        const std::uint64_t reference = engine.passes("p_coc_min") - before;
        engine.set_whole_frame_lens_blur(false);
        const auto got = test::offer(engine, p, e, assets);
        ASSERT_TRUE(want && got);
        EXPECT_EQ(engine.passes("p_coc_min") - before - reference, reference + 2) << c.amount << " " << c.edge;
        EXPECT_EQ(worst_difference(*got, *want), 0.0f) << c.amount << " " << c.focus << " " << c.edge;
        EXPECT_GT(worst_difference(*got, p), 0.02f) << c.amount << " " << c.focus << " " << c.edge;
    }
    EXPECT_EQ(engine.device().stats().errors, 0u) << engine.device().last_error();
}

// The chain on the widened plate and the scaled table gives the picture of the reference route
// (the plate's half floats, each tap's offset worked out in full) within two steps of the half
// floats it keeps between its passes, where the gather's rounding tips one (2^-10 below 1,
// relative above), a fifth of an 8-bit step once encoded: with and without a subject, every
// shape, radii from 2 to 19 pixels.
TEST(LensBlur, WidenedPlateAndScaledTapsGiveThePictureOfTheReference) {
    Engine engine = test::make_tool_engine();
    struct Case {
        std::uint32_t k;
        Planes with;
        int amount, focus, edge;
        std::string_view shape;
    };
    const Planes both{true, true, false}, depth{false, true, false}, subject{true, false, false};
    for (const Case& c : {Case{3, both, 100, 80, 30, "hexagon"}, Case{3, both, 60, 20, 0, "round"},
                          Case{3, depth, 100, 20, 30, "ring"}, Case{8, both, 100, 80, 30, "octagon"},
                          Case{8, subject, 40, 20, 100, "ring"}, Case{8, both, 20, 60, 30, "hexagon"}}) {
        const Scene scene{c.k};
        const Picture p = scene.picture();
        const GpuAssetCache assets = planes(engine, c.with, scene);
        const Edit e = edit("bokeh", {{"amount", c.amount}, {"focus", c.focus}, {"edge", c.edge}, {"shape", std::string(c.shape)}});
        const std::string what = std::to_string(c.k) + " " + std::to_string(c.amount) + " " + std::string(c.shape);
        const bool ring = c.shape == "ring";
        const std::string_view plain = ring ? "p_gather_ring" : "p_gather";
        const std::string_view scaled = ring ? "p_gather_ring_scaled" : "p_gather_scaled";
        engine.set_reference_lens_gather(true);
        const std::uint64_t plain_before = engine.passes(plain), scaled_before = engine.passes(scaled);
        const auto want = test::offer(engine, p, e, assets);
        EXPECT_EQ(engine.passes(plain) - plain_before, 1u) << what;
        engine.set_reference_lens_gather(false);
        const auto got = test::offer(engine, p, e, assets);
        EXPECT_EQ(engine.passes(plain) - plain_before, 1u) << what;
        EXPECT_EQ(engine.passes(scaled) - scaled_before, 1u) << what;
        ASSERT_TRUE(want && got);
        float worst = 0;
        for (std::size_t i = 0; i < got->rgba.size(); ++i)
            worst = std::max(worst, std::fabs(got->rgba[i] - want->rgba[i]) / std::max(1.0f, std::fabs(want->rgba[i])));
        EXPECT_LE(worst, 1.0f / 1024.0f) << what;
        EXPECT_LE(test::display_steps_apart(*got, *want), 0.2f) << what;
        EXPECT_GT(worst_difference(*got, p), 0.02f) << what;
    }
    EXPECT_EQ(engine.device().stats().errors, 0u) << engine.device().last_error();
}

TEST(LensBlur, KeepsTheSubjectSharpAndBlursTheFarBackgroundWithoutBleeding) {
    Engine engine = test::make_tool_engine();
    const Scene scene{3};
    const Picture p = scene.picture();
    const auto out = test::offer(engine, p, edit("bokeh", {{"amount", 100}}), planes(engine, {true, true, false}, scene));
    ASSERT_TRUE(out);
    // Inside the subject: the photo.
    for (std::uint32_t y = 46; y < 62; y += 3)
        for (std::uint32_t x = 64; x < 80; x += 3) EXPECT_LT(test::pixel_difference(*out, p, x, y), 2e-3f) << x << "," << y;
    // The far rows (top): the checkerboard's contrast drops by more than half.
    const auto spread = [](const Picture& q) {
        double s = 0, s2 = 0, n = 0;
        for (std::uint32_t y = 4; y < 12; ++y)
            for (std::uint32_t x = 8; x < 136; ++x) s += q.at(x, y)[1], s2 += double{q.at(x, y)[1]} * q.at(x, y)[1], n += 1;
        return std::sqrt(s2 / n - (s / n) * (s / n));
    };
    EXPECT_LT(spread(*out), 0.5 * spread(p));
    // Beside the subject's soft edge the grey background takes no warmth from it.
    for (float angle = 0; angle < 6.28f; angle += 0.5f) {
        const auto x = static_cast<std::uint32_t>(72 + 46 * std::cos(angle));
        const auto y = static_cast<std::uint32_t>(54 + 46 * std::sin(angle));
        if (x >= scene.w() || y >= scene.h()) continue;
        const float* c = out->at(x, y);
        EXPECT_LT(std::fabs(c[0] - c[2]), 0.02f) << x << "," << y;
    }
}

TEST(StudioLight, DarkensTheSurroundingsByTheBackgroundValue) {
    Engine engine = test::make_tool_engine();
    const Picture p = portrait_picture();
    const GpuAssetCache assets = planes(engine, {true, true, false});
    for (const auto& [back, dk] : {std::pair{100, 0.05f}, std::pair{50, 1 - 0.95f * 0.48125f}}) {
        const auto out = test::offer(engine, p, edit("studio", {{"background", back}}), assets);
        ASSERT_TRUE(out);
        for (const auto& [x, y] : {std::pair{1u, 1u}, std::pair{46u, 2u}, std::pair{5u, 33u}})
            for (int c = 0; c < 3; ++c) EXPECT_NEAR(out->at(x, y)[c], p.at(x, y)[c] * dk, 1e-3f) << back << " " << x;
        // The solid subject keeps its colour at amount 0.
        EXPECT_LT(test::pixel_difference(*out, p, 24, 18), 2e-3f) << back;
    }
}

TEST(StudioLight, UnknownTextsFallBackAndLightColoursAreNormalised) {
    Engine engine = test::make_tool_engine();
    const Picture p = portrait_picture();
    const GpuAssetCache assets = planes(engine, {true, true, false});
    const auto run = [&](std::vector<json::Object::Member> m) {
        m.emplace_back("amount", 100);
        const auto out = test::offer(engine, p, edit("studio", std::move(m)), assets);
        return out ? *out : Picture{};
    };
    const Picture soft = run({{"setup", "soft"}, {"gobo", "none"}, {"colorA", "#ffffff"}});
    EXPECT_GT(worst_difference(soft, p), 0.01f);
    EXPECT_LT(worst_difference(run({{"setup", "Soft"}, {"gobo", "none"}, {"colorA", "#ffffff"}}), soft), 1e-6f);
    EXPECT_LT(worst_difference(run({{"setup", "soft"}, {"gobo", "grid"}, {"colorA", "#ffffff"}}), soft), 1e-6f);
    EXPECT_GT(worst_difference(run({{"setup", "soft"}, {"gobo", "blinds"}, {"colorA", "#ffffff"}}), soft), 0.01f);
    EXPECT_GT(worst_difference(run({{"setup", "rim"}, {"colorA", "#ffffff"}}), soft), 0.01f);
    // Black and a three-digit text both light in white.
    EXPECT_LT(worst_difference(run({{"colorA", "#000000"}}), soft), 1e-6f);
    EXPECT_LT(worst_difference(run({{"colorA", "#fff"}}), soft), 1e-6f);
    EXPECT_EQ(portrait::unit_luma(uniforms::hex_color("#000000")), (std::array<float, 3>{1, 1, 1}));
    const auto warm = portrait::unit_luma(uniforms::hex_color("#fff1df"));
    EXPECT_NEAR(0.2627f * warm[0] + 0.678f * warm[1] + 0.0593f * warm[2], 1.0f, 1e-5f);
    const auto red = portrait::unit_luma({1, 0, 0});
    EXPECT_EQ(red[0], 3.5f);  // 1 / 0.2627 capped
}

TEST(StudioLight, AngleGivesTheLightDirection) {
    const auto dir = [](float angle) {
        const PassUniforms u = PassUniforms::for_tool("studio", test::params({{"angle", angle}}), 10, 10);
        return std::array<float, 2>{u.p3[0], u.p3[1]};
    };
    EXPECT_NEAR(dir(-45)[0], -0.7071068f, 1e-6f);
    EXPECT_NEAR(dir(-45)[1], -0.7071068f, 1e-6f);
    EXPECT_NEAR(dir(90)[0], 1.0f, 1e-6f);
    EXPECT_NEAR(dir(90)[1], 0.0f, 1e-6f);
    const PassUniforms d = PassUniforms::for_tool("studio", {}, 10, 10);
    EXPECT_NEAR(d.p3[0], -0.7071068f, 1e-6f);  // default -45
}

TEST(StudioLight, AtMostSixValidFacesGetARelief) {
    Engine engine = test::make_tool_engine();
    const Picture p = portrait_picture();
    GpuAssetCache assets = planes(engine, {true, false, false});
    std::vector<GpuAssetCache::Face> faces{{{0.5f, 0.5f}, {0.4f, 0.4f}}};  // too few points: skipped
    for (int i = 0; i < 7; ++i)
        faces.push_back(testing::face_landmarks({6.0f + 6.0f * i, 18, 10, 0}, kW, kH));
    assets.faces = faces;
    const auto before = engine.passes("p_studio_face");
    const auto out = test::offer(engine, p, edit("studio", {{"amount", 100}}), assets);
    ASSERT_TRUE(out);
    EXPECT_EQ(engine.passes("p_studio_face"), before + 6);
    assets.faces = std::vector<GpuAssetCache::Face>{};
    ASSERT_TRUE(test::offer(engine, p, edit("studio", {{"amount", 100}}), assets));
    EXPECT_EQ(engine.passes("p_studio_face"), before + 6);
}

TEST(StudioLight, DepthWithoutASubjectLightsTheWholeFrame) {
    Engine engine = test::make_tool_engine();
    const Picture p = portrait_picture();
    const Edit e = edit("studio", {{"amount", 100}, {"setup", "split"}});
    const auto depth_only = test::offer(engine, p, e, planes(engine, {false, true, false}));
    const auto with_subject = test::offer(engine, p, e, planes(engine, {true, true, false}));
    ASSERT_TRUE(depth_only && with_subject);
    // A corner of the background: lit without a subject, its own colour with one.
    EXPECT_GT(test::pixel_difference(*depth_only, p, 2, 2), 0.01f);
    EXPECT_LT(test::pixel_difference(*with_subject, p, 2, 2), 1e-3f);
}

// A flat photo and a flat subject plane of one byte value, as the background tool sees them.
struct FlatCut {
    V3 photo{0.3f, 0.4f, 0.5f};
    std::uint8_t plane = 0;
};

Picture cut(Engine& engine, const FlatCut& f, std::vector<json::Object::Member> m, GpuAssetCache assets = {}) {
    const Picture p = test::flat(40, 30, f.photo);
    assets.planes.emplace(test::kSubjectPlane, test::upload(engine, testing::flat_plane(40, 30, f.plane)));
    const auto out = test::offer(engine, p, edit("background", std::move(m)), assets);
    return out ? *out : Picture{};
}

TEST(BackgroundReplacement, RampOfTheRefinedSubjectAroundItsEdgeLevel) {
    Engine engine = test::make_tool_engine();
    const V3 photo{0.3f, 0.4f, 0.5f};
    // Default colour mode without a mode key: white where the subject is 0.3 or less, the photo
    // from 0.7.
    for (const auto& [byte, share] : {std::pair<std::uint8_t, float>{0, 0}, {76, 0}, {179, 1}, {255, 1}}) {
        const Picture out = cut(engine, {photo, byte}, {});
        ASSERT_FALSE(out.rgba.empty());
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(out.at(20, 15)[c], 1 + (photo[c] - 1) * share, 2e-3f) << int{byte};
        EXPECT_EQ(out.at(20, 15)[3], 1.0f);
    }
    // Without feathering the opacity is the ramp: edge 100 centres it on 0.15, -100 on 0.85.
    for (const auto& [edge, byte] : {std::pair<int, std::uint8_t>{100, 38}, {-100, 217}, {0, 128}}) {
        const float v = static_cast<float>(byte) / 255.0f;
        const float a = test::sat((v - 0.5f + 0.35f * static_cast<float>(edge) / 100.0f) / 0.4f + 0.5f);
        EXPECT_NEAR(a, 0.5f, 0.01f);
        const Picture out = cut(engine, {photo, byte}, {{"edge", edge}, {"feather", 0}, {"mode", "transparent"}});
        ASSERT_FALSE(out.rgba.empty());
        // The guided refinement's half-float rounding, times the ramp's slope of 2.5.
        EXPECT_NEAR(out.at(20, 15)[3], a, 6e-3f) << edge;
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(out.at(20, 15)[c], photo[c], 2e-3f) << edge;  // cleaned = photo on a flat one
        const Picture white = cut(engine, {photo, byte}, {{"edge", edge}, {"feather", 0}});
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(white.at(20, 15)[c], 1 + (photo[c] - 1) * a, 6e-3f) << edge;
    }
}

// A 20 x 20 sRGB picture whose red byte is 10 x + 20 and green byte 10 y + 20.
std::vector<std::uint8_t> coded_picture() {
    std::vector<std::uint8_t> b;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) b.insert(b.end(), {static_cast<std::uint8_t>(10 * x + 20), static_cast<std::uint8_t>(10 * y + 20), 128, 255});
    return b;
}

// The linear BT.2020 colour the placed picture gives at its uv (bilinear, edges repeated).
V3 placed_reference(float iu, float iv) {
    const auto axis = [](float t) {
        const float p = std::clamp(t, 0.0f, 1.0f) * 20.0f - 0.5f;
        const float c = std::clamp(p, 0.0f, 19.0f);
        return (10.0f * c + 20.0f) / 255.0f;  // the bytes are linear in the texel index
    };
    const V3 e{axis(iu), axis(iv), 128.0f / 255.0f};
    const V3 l{test::dec1(e[0]), test::dec1(e[1]), test::dec1(e[2])};
    return {0.6274039f * l[0] + 0.329283f * l[1] + 0.0433131f * l[2], 0.0690973f * l[0] + 0.9195404f * l[1] + 0.0113623f * l[2],
            0.0163914f * l[0] + 0.0880133f * l[1] + 0.8955953f * l[2]};
}

TEST(BackgroundReplacement, PlacesThePictureToCoverTheFrame) {
    Engine engine = test::make_tool_engine();
    GpuAssetCache assets;
    assets.overlays.emplace("pic", engine.upload_rgba8(20, 20, coded_picture()));
    struct Case {
        std::vector<json::Object::Member> extra;
        float scale, sx, sy;
    };
    const std::vector<Case> cases{{{}, 1, 0, 0}, {{{"imgScale", 200}, {"imgX", 100}}, 2, 100, 0},
                                  {{{"imgY", -50}, {"imgScale", 20}}, 0.2f, 0, -50}};
    for (const Case& c : cases) {
        std::vector<json::Object::Member> m{{"mode", "image"}, {"asset", "pic"}};
        m.insert(m.end(), c.extra.begin(), c.extra.end());
        const Picture out = cut(engine, {{0.3f, 0.4f, 0.5f}, 0}, m, assets.share());
        ASSERT_FALSE(out.rgba.empty());
        for (const auto& [x, y] : {std::pair{0u, 0u}, std::pair{20u, 15u}, std::pair{39u, 29u}, std::pair{10u, 3u}}) {
            const float u = (x + 0.5f) / 40.0f;
            const float v = (y + 0.5f) / 30.0f;
            // 40 x 30 over 20 x 20: k = (1, 0.75), the picture's top and bottom eighths cut.
            float iu = u, iv = (v - 0.5f) * 0.75f + 0.5f;
            iu = (iu - 0.5f) / c.scale + 0.5f - c.sx / 200.0f;
            iv = (iv - 0.5f) / c.scale + 0.5f - c.sy / 200.0f;
            const V3 want = placed_reference(iu, iv);
            for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(out.at(x, y)[ch], want[ch], 3e-3f) << x << "," << y << " " << c.scale;
        }
    }
    // A name that matches no picture takes the fill colour.
    const Picture red = cut(engine, {{0.3f, 0.4f, 0.5f}, 0}, {{"mode", "image"}, {"asset", "gone"}, {"color", "#ff0000"}}, assets.share());
    ASSERT_FALSE(red.rgba.empty());
    EXPECT_NEAR(red.at(5, 5)[0], 1.0f, 1e-3f);
    EXPECT_NEAR(red.at(5, 5)[1], 0.0f, 1e-3f);
}

TEST(BackgroundReplacement, RestoreStrokeKeepsThePhotoAndMatchMovesTheLight) {
    Engine engine = test::make_tool_engine();
    const V3 photo{0.3f, 0.4f, 0.5f};
    auto strokes = json::parse(R"([[[[0.5, 0.5]], 0.6, 0.0, 1.0, true]])");
    ASSERT_TRUE(strokes);
    const Picture restored = cut(engine, {photo, 0}, {{"mode", "color"}, {"feather", 0}, {"refine", std::move(*strokes)}});
    ASSERT_FALSE(restored.rgba.empty());
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(restored.at(20, 15)[c], photo[c], 2e-3f);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(restored.at(0, 0)[c], 1.0f, 2e-3f);  // outside the stroke
    // Match light: the placed picture's blurred light against the old background's, per channel,
    // limited to 0.4 .. 2.5.
    GpuAssetCache assets;
    assets.overlays.emplace("grey", engine.upload_rgba8(2, 2, std::vector<std::uint8_t>(16, 188)));
    const float g = test::dec1(188.0f / 255.0f);
    for (const float mt : {0.0f, 0.5f, 1.0f}) {
        const Picture out = cut(engine, {photo, 0}, {{"mode", "image"}, {"asset", "grey"}, {"match", mt * 100}}, assets.share());
        ASSERT_FALSE(out.rgba.empty());
        for (int c = 0; c < 3; ++c) {
            const float ratio = std::clamp((photo[c] + 0.01f) / (g + 0.01f), 0.4f, 2.5f);
            EXPECT_NEAR(out.at(20, 15)[c], g * (1 + (ratio - 1) * 0.85f * mt), 3e-3f) << mt << " " << c;
        }
    }
}

// A warm subject whose colour edge wanders against a plane that falls off elsewhere over a blue
// background: the matte of the chain (transparent, no feather) against the formula evaluated on
// the chain's own refined plane and colour estimates, read back.
TEST(BackgroundReplacement, MatteSeparatesTheEstimatesColoursAtTheEdge) {
    Engine engine = test::make_tool_engine();
    constexpr std::uint32_t w = 480, h = 48;
    const V3 fore{0.7f, 0.45f, 0.3f}, back{0.15f, 0.3f, 0.6f};
    Picture photo{w, h, {}};
    testing::GrayPlane plane{w, h, {}};
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            const float edge = 240.0f + 8.0f * std::sin(static_cast<float>(y) / 6.0f);
            const float share = test::sat((edge + 1 - (x + 0.5f)) / 2.0f);
            photo.rgba.insert(photo.rgba.end(), {back[0] + (fore[0] - back[0]) * share, back[1] + (fore[1] - back[1]) * share,
                                                 back[2] + (fore[2] - back[2]) * share, 1});
            plane.bytes.push_back(static_cast<std::uint8_t>(std::lround(255 * test::sat((280.0f - (x + 0.5f)) / 80.0f))));
        }
    GpuAssetCache assets;
    assets.planes.emplace(test::kSubjectPlane, test::upload(engine, plane));
    const RenderTarget& p = assets.planes.at(test::kSubjectPlane);
    // The chain's estimates, at this size full-size blurs.
    const float L = static_cast<float>(w);
    const RenderTarget s = test::float_texture(engine, w, h, photo.rgba);
    gpu::CommandEncoder encoder = engine.device().create_command_encoder("test");
    RenderTarget pr = engine.guided_refine(encoder, p, s, 0.004f * L, 0.0002f);
    RenderTarget fg = portrait::premul(engine, encoder, w, h, s, pr, nullptr, 0);
    RenderTarget est = engine.blur_wide(encoder, fg, 0.006f * L);
    RenderTarget bgp = portrait::premul(engine, encoder, w, h, s, pr, nullptr, 1);
    RenderTarget bgb = engine.blur_wide(encoder, bgp, 0.008f * L);
    engine.queue().submit(encoder.finish());
    ASSERT_EQ(est.width, w);
    ASSERT_EQ(bgb.width, w);
    const auto r = engine.read_picture(pr), e = engine.read_picture(est), b = engine.read_picture(bgb);
    ASSERT_TRUE(r && e && b);
    for (RenderTarget* t : {&pr, &fg, &est, &bgp, &bgb}) engine.recycle(std::move(*t));
    std::size_t separated = 0;
    for (const float edge : {0.0f, 0.3f}) {
        const auto out = test::offer(engine, photo, edit("background", {{"mode", "transparent"}, {"feather", 0}, {"edge", edge * 100}}), assets);
        ASSERT_TRUE(out);
        for (std::uint32_t y = 0; y < h; ++y)
            for (std::uint32_t x = 0; x < w; ++x) {
                const std::size_t i = (std::size_t{y} * w + x) * 4;
                const V3 sc = photo.rgb(x, y);
                const float ramp = test::sat(((*r)[i] - 0.5f + 0.35f * edge) / 0.4f + 0.5f);
                float a = ramp;
                V3 est_c, bg;
                for (int c = 0; c < 3; ++c) {
                    est_c[c] = (*e)[i + c] / std::max((*e)[i + 3], 0.001f);
                    bg[c] = (*b)[i + 3] > 0.001f ? (*b)[i + c] / (*b)[i + 3] : sc[c];
                }
                float sep = 0, along = 0;
                for (int c = 0; c < 3; ++c) sep += (est_c[c] - bg[c]) * (est_c[c] - bg[c]), along += (sc[c] - bg[c]) * (est_c[c] - bg[c]);
                if (a > 0 && a < 1 && sep > 0.00001f)
                    a += (test::sat(along / sep) - a) * test::smoothstep(0.0004f, 0.004f, sep) * 0.85f * (1 - 0.5f * std::fabs(2 * a - 1));
                V3 cw = sc;
                if (a > 0 && a < 1)
                    for (int c = 0; c < 3; ++c) {
                        const float cl = std::max((sc[c] - (1 - a) * bg[c]) / std::max(a, 0.3f), 0.0f);
                        cw[c] = cl + (est_c[c] - cl) * test::sat((1 - a) * (1 - a) * 0.6f);
                    }
                const float* got = out->at(x, y);
                ASSERT_NEAR(got[3], a, 2e-3f) << x << "," << y << " edge " << edge;
                for (int c = 0; c < 3; ++c) ASSERT_NEAR(got[c], cw[c], 2e-3f + 2e-3f * std::fabs(cw[c])) << x << "," << y << " " << c;
                separated += std::fabs(a - ramp) > 0.05f;
            }
    }
    // The colour estimates move the opacity of the edge's pixels off the plane's ramp.
    EXPECT_GT(separated, 100u);
}

// A blurred picture brought toward the old background's light looks the same at every render
// size: its light estimate covers the same share of the frame also where the blur of the
// picture came back reduced.
TEST(BackgroundReplacement, BlurredMatchedPictureLooksTheSameAtEverySize) {
    Engine engine = test::make_tool_engine();
    // A dark 16 x 12 picture with a bright 4 x 4 middle.
    std::vector<std::uint8_t> bytes;
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 16; ++x) {
            const std::uint8_t v = x >= 6 && x < 10 && y >= 4 && y < 8 ? 250 : 40;
            bytes.insert(bytes.end(), {v, v, v, 255});
        }
    GpuAssetCache assets;
    assets.overlays.emplace("spot", engine.upload_rgba8(16, 12, bytes));
    const auto run = [&](std::uint32_t w, std::uint32_t h) {
        GpuAssetCache a = assets.share();
        a.planes.emplace(test::kSubjectPlane, test::upload(engine, testing::flat_plane(w, h, 0)));
        const Picture p = test::flat(w, h, {0.3f, 0.4f, 0.5f});
        const auto out = test::offer(engine, p, edit("background", {{"mode", "image"}, {"asset", "spot"}, {"bgBlur", 100}, {"match", 100}}), a);
        return out ? *out : Picture{};
    };
    // At 640 x 480 the picture's blur (19.2 px) comes back reduced; at 160 x 120 (4.8 px) not.
    const Picture big = run(640, 480);
    const Picture small = run(160, 120);
    ASSERT_EQ(big.width, 640u);
    ASSERT_EQ(small.width, 160u);
    float worst = 0;
    for (std::uint32_t y = 0; y < 120; y += 4)
        for (std::uint32_t x = 0; x < 160; x += 4) {
            // The big render's 4 x 4 block over the small one's pixel.
            for (int c = 0; c < 3; ++c) {
                float m = 0;
                for (std::uint32_t j = 0; j < 4; ++j)
                    for (std::uint32_t i = 0; i < 4; ++i) m += big.at(4 * x + i, 4 * y + j)[c] / 16;
                worst = std::max(worst, std::fabs(m - small.at(x, y)[c]));
            }
        }
    EXPECT_LT(worst, 0.01f);
    // The spot still shows through the blur and the match.
    EXPECT_GT(small.at(80, 60)[1], 1.5f * small.at(5, 5)[1]);
}

TEST(PortraitChoice, PersonPlaneLandsOnThePersonOfACroppedTurnedPhoto) {
    Engine engine = test::make_tool_engine();
    constexpr std::uint32_t sw = 96, sh = 64;
    const auto inside = [](float x, float y) { return std::hypot(x - 70.0f, y - 24.0f) < 10.0f; };
    Picture src{sw, sh, {}};
    testing::GrayPlane person{sw, sh, {}};
    for (std::uint32_t y = 0; y < sh; ++y)
        for (std::uint32_t x = 0; x < sw; ++x) {
            const bool in = inside(x + 0.5f, y + 0.5f);
            const V3 c = in ? kWarm : V3{0.4f, 0.4f, 0.4f};
            src.rgba.insert(src.rgba.end(), {c[0], c[1], c[2], 1});
            person.bytes.push_back(in ? 255 : 0);
        }
    const RenderTarget source = test::float_texture(engine, sw, sh, src.rgba);
    GpuAssetCache assets;
    assets.planes.emplace(test::kPersonPlane, test::upload(engine, person));
    Geometry g;
    g.crop = {0.5f, 0, 0.5f, 1};  // 48 x 64 from x = 48
    g.quarter = 1;                // then 64 x 48
    const Picture plain = test::rendered(engine, source, test::linear_recipe_with({}, g), assets, 64, 48);
    const Edit e = edit("background", {{"mode", "color"}, {"color", "#00ff00"}, {"feather", 0}});
    const Picture out = test::rendered(engine, source, test::linear_recipe_with({e}, g), assets, 64, 48);
    ASSERT_EQ(out.width, 64u);
    ASSERT_EQ(out.height, 48u);
    const auto is = [&](std::uint32_t x, std::uint32_t y, V3 c) { return test::pixel_difference(plain, test::flat(64, 48, c), x, y) < 0.01f; };
    std::size_t person_pixels = 0, ground_pixels = 0;
    for (std::uint32_t y = 3; y + 3 < 48; ++y)
        for (std::uint32_t x = 3; x + 3 < 64; ++x) {
            for (const V3 c : {kWarm, V3{0.4f, 0.4f, 0.4f}}) {
                if (!(is(x, y, c) && is(x - 3, y, c) && is(x + 3, y, c) && is(x, y - 3, c) && is(x, y + 3, c))) continue;
                const bool warm = c[0] > 0.5f;
                const V3 want = warm ? kWarm : V3{0, 1, 0};
                for (int ch = 0; ch < 3; ++ch) ASSERT_NEAR(out.at(x, y)[ch], want[ch], 5e-3f) << x << "," << y;
                ++(warm ? person_pixels : ground_pixels);
            }
        }
    EXPECT_GT(person_pixels, 50u);
    EXPECT_GT(ground_pixels, 1000u);
}

}  // namespace
}  // namespace vantorel::engine
