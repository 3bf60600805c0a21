#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string_view>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gpu_helpers.hpp"
#include "half.hpp"
#include "vantorel/engine/engine.hpp"

namespace vantorel::engine {
namespace {

constexpr std::uint32_t kW = 32;
constexpr std::uint32_t kH = 8;
constexpr std::uint32_t kEdge = 16;  // first column right of the guide's step

using Plane = std::vector<float>;  // one value per pixel

float to_half(float x) { return float_from_half(half_from_float(x)); }
float enc1(float x) {
    const float a = std::fabs(x);
    const float v = a <= 0.0031308f ? 12.92f * a : 1.055f * std::pow(a, 1.0f / 2.4f) - 0.055f;
    return x >= 0 ? v : -v;
}

// A grey plane of pw x ph bytes as the linear sampler reads it at pixel centres of kW x kH.
Plane sample_plane(const std::vector<std::uint8_t>& bytes, std::uint32_t pw, std::uint32_t ph) {
    Plane out;
    for (std::uint32_t y = 0; y < kH; ++y)
        for (std::uint32_t x = 0; x < kW; ++x) {
            const float fx = (static_cast<float>(x) + 0.5f) / kW * static_cast<float>(pw) - 0.5f;
            const float fy = (static_cast<float>(y) + 0.5f) / kH * static_cast<float>(ph) - 0.5f;
            const auto at = [&](float px, float py) {
                const auto cx = static_cast<std::uint32_t>(std::clamp(px, 0.0f, static_cast<float>(pw - 1)));
                const auto cy = static_cast<std::uint32_t>(std::clamp(py, 0.0f, static_cast<float>(ph - 1)));
                return static_cast<float>(bytes[cy * pw + cx]) / 255.0f;
            };
            const float x0 = std::floor(fx);
            const float y0 = std::floor(fy);
            const float tx = fx - x0;
            const float ty = fy - y0;
            const float top = at(x0, y0) * (1 - tx) + at(x0 + 1, y0) * tx;
            const float bottom = at(x0, y0 + 1) * (1 - tx) + at(x0 + 1, y0 + 1) * tx;
            out.push_back(top * (1 - ty) + bottom * ty);
        }
    return out;
}

// One axis of the engine's Gaussian (sigma at most 10: one tap per texel, clamped edges), each
// result stored as a half float.
Plane gauss_axis(const Plane& p, float sigma, bool horizontal) {
    const float s = std::max(sigma, 0.5f);
    const int r = static_cast<int>(std::ceil(2.4f * s));
    Plane out(p.size());
    for (int y = 0; y < static_cast<int>(kH); ++y)
        for (int x = 0; x < static_cast<int>(kW); ++x) {
            const auto at = [&](int d) {
                const int xx = horizontal ? std::clamp(x + d, 0, static_cast<int>(kW) - 1) : x;
                const int yy = horizontal ? y : std::clamp(y + d, 0, static_cast<int>(kH) - 1);
                return p[static_cast<std::size_t>(yy) * kW + xx];
            };
            float sum = at(0);
            float weight = 1;
            for (int i = 1; i <= r; ++i) {
                const float k = std::exp(-0.5f * static_cast<float>(i * i) / (s * s));
                sum += k * (at(i) + at(-i));
                weight += 2 * k;
            }
            out[static_cast<std::size_t>(y) * kW + x] = to_half(sum / weight);
        }
    return out;
}
Plane gauss(const Plane& p, float sigma) { return gauss_axis(gauss_axis(p, sigma, true), sigma, false); }

struct Reference {
    Plane clamped;
    Plane unclamped;
};

// The guided filter on the processor: the same passes, intermediate values stored as halves.
Reference guided_reference(const std::vector<float>& guide, const Plane& plane, float radius, float eps) {
    const float sigma = std::max(0.5f * radius, 0.5f);
    const std::size_t n = plane.size();
    std::array<Plane, 4> pair;
    Plane luma(n);
    for (std::size_t i = 0; i < n; ++i) {
        const float* c = &guide[i * 4];
        luma[i] = enc1(0.2627f * std::max(c[0], 0.0f) + 0.6780f * std::max(c[1], 0.0f) + 0.0593f * std::max(c[2], 0.0f));
        const float values[4] = {luma[i], plane[i], luma[i] * luma[i], luma[i] * plane[i]};
        for (int k = 0; k < 4; ++k) pair[k].push_back(to_half(values[k]));
    }
    std::array<Plane, 4> m;
    for (int k = 0; k < 4; ++k) m[k] = gauss(pair[k], sigma);
    Plane a(n), b(n);
    for (std::size_t i = 0; i < n; ++i) {
        const float fa = (m[3][i] - m[0][i] * m[1][i]) / (std::max(m[2][i] - m[0][i] * m[0][i], 0.0f) + eps);
        a[i] = to_half(fa);
        b[i] = to_half(m[1][i] - fa * m[0][i]);
    }
    const Plane ma = gauss(a, sigma);
    const Plane mb = gauss(b, sigma);
    Reference r;
    for (std::size_t i = 0; i < n; ++i) {
        const float q = ma[i] * luma[i] + mb[i];
        r.unclamped.push_back(q);
        r.clamped.push_back(std::clamp(q, 0.0f, 1.0f));
    }
    return r;
}

// A guide of linear values, slightly tinted so every channel counts in its luma.
std::vector<float> guide_of(float (*value)(std::uint32_t x, std::uint32_t y)) {
    std::vector<float> rgba;
    for (std::uint32_t y = 0; y < kH; ++y)
        for (std::uint32_t x = 0; x < kW; ++x) {
            const float v = value(x, y);
            rgba.insert(rgba.end(), {v, v * 0.9f, v * 1.1f, 1.0f});
        }
    return rgba;
}

float step_guide(std::uint32_t x, std::uint32_t) { return x < kEdge ? 0.02f : 0.6f; }
float flat_guide(std::uint32_t, std::uint32_t) { return 0.3f; }
float black_guide(std::uint32_t, std::uint32_t) { return 0.0f; }
float ramp_guide(std::uint32_t x, std::uint32_t y) { return 0.05f + 0.025f * static_cast<float>(x) + 0.01f * static_cast<float>(y % 2); }

// The step guide with negative blue on its dark side, which the guide's luma leaves out.
std::vector<float> negative_guide() {
    std::vector<float> rgba = guide_of(step_guide);
    for (std::size_t i = 0; i < rgba.size(); i += 4)
        if ((i / 4) % kW < kEdge) rgba[i + 2] = -0.5f;
    return rgba;
}

// A soft ramp across the whole width at a quarter of the resolution: 8 x 2 bytes.
std::vector<std::uint8_t> soft_ramp() {
    std::vector<std::uint8_t> bytes;
    for (std::uint32_t y = 0; y < 2; ++y)
        for (std::uint32_t x = 0; x < 8; ++x) bytes.push_back(static_cast<std::uint8_t>(x * 255 / 7));
    return bytes;
}
// A soft edge from 0 to 1 about the guide's step, as a low-resolution AI plane gives it: 8 x 2 bytes.
std::vector<std::uint8_t> soft_edge() {
    std::vector<std::uint8_t> bytes;
    for (std::uint32_t y = 0; y < 2; ++y)
        for (const std::uint8_t v : {0, 0, 0, 85, 170, 255, 255, 255}) bytes.push_back(v);
    return bytes;
}
std::vector<std::uint8_t> constant(std::uint8_t v) { return std::vector<std::uint8_t>(4 * 2, v); }
// A hard step at the guide's edge, at full resolution.
std::vector<std::uint8_t> hard_step() {
    std::vector<std::uint8_t> bytes;
    for (std::uint32_t y = 0; y < kH; ++y)
        for (std::uint32_t x = 0; x < kW; ++x) bytes.push_back(x < kEdge ? 0 : 255);
    return bytes;
}

// The plane sampled at the guide's size by texture coordinate, as the refinement reads it.
constexpr std::string_view kSample = "vec4 fs_main(VsOut v) { return texture(t_src, v.uv); }";

struct Gpu {
    Engine engine;

