#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "portrait_helpers.hpp"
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

float subject_at(float x, float y) {
    const float r = std::hypot(x - 24.0f, y - 18.0f);
    return test::sat((13.0f - r) / 4.0f);  // 1 inside 9 px, 0 beyond 13 px
}

// A warm disc over a checkerboard of 4 px squares.
Picture portrait_picture() {
    Picture p{kW, kH, {}};
    for (std::uint32_t y = 0; y < kH; ++y)
        for (std::uint32_t x = 0; x < kW; ++x) {
            const float g = ((x / 4 + y / 4) % 2) ? 0.6f : 0.08f;
            const float m = subject_at(x + 0.5f, y + 0.5f) > 0.5f ? 1.0f : 0.0f;
            p.rgba.insert(p.rgba.end(), {kWarm[0] * m + g * (1 - m), kWarm[1] * m + g * (1 - m), kWarm[2] * m + g * (1 - m), 1});
        }
    return p;
}

testing::GrayPlane subject_bytes() {
    testing::GrayPlane g{kW, kH, {}};
    for (std::uint32_t y = 0; y < kH; ++y)
        for (std::uint32_t x = 0; x < kW; ++x)
            g.bytes.push_back(static_cast<std::uint8_t>(std::lround(255.0f * subject_at(x + 0.5f, y + 0.5f))));
    return g;
}

// The subject at 0.3, the background rising from 0.6 at the bottom to 1 at the top.
testing::GrayPlane depth_bytes() {
    testing::GrayPlane g{kW, kH, {}};
    for (std::uint32_t y = 0; y < kH; ++y)
        for (std::uint32_t x = 0; x < kW; ++x) {
            const float back = 1.0f - 0.4f * (y + 0.5f) / kH;
            const float m = subject_at(x + 0.5f, y + 0.5f);
            g.bytes.push_back(static_cast<std::uint8_t>(std::lround(255.0f * (0.3f * m + back * (1 - m)))));
        }
    return g;
}

struct Planes {
    bool subject = false;
    bool depth = false;
    bool person = false;
};

GpuAssetCache planes(Engine& engine, const Planes& which) {
    GpuAssetCache a;
    if (which.subject) a.planes.emplace(test::kSubjectPlane, test::upload(engine, subject_bytes()));
    if (which.person) a.planes.emplace(test::kPersonPlane, test::upload(engine, subject_bytes()));
    if (which.depth) a.planes.emplace(kDepthPlane, test::upload(engine, depth_bytes()));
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

}  // namespace
}  // namespace vantorel::engine