    Plane refine(const std::vector<float>& guide, const std::vector<std::uint8_t>& plane, std::uint32_t pw,
                 std::uint32_t ph, float radius, float eps) {
        const RenderTarget g = test::float_texture(engine, kW, kH, guide);
        const RenderTarget p = engine.upload_gray8(pw, ph, plane);
        gpu::CommandEncoder encoder = engine.device().create_command_encoder("test-refine");
        RenderTarget out = engine.guided_refine(encoder, p, g, radius, eps);
        engine.queue().submit(encoder.finish());
        EXPECT_EQ(out.width, kW);
        EXPECT_EQ(out.height, kH);
        EXPECT_EQ(out.format, gpu::TextureFormat::Rgba16Float);
        Plane red;
        if (auto read = engine.read_picture(out)) {
            for (std::size_t i = 0; i < read->size(); i += 4) {
                red.push_back((*read)[i]);
                EXPECT_EQ((*read)[i + 1], (*read)[i]);
                EXPECT_EQ((*read)[i + 2], (*read)[i]);
                EXPECT_EQ((*read)[i + 3], 1.0f);
            }
        }
        engine.recycle(std::move(out));
        return red;
    }

    // The plane blurred with the engine's Gaussian at the refinement's sigma, at the guide's size.
    Plane blurred(const std::vector<std::uint8_t>& plane, std::uint32_t pw, std::uint32_t ph, float sigma,
                  int times = 1) {
        const RenderTarget p = engine.upload_gray8(pw, ph, plane);
        RenderTarget full = engine.target(kW, kH, gpu::TextureFormat::Rgba16Float);
        gpu::CommandEncoder encoder = engine.device().create_command_encoder("test-blur");
        engine.run_pass(encoder, "test_sample", kSample, full, p, nullptr, nullptr, nullptr, {});
        RenderTarget out = engine.blur(encoder, full, sigma);
        for (int i = 1; i < times; ++i) {
            RenderTarget again = engine.blur(encoder, out, sigma);
            engine.recycle(std::move(out));
            out = std::move(again);
        }
        engine.queue().submit(encoder.finish());
        Plane red;
        if (auto read = engine.read_picture(out))
            for (std::size_t i = 0; i < read->size(); i += 4) red.push_back((*read)[i]);
        engine.recycle(std::move(out));
        engine.recycle(std::move(full));
        return red;
    }
    Plane blurred_twice(const std::vector<std::uint8_t>& plane, std::uint32_t pw, std::uint32_t ph, float sigma) {
        return blurred(plane, pw, ph, sigma, 2);
    }
};

Gpu make_gpu() {
    auto engine = Engine::new_headless();
    EXPECT_TRUE(engine) << engine.error().message();
    return Gpu{std::move(*engine)};
}

float at(const Plane& p, std::uint32_t x, std::uint32_t y) { return p[static_cast<std::size_t>(y) * kW + x]; }

TEST(GuidedRefine, MatchesTheGuidedFilterOnTheProcessor) {
    Gpu gpu = make_gpu();
    struct Case {
        std::string what;
        std::vector<float> guide;
        std::vector<std::uint8_t> plane;
        std::uint32_t pw, ph;
        float radius, eps;
        bool overshoots = false;  // the unclamped fit leaves 0..1 somewhere
        // Half-float means: a steep fit (a large a) magnifies their rounding.
        float tolerance = 6e-3f;
    };
    const std::vector<Case> cases{
        {"zero plane", guide_of(step_guide), constant(0), 4, 2, 4, 0.001f},
        {"one plane", guide_of(step_guide), constant(255), 4, 2, 4, 0.001f},
        {"flat guide", guide_of(flat_guide), soft_ramp(), 8, 2, 4, 0.001f},
        {"ramp across a step", guide_of(step_guide), soft_ramp(), 8, 2, 4, 0.001f},
        {"ramp across a step, large eps", guide_of(step_guide), soft_ramp(), 8, 2, 4, 0.1f},
        {"guide with negative values", negative_guide(), soft_edge(), 8, 2, 8, 0.001f},
        {"soft edge across a step", guide_of(step_guide), soft_edge(), 8, 2, 8, 0.001f},
        {"subject eps", guide_of(step_guide), soft_ramp(), 8, 2, 6, 0.0002f},
        {"radius zero", guide_of(step_guide), soft_ramp(), 8, 2, 0, 0.001f},
        {"step over a ramp guide", guide_of(ramp_guide), hard_step(), kW, kH, 8, 0.0008f, true, 2.5e-2f},
    };
    for (const Case& c : cases) {
        const Plane plane = sample_plane(c.plane, c.pw, c.ph);
        const Reference want = guided_reference(c.guide, plane, c.radius, c.eps);
        const Plane got = gpu.refine(c.guide, c.plane, c.pw, c.ph, c.radius, c.eps);
        ASSERT_EQ(got.size(), want.clamped.size()) << c.what;
        if (c.overshoots) {
            const auto [lo, hi] = std::minmax_element(want.unclamped.begin(), want.unclamped.end());
            EXPECT_TRUE(*lo < -0.01f || *hi > 1.01f) << c.what << ": the case does not overshoot";
        }
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_NEAR(got[i], want.clamped[i], c.tolerance) << c.what << " pixel " << i % kW << ", " << i / kW;
            EXPECT_GE(got[i], 0.0f) << c.what;
            EXPECT_LE(got[i], 1.0f) << c.what;
        }
    }
}

TEST(GuidedRefine, KeepsTheGuideEdgeThatABlurSoftens) {
    Gpu gpu = make_gpu();
    const std::vector<float> guide = guide_of(step_guide);
    const std::vector<std::uint8_t> ramp = soft_edge();
    const float radius = 8;

    const Plane blurred = gpu.blurred(ramp, 8, 2, 0.5f * radius);
    const Plane refined = gpu.refine(guide, ramp, 8, 2, radius, 0.001f);
    const Plane loose = gpu.refine(guide, ramp, 8, 2, radius, 0.1f);
    ASSERT_EQ(blurred.size(), kW * kH);
    ASSERT_EQ(refined.size(), kW * kH);
    ASSERT_EQ(loose.size(), kW * kH);
    for (std::uint32_t y = 0; y < kH; ++y) {
        const float blur_step = at(blurred, kEdge, y) - at(blurred, kEdge - 1, y);
        const float refined_step = at(refined, kEdge, y) - at(refined, kEdge - 1, y);
        const float loose_step = at(loose, kEdge, y) - at(loose, kEdge - 1, y);
        // The blur softens the plane's edge further; the refinement steps at the guide's edge.
        EXPECT_LT(blur_step, 0.1f) << y;
        EXPECT_GT(refined_step, 0.5f) << y;
        EXPECT_GT(refined_step, 6 * blur_step) << y;
        // A larger eps keeps more of the ramp.
        EXPECT_LT(loose_step, refined_step - 0.05f) << y;
        // The refined transition gathers at the guide's edge: no other step of the row comes near.
        float other = 0;
        for (std::uint32_t x = 1; x < kW; ++x)
            if (x != kEdge) other = std::max(other, std::fabs(at(refined, x, y) - at(refined, x - 1, y)));
        EXPECT_LT(other, refined_step / 4) << y;
    }

    // Over a flat guide a = 0, so the refinement is the window mean of b = mp: the plane's
    // Gaussian mean taken twice.
    const Plane flat = gpu.refine(guide_of(flat_guide), ramp, 8, 2, radius, 0.001f);
    const Plane twice = gpu.blurred_twice(ramp, 8, 2, 0.5f * radius);
    ASSERT_EQ(flat.size(), twice.size());
    for (std::size_t i = 0; i < flat.size(); ++i) EXPECT_NEAR(flat[i], twice[i], 3e-3f) << i;

    // A radius of 0 filters with sigma 0.5, as a radius of 1 does; a wider radius differs.
    const Plane zero = gpu.refine(guide, ramp, 8, 2, 0, 0.001f);
    const Plane one = gpu.refine(guide, ramp, 8, 2, 1, 0.001f);
    ASSERT_EQ(zero.size(), one.size());
    float widest = 0;
    for (std::size_t i = 0; i < zero.size(); ++i) {
        EXPECT_EQ(zero[i], one[i]) << i;
        widest = std::max(widest, std::fabs(zero[i] - refined[i]));
    }
    EXPECT_GT(widest, 0.01f);

    // Over a black guide every variance and covariance is 0: an eps of zero, below zero or NaN
    // still gives the plane's mean rather than 0 / 0.
    const Plane black_mean = gpu.blurred_twice(ramp, 8, 2, 0.5f * radius);
    for (const float eps : {0.0f, -1.0f, std::nanf("")}) {
        const Plane got = gpu.refine(guide_of(black_guide), ramp, 8, 2, radius, eps);
        ASSERT_EQ(got.size(), black_mean.size());
        for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], black_mean[i], 3e-3f) << eps << " pixel " << i;
    }
    // A NaN radius filters as the smallest one.
    const Plane nan_radius = gpu.refine(guide, ramp, 8, 2, std::nanf(""), 0.001f);
    EXPECT_EQ(nan_radius, zero);
}

// A guide of w x h with a diagonal step and fine texture; a plane of pw x ph that is 0 and 1 over
// wide regions with a soft band between them and a patch, or soft everywhere.
struct Scene {
    std::uint32_t w, h, pw, ph;
    bool soft_everywhere = false;
};

std::vector<float> textured_guide(std::uint32_t w, std::uint32_t h) {
    std::vector<float> rgba;
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            const float v = (x + y < (w + h) / 2 ? 0.05f : 0.5f) + 0.03f * static_cast<float>((x * 7 + y * 13) % 5);
            rgba.insert(rgba.end(), {v, v * 0.9f, v * 1.1f, 1.0f});
        }
    return rgba;
}

std::vector<std::uint8_t> banded_plane(const Scene& s) {
    std::vector<std::uint8_t> bytes;
    for (std::uint32_t y = 0; y < s.ph; ++y)
        for (std::uint32_t x = 0; x < s.pw; ++x) {
            if (s.soft_everywhere) {
                bytes.push_back(static_cast<std::uint8_t>(40 + (x * 3 + y) % 170));
                continue;
            }
            // 0 above a soft band across the frame, 1 below it; a patch of 1 in the 0.
            const float d = static_cast<float>(y) / s.ph - 0.55f;
            const bool hole = x > s.pw / 8 && x < s.pw / 4 && y > s.ph / 8 && y < s.ph / 4;
            bytes.push_back(hole ? 255 : static_cast<std::uint8_t>(255 * std::clamp(20 * d, 0.0f, 1.0f)));
        }
    return bytes;
}

Plane refine_on(Engine& engine, const Scene& s, float radius, float eps, bool mask = false, bool soft = false) {
    const std::vector<float> guide = textured_guide(s.w, s.h);
    const RenderTarget g = test::float_texture(engine, s.w, s.h, guide);
    const RenderTarget p = engine.upload_gray8(s.pw, s.ph, banded_plane(s));
    gpu::CommandEncoder encoder = engine.device().create_command_encoder("test-refine");
    RenderTarget out = engine.guided_refine(encoder, p, g, radius, eps, mask, soft);
    engine.queue().submit(encoder.finish());
    Plane red;
    if (auto read = engine.read_picture(out))
        for (std::size_t i = 0; i < read->size(); i += 4) red.push_back((*read)[i]);
    engine.recycle(std::move(out));
    return red;
}

// The fit's soft windows of sigma 4 to 8 are taken at every second column: over the rectangles as over the
// whole frame, value for value, and within 1/128 of every column's windows on a noisy guide (the
// largest moves, 0.0044 at sigma 4 and 0.0015 at 7.5, lie where the plane turns); outside that range
// they are every column's.
TEST(GuidedRefine, SoftWindowsAtEverySecondColumnFollowEveryColumn) {
    struct Case {
        std::string what;
        Scene scene;
        float radius;
        bool halved;
    };
    const std::vector<Case> cases{
        {"sigma 4, even width", {960, 600, 320, 200}, 8, true},
        {"sigma 5, odd width", {917, 533, 331, 177}, 10, true},
        {"sigma 7.5, plane of the guide's size", {640, 400, 640, 400}, 15, true},
        {"sigma 3", {640, 400, 256, 160}, 6, false},
        {"sigma 9, reduced", {1600, 1000, 400, 250}, 18, false},
    };
    auto every = Engine::new_headless();
    auto frame = Engine::new_headless();
    auto drawn = Engine::new_headless();
    ASSERT_TRUE(every && frame && drawn);
    frame->set_whole_frame_soft_parts(true);
    for (const Case& c : cases) {
        const std::uint64_t halves = drawn->passes("gauss_half");
        const Plane want = refine_on(*every, c.scene, c.radius, 0.001f, true, false);
        const Plane whole = refine_on(*frame, c.scene, c.radius, 0.001f, true, true);
        const Plane got = refine_on(*drawn, c.scene, c.radius, 0.001f, true, true);
        EXPECT_EQ(drawn->passes("gauss_half") - halves, c.halved ? 1u : 0u) << c.what;
        ASSERT_EQ(got.size(), std::size_t{c.scene.w} * c.scene.h) << c.what;
        ASSERT_EQ(whole.size(), got.size()) << c.what;
        ASSERT_EQ(want.size(), got.size()) << c.what;
        float worst = 0;
        for (std::size_t i = 0; i < got.size(); ++i) {
            ASSERT_EQ(got[i], whole[i]) << c.what << " pixel " << i % c.scene.w << ", " << i / c.scene.w;
            if (!c.halved) {
                ASSERT_EQ(got[i], want[i]) << c.what << " pixel " << i % c.scene.w << ", " << i / c.scene.w;
            }
            worst = std::max(worst, std::fabs(got[i] - want[i]));
        }
        std::printf("%s: at most %g from every column\n", c.what.c_str(), worst);
        EXPECT_LE(worst, 1.0f / 128) << c.what;
    }
    for (Engine* e : {&*every, &*frame, &*drawn}) EXPECT_EQ(e->device().stats().errors, 0u) << e->device().last_error();
}

// Where the plane is 0 or 1 around a pixel the refinement is that value, so the passes are drawn
// only over the rectangles near its soft parts; the result is the whole frame's, value for value.
TEST(GuidedRefine, OverTheRectanglesOfItsSoftPartsAsOverTheWholeFrame) {
    struct Case {
        std::string what;
        Scene scene;
        float radius, eps;
        bool drawn;         // over rectangles
        bool mask = false;  // a plane mostly 0 or 1
    };
    const std::vector<Case> cases{
        {"band, plane of a third", {960, 600, 320, 200}, 10, 0.001f, true},
        {"band, plane of the guide's size", {512, 320, 512, 320}, 6, 0.0002f, true},
        {"band, larger plane", {400, 300, 800, 600}, 8, 0.0008f, true},
        {"band, odd sizes", {917, 533, 331, 177}, 15, 0.001f, true},
        {"band, small radius", {640, 400, 256, 160}, 1, 0.001f, true},
        {"soft everywhere", {640, 400, 160, 100, true}, 10, 0.001f, false},
        {"band, wide windows", {200, 120, 100, 60}, 15, 0.001f, false},
        // Windows blurred at reduced scale: one, two and three halvings.
        {"band, reduced windows", {1600, 1000, 400, 250}, 18, 0.001f, true, true},
        {"band, windows of two halvings", {2401, 1503, 533, 334}, 34, 0.0005f, true, true},
        {"band, windows of three halvings", {3200, 2400, 800, 600}, 66, 0.001f, true, true},
        {"band, reduced windows, not a mask", {1600, 1000, 400, 250}, 18, 0.001f, false},
        {"band, small radius, a mask", {640, 400, 256, 160}, 1, 0.001f, true, true},
    };
    auto whole = Engine::new_headless();
    auto frame = Engine::new_headless();
    auto drawn = Engine::new_headless();
    ASSERT_TRUE(whole && frame && drawn);
    // The full-size kernel everywhere keeps every pass over the whole frame; below sigma 8 its
    // blur is the default's. The whole frame's passes with the default blur at any radius.
    whole->set_full_size_blur(true);
    frame->set_whole_frame_soft_parts(true);
    for (const Case& c : cases) {
        const std::uint64_t planes = drawn->passes("ls_plane");
        const bool full_kernel = c.radius < 16;
        const Plane want = refine_on(full_kernel ? *whole : *frame, c.scene, c.radius, c.eps, c.mask);
        const Plane got = refine_on(*drawn, c.scene, c.radius, c.eps, c.mask);
        EXPECT_EQ(whole->passes("ls_plane"), 0u) << c.what;
        EXPECT_EQ(frame->passes("ls_plane"), 0u) << c.what;
        EXPECT_EQ(drawn->passes("ls_plane") - planes, c.drawn ? 1u : 0u) << c.what;
        ASSERT_EQ(got.size(), std::size_t{c.scene.w} * c.scene.h) << c.what;
        ASSERT_EQ(want.size(), got.size()) << c.what;
        std::size_t between = 0;
        for (std::size_t i = 0; i < got.size(); ++i) {
            ASSERT_EQ(got[i], want[i]) << c.what << " pixel " << i % c.scene.w << ", " << i / c.scene.w;
            between += got[i] > 0.0f && got[i] < 1.0f;
        }
        // The refinement has soft values to get right, not only the plane's 0 and 1.
        EXPECT_GT(between, got.size() / 50) << c.what;
    }
}

// The blocks' maxima read back hold, for each 16 x 16 block cut at the plane's edge, its largest
// red value (or of red, green and blue) as a half float (values here are positive): sides that are and are not multiples of
// 4 and 16, the brightest pixel at a block's last row and column, and on the plane's last ones.
TEST(RedBlocks, EachBlockHoldsTheLargestValueOfItsPixels) {
    struct Case {
        std::uint32_t w, h;
        bool colour;
    };
    const Case cases[] = {{64, 48, false}, {37, 21, true}, {161, 99, false}, {161, 99, true}, {3, 2, false}, {18, 33, true}};
    Gpu gpu = make_gpu();
    Engine& engine = gpu.engine;
    for (const Case& c : cases) {
        std::vector<float> rgba(std::size_t{c.w} * c.h * 4);
        for (std::uint32_t y = 0; y < c.h; ++y)
            for (std::uint32_t x = 0; x < c.w; ++x) {
                float* p = &rgba[(std::size_t{y} * c.w + x) * 4];
                const std::uint32_t k = (x * 7919u + y * 104729u) % 997u;
                p[0] = 0.3f * static_cast<float>(k % 101) / 100.0f;
                p[1] = 0.5f * static_cast<float>(k % 89) / 88.0f;
                p[2] = 0.4f * static_cast<float>(k % 83) / 82.0f;
                p[3] = 1.0f;
                // A peak on each block's last row and column, and on the plane's.
                if (x % 16 == 15 && y % 16 == 15) p[0] = 0.9f + 0.001f * static_cast<float>(x + y);
                if (x + 1 == c.w && y + 1 == c.h) p[2] = 2.5f;
            }
        RenderTarget plane = test::float_texture(engine, c.w, c.h, rgba);
        gpu::CommandEncoder encoder = engine.device().create_command_encoder("test");
        const std::optional<Engine::RedBlocks> blocks = engine.red_blocks(encoder, plane, c.colour);
        engine.queue().submit(encoder.finish());
        ASSERT_TRUE(blocks.has_value()) << c.w << " x " << c.h;
        const std::uint32_t cols = (c.w + 15) / 16, rows = (c.h + 15) / 16;
        ASSERT_EQ(blocks->cols, cols);
        ASSERT_EQ(blocks->rows, rows);
        ASSERT_EQ(blocks->max.size(), std::size_t{cols} * rows);
        for (std::uint32_t by = 0; by < rows; ++by)
            for (std::uint32_t bx = 0; bx < cols; ++bx) {
                float m = 0.0f;
                for (std::uint32_t y = by * 16; y < std::min(by * 16 + 16, c.h); ++y)
                    for (std::uint32_t x = bx * 16; x < std::min(bx * 16 + 16, c.w); ++x) {
                        const float* p = &rgba[(std::size_t{y} * c.w + x) * 4];
                        m = std::max(m, c.colour ? std::max({p[0], p[1], p[2]}) : p[0]);
                    }
                // Stored as llvmpipe's half-float targets store it: rounded toward zero.
                std::uint16_t half = half_from_float(m);
                if (float_from_half(half) > m) --half;
                EXPECT_EQ(blocks->max[std::size_t{by} * cols + bx], float_from_half(half))
                    << c.w << " x " << c.h << (c.colour ? " colour" : "") << " block " << bx << "," << by;
            }
        engine.recycle(std::move(plane));
    }
    EXPECT_EQ(engine.device().stats().errors, 0u) << engine.device().last_error();
}

}  // namespace
}  // namespace vantorel::engine
