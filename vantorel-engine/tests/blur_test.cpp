#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vantorel/codecs/decode/open.hpp"
#include "vantorel/engine/asset_cache.hpp"
#include "blur_levels.hpp"
#include "vantorel/engine/engine.hpp"

namespace vantorel::engine {
namespace {

using gpu::TextureFormat;

// How far 8-bit outputs lie apart: the mean and the 99.9th percentile of the absolute step
// differences over the colour channels, and the largest.
struct StepError {
    double mean = 0;
    int p999 = 0;
    int max = 0;
};

StepError compare8(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    EXPECT_EQ(a.size(), b.size());
    std::vector<std::size_t> histogram(256, 0);
    std::size_t n = 0;
    double sum = 0;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
        if (i % 4 == 3) continue;
        const int d = std::abs(int{a[i]} - int{b[i]});
        ++histogram[static_cast<std::size_t>(d)];
        sum += d;
        ++n;
    }
    StepError e;
    e.mean = n ? sum / static_cast<double>(n) : 0;
    std::size_t within = 0;
    bool found = false;
    for (int d = 0; d < 256; ++d) {
        const std::size_t count = histogram[static_cast<std::size_t>(d)];
        if (count == 0) continue;
        within += count;
        e.max = d;
        if (!found && static_cast<double>(within) >= 0.999 * static_cast<double>(n)) {
            e.p999 = d;
            found = true;
        }
    }
    return e;
}

// sRGB-encoded 8-bit values of a linear float picture, as an 8-bit output stores them.
std::vector<std::uint8_t> encode8(const std::vector<float>& linear) {
    std::vector<std::uint8_t> out(linear.size());
    for (std::size_t i = 0; i < linear.size(); ++i) {
        const float v = std::clamp(linear[i], 0.0f, 1.0f);
        const float e = i % 4 == 3 ? v : (v <= 0.0031308f ? 12.92f * v : 1.055f * std::pow(v, 1 / 2.4f) - 0.055f);
        out[i] = static_cast<std::uint8_t>(std::lround(e * 255.0f));
    }
    return out;
}

std::vector<std::uint8_t> blurred8(Engine& e, const RenderTarget& src, float sigma, bool full_size) {
    e.set_full_size_blur(full_size);
    gpu::CommandEncoder encoder = e.device().create_command_encoder("test");
    RenderTarget out = e.blur(encoder, src, sigma);
    e.queue().submit(encoder.finish());
    EXPECT_EQ(out.width, src.width);
    EXPECT_EQ(out.height, src.height);
    auto px = e.read_picture(out);
    e.recycle(std::move(out));
    e.set_full_size_blur(false);
    return px ? encode8(*px) : std::vector<std::uint8_t>{};
}

std::uint32_t hash(std::uint32_t x) {
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    return x ^ (x >> 16);
}

// Four bands side by side: stripes from 1 to 15 pixels wide, white noise per channel, a coloured
// checkerboard, and a hard-edged disc over a gradient. Odd sides, so the halvings round up.
constexpr std::uint32_t kChartWidth = 643;
constexpr std::uint32_t kChartHeight = 481;

std::vector<float> chart() {
    std::vector<float> px;
    px.reserve(std::size_t{kChartWidth} * kChartHeight * 4);
    for (std::uint32_t y = 0; y < kChartHeight; ++y)
        for (std::uint32_t x = 0; x < kChartWidth; ++x) {
            float r, g, b;
            if (x < 160) {
                const std::uint32_t width = 1 + y / 32;
                r = g = b = (x / width) % 2 ? 0.9f : 0.02f;
            } else if (x < 320) {
                const std::uint32_t h = hash(y * kChartWidth + x);
                r = static_cast<float>(h & 0xff) / 255.0f;
                g = static_cast<float>((h >> 8) & 0xff) / 255.0f;
                b = static_cast<float>((h >> 16) & 0xff) / 255.0f;
            } else if (x < 480) {
                const bool on = ((x / 12) + (y / 12)) % 2 != 0;
                r = on ? 0.8f : 0.1f;
                g = on ? 0.2f : 0.6f;
                b = on ? 0.05f : 0.9f;
            } else {
                const float dx = static_cast<float>(x) - 560.0f, dy = static_cast<float>(y) - 240.0f;
                const float t = static_cast<float>(y) / kChartHeight;
                const bool in = dx * dx + dy * dy < 60.0f * 60.0f;
                r = in ? 1.0f : t;
                g = in ? 0.95f : 0.5f * t;
                b = in ? 0.0f : 1.0f - t;
            }
            px.insert(px.end(), {r, g, b, 1.0f});
        }
    return px;
}

constexpr float kSigmas[] = {4.0f, 5.0f, 6.0f, 8.0f, 10.0f, 11.3f, 16.0f, 24.0f, 33.8f, 48.0f};

// The exact Gaussian (taps to 4 sigma, in double, edges repeated) of a picture sampled at the
// texel centres of a grid of ws x hs covering it, as a pass's uv reads it.
std::vector<float> exact_gauss_at(const std::vector<float>& px, std::uint32_t width, std::uint32_t height, double sigma,
                                  std::uint32_t ws, std::uint32_t hs) {
    const int r = static_cast<int>(std::ceil(4 * sigma));
    const auto taps = [&](double centre, int n, std::vector<std::pair<int, double>>& out) {
        out.clear();
        double total = 0;
        for (int i = static_cast<int>(std::ceil(centre - r)); i <= static_cast<int>(std::floor(centre + r)); ++i) {
            const double k = std::exp(-0.5 * (i - centre) * (i - centre) / (sigma * sigma));
            out.emplace_back(std::clamp(i, 0, n - 1), k);
            total += k;
        }
        for (auto& t : out) t.second /= total;
    };
    std::vector<std::pair<int, double>> t;
    std::vector<double> rows(std::size_t{height} * ws * 4);
    for (std::uint32_t x = 0; x < ws; ++x) {
        taps((x + 0.5) * width / ws - 0.5, static_cast<int>(width), t);
        for (std::uint32_t y = 0; y < height; ++y)
            for (const auto& [i, k] : t)
                for (std::size_t c = 0; c < 4; ++c)
                    rows[(std::size_t{y} * ws + x) * 4 + c] += k * px[(std::size_t{y} * width + static_cast<std::size_t>(i)) * 4 + c];
    }
    std::vector<float> out(std::size_t{ws} * hs * 4);
    for (std::uint32_t y = 0; y < hs; ++y) {
        taps((y + 0.5) * height / hs - 0.5, static_cast<int>(height), t);
        for (std::uint32_t x = 0; x < ws; ++x)
            for (std::size_t c = 0; c < 4; ++c) {
                double sum = 0;
                for (const auto& [j, k] : t) sum += k * rows[(static_cast<std::size_t>(j) * ws + x) * 4 + c];
                out[(std::size_t{y} * ws + x) * 4 + c] = static_cast<float>(sum);
            }
    }
    return out;
}

// The exact Gaussian of the chart at its own pixels.
std::vector<float> exact_gauss(const std::vector<float>& px, std::uint32_t width, std::uint32_t height, float sigma) {
    return exact_gauss_at(px, width, height, sigma, width, height);
}

// Up to sigma 10 the full-size kernel takes every texel (ceil(2.4 sigma) <= 24 taps a side) and
// is the reference; above, its taps spread and alias on stripes and noise, so there both are
// measured against the exact Gaussian and the reduced blur must come no further from it.
TEST(BlurAccuracy, ReducedScaleStaysWithinAStepOfTheFullKernelOnEdgesAndNoise) {
    auto engine = Engine::new_headless();
    ASSERT_TRUE(engine) << engine.error().message();
    auto& e = *engine;
    const std::vector<float> px = chart();
    const RenderTarget src = Engine::upload_rgba16f(e.device(), e.queue(), kChartWidth, kChartHeight, px);
    for (const float sigma : kSigmas) {
        const auto reduced = blurred8(e, src, sigma, false);
        const auto reference = blurred8(e, src, sigma, true);
        const StepError err = compare8(reduced, reference);
        std::printf("blur sigma %4.1f against the full kernel: mean %.3f steps, p99.9 %d, max %d\n", sigma, err.mean,
                    err.p999, err.max);
        if (std::ceil(2.4f * sigma) <= 24.0f) {
            EXPECT_LE(err.mean, 0.15) << "sigma " << sigma;
            EXPECT_LE(err.p999, 2) << "sigma " << sigma;
            continue;
        }
        const auto exact = encode8(exact_gauss(px, kChartWidth, kChartHeight, sigma));
        const StepError ours = compare8(reduced, exact);
        const StepError theirs = compare8(reference, exact);
        std::printf("  against the exact Gaussian: reduced mean %.3f p99.9 %d, full kernel mean %.3f p99.9 %d\n",
                    ours.mean, ours.p999, theirs.mean, theirs.p999);
        EXPECT_LE(ours.mean, theirs.mean) << "sigma " << sigma;
        EXPECT_LE(ours.p999, theirs.p999) << "sigma " << sigma;
    }
    EXPECT_EQ(e.device().stats().errors, 0u) << e.device().last_error();
}

TEST(BlurAccuracy, ReducedScaleEqualsTheFullKernelOnFlatPictures) {
    auto engine = Engine::new_headless();
    ASSERT_TRUE(engine) << engine.error().message();
    auto& e = *engine;
    struct Case {
        std::uint32_t width, height;
        float r, g, b, a;
    };
    for (const Case c : {Case{64, 48, 0.3f, 0.6f, 0.9f, 1.0f}, Case{37, 5, 0.0f, 1.0f, 0.5f, 0.25f},
                         Case{1, 1, 0.18f, 0.18f, 0.18f, 1.0f}}) {
        std::vector<float> px;
        for (std::uint32_t i = 0; i < c.width * c.height; ++i) px.insert(px.end(), {c.r, c.g, c.b, c.a});
        const RenderTarget src = Engine::upload_rgba16f(e.device(), e.queue(), c.width, c.height, px);
        for (const float sigma : kSigmas) {
            const auto reduced = blurred8(e, src, sigma, false);
            EXPECT_EQ(reduced, blurred8(e, src, sigma, true)) << c.width << " x " << c.height << " sigma " << sigma;
            EXPECT_EQ(reduced, encode8(px)) << c.width << " x " << c.height << " sigma " << sigma;
        }
    }
}

// The wide blur's copy of 1/c made as before from a full-size pre-blur of sigma min(c / 2, 10),
// bilinearly sampled, then blurred by sigma / c: the reference its reduced pre-blur is held to.
std::vector<std::uint8_t> wide_by_full_pre_blur(Engine& e, const RenderTarget& src, float sigma) {
    const auto c = static_cast<std::uint32_t>(std::ceil(sigma / 8.0f));
    gpu::CommandEncoder encoder = e.device().create_command_encoder("test");
    RenderTarget pre = e.blur(encoder, src, std::min(0.5f * static_cast<float>(c), 10.0f));
    RenderTarget small = e.target(std::max(src.width / c, 1u), std::max(src.height / c, 1u), TextureFormat::Rgba16Float);
    e.run_pass(encoder, "test_copy", "vec4 fs_main(VsOut v) { return texture(t_src, v.uv); }", small, pre, nullptr,
               nullptr, nullptr, {});
    RenderTarget out = e.blur(encoder, small, sigma / static_cast<float>(c));
    e.queue().submit(encoder.finish());
    auto px = e.read_picture(out);
    for (RenderTarget* t : {&pre, &small, &out}) e.recycle(std::move(*t));
    return px ? encode8(*px) : std::vector<std::uint8_t>{};
}

// The reduced pre-blur against the full-size one, and both against the exact Gaussian of their
// variance (sigma^2 plus the pre-blur's) at the reduced texels: up to c = 13 within a fraction of
// a step of the full-size one and within a tenth of a step as near the exact blur; beyond, where a pre-blur of
// sigma 10 no longer keeps the copy from aliasing, nearer the exact blur than it.
TEST(BlurAccuracy, WideBlurStaysWithinAStepOfTheFullSizePreBlur) {
    auto engine = Engine::new_headless();
    ASSERT_TRUE(engine) << engine.error().message();
    auto& e = *engine;
    const std::vector<float> px = chart();
    const RenderTarget src = Engine::upload_rgba16f(e.device(), e.queue(), kChartWidth, kChartHeight, px);
    // c = 2, 3, 4, 5, 7, 13 and 38: each power of two and the resampled sizes between them.
    for (const float sigma : {10.5f, 20.0f, 30.0f, 36.0f, 55.0f, 100.0f, 300.0f}) {
        gpu::CommandEncoder encoder = e.device().create_command_encoder("test");
        RenderTarget out = e.blur_wide(encoder, src, sigma);
        e.queue().submit(encoder.finish());
        const auto c = static_cast<std::uint32_t>(std::ceil(sigma / 8.0f));
        const std::uint32_t ws = kChartWidth / c, hs = kChartHeight / c;
        EXPECT_EQ(out.width, ws);
        EXPECT_EQ(out.height, hs);
        auto got = e.read_picture(out);
        ASSERT_TRUE(got) << got.error().message();
        e.recycle(std::move(out));
        const auto ours = encode8(*got);
        const auto before = wide_by_full_pre_blur(e, src, sigma);
        const double pre = std::min(0.5 * c, 10.0);
        const auto exact = encode8(exact_gauss_at(px, kChartWidth, kChartHeight, std::sqrt(sigma * sigma + pre * pre), ws, hs));
        const StepError apart = compare8(ours, before);
        const StepError mine = compare8(ours, exact);
        const StepError theirs = compare8(before, exact);
        std::printf("wide blur sigma %5.1f: against the full-size pre-blur mean %.3f steps, p99.9 %d; against the "
                    "exact Gaussian %.3f / p99.9 %d (full-size pre-blur %.3f / %d)\n",
                    sigma, apart.mean, apart.p999, mine.mean, mine.p999, theirs.mean, theirs.p999);
        if (c <= 13) {
            EXPECT_LE(apart.mean, 0.25) << "sigma " << sigma;
            EXPECT_LE(apart.p999, 4) << "sigma " << sigma;
            EXPECT_LE(mine.mean, theirs.mean + 0.1) << "sigma " << sigma;
        } else {
            EXPECT_LT(mine.mean, theirs.mean) << "sigma " << sigma;
        }
    }
    EXPECT_EQ(e.device().stats().errors, 0u) << e.device().last_error();
}

// The blurs drawn only over rectangles against the whole-frame blurs, sampled at full size the way
// a pass reads them: value for value inside the rectangles, from a source holding the chart only
// over what the blur says it reads (and 5 beyond it) and a pool holding another picture's blurs.
enum class Within { Map, Blur, Wide };

struct WithinCase {
    Within kind;
    float sigma;
    bool full_size;
    bool prefiltered;
    std::vector<PixelRect> rects;
};

// A prefilter as `blur_map` takes them: the square of each texel.
constexpr const char* kSquare =
    "vec4 t_square(vec4 s) { return s * s; }\n"
    "#ifndef PREFILTER\n"
    "vec4 fs_main(VsOut v) { return t_square(texelFetch(t_src, ivec2(v.position.xy), 0)); }\n"
    "#endif\n";

// The blur of `c`, over its rectangles or the whole frame, sampled at each pixel of the source's size.
std::vector<float> within_sampled(Engine& e, const RenderTarget& src, const WithinCase& c, bool within) {
    e.set_full_size_blur(c.full_size);
    gpu::CommandEncoder encoder = e.device().create_command_encoder("test");
    BlurredMap map;
    const std::string_view label = c.prefiltered ? "t_square" : "";
    const std::string_view pre = c.prefiltered ? kSquare : "";
    switch (c.kind) {
        case Within::Map:
            map = within ? e.blur_map_within(encoder, src, c.sigma, c.rects, label, pre)
                         : e.blur_map(encoder, src, c.sigma, label, pre);
            break;
        case Within::Blur:
            map.texture = within ? e.blur_within(encoder, src, c.sigma, c.rects) : e.blur(encoder, src, c.sigma);
            break;
        case Within::Wide:
            map.texture = within ? e.blur_wide_within(encoder, src, c.sigma, c.rects) : e.blur_wide(encoder, src, c.sigma);
            break;
    }
    RenderTarget out = e.target(src.width, src.height, TextureFormat::Rgba32Float);
    PassUniforms u;
    u.p0 = map.uv;
    e.run_pass(encoder, "t_sample_map", "vec4 fs_main(VsOut v) { return texture(t_src, v.uv * u.p0.xy + u.p0.zw); }",
               out, map.texture, nullptr, nullptr, nullptr, u);
    e.queue().submit(encoder.finish());
    auto px = e.read_picture(out);
    e.recycle(std::move(map.texture));
    e.recycle(std::move(out));
    e.set_full_size_blur(false);
    EXPECT_TRUE(px) << px.error().message();
    return px ? *px : std::vector<float>{};
}

// The rectangles a pass is drawn over once each cover the pixels of the given ones, overlapping
// or not, each once.
TEST(BlurWithin, DisjointRectanglesCoverTheUnionOnce) {
    struct Case {
        const char* what;
        std::vector<PixelRect> rects;
    };
    const std::vector<Case> cases{
        {"a staircase grown over its neighbours", {{60, 0, 40, 30}, {40, 10, 60, 30}, {20, 20, 80, 30}, {0, 30, 100, 30}}},
        {"one inside another", {{10, 10, 50, 50}, {20, 20, 10, 10}}},
        {"side by side and apart", {{0, 0, 10, 10}, {10, 0, 10, 10}, {40, 5, 10, 20}}},
        {"touching rows", {{0, 0, 30, 10}, {0, 10, 30, 10}, {5, 20, 10, 4}}},
        {"empty ones", {{5, 5, 0, 10}, {5, 5, 10, 0}, {1, 1, 2, 2}}},
        {"none", {}},
    };
    constexpr std::uint32_t kSide = 128;
    for (const Case& c : cases) {
        std::vector<int> want(kSide * kSide, 0), got(kSide * kSide, 0);
        for (const PixelRect& r : c.rects)
            for (std::uint32_t y = r.y; y < r.y + r.height; ++y)
                for (std::uint32_t x = r.x; x < r.x + r.width; ++x) want[y * kSide + x] = 1;
        const std::vector<PixelRect> out = blur_levels::disjoint(c.rects);
        for (const PixelRect& r : out) {
            EXPECT_GT(r.width, 0u) << c.what;
            EXPECT_GT(r.height, 0u) << c.what;
            for (std::uint32_t y = r.y; y < r.y + r.height; ++y)
                for (std::uint32_t x = r.x; x < r.x + r.width; ++x) ++got[y * kSide + x];
        }
        EXPECT_EQ(got, want) << c.what;
    }
    // The staircase's rows of equal runs are joined: three steps of 10 rows, then 30 rows of 100.
    EXPECT_EQ(blur_levels::disjoint(cases[0].rects).size(), 4u);
}

TEST(BlurWithin, MatchesTheWholeFrameBlurInsideTheRectangles) {
    auto engine = Engine::new_headless();
    ASSERT_TRUE(engine) << engine.error().message();
    auto& e = *engine;
    const std::vector<float> px = chart();
    const RenderTarget src = Engine::upload_rgba16f(e.device(), e.queue(), kChartWidth, kChartHeight, px);
    std::vector<float> other = px;
    for (std::size_t i = 0; i < other.size(); ++i) other[i] = 1.0f - other[i] + 0.25f * static_cast<float>(i % 3);
    const RenderTarget elsewhere = Engine::upload_rgba16f(e.device(), e.queue(), kChartWidth, kChartHeight, other);
    const PixelRect middle{300, 200, 40, 30}, corner{0, 0, 25, 17}, far_corner{600, 440, 43, 41};
    const PixelRect dot{161, 333, 1, 1}, strip{0, 120, kChartWidth, 9}, overlapping{310, 190, 61, 21};
    const std::vector<WithinCase> cases{
        {Within::Blur, 3.0f, false, false, {middle, corner}},  // the full-size kernel alone
        {Within::Blur, 9.0f, false, false, {corner, far_corner, dot}},    // one halving
        {Within::Blur, 20.0f, false, false, {middle, overlapping}},       // two
        {Within::Blur, 45.0f, false, false, {far_corner, strip}},         // three
        {Within::Blur, 20.0f, true, false, {middle, far_corner}},         // the full kernel's spread taps
        {Within::Map, 5.0f, false, true, {middle, dot}},
        {Within::Map, 16.0f, false, true, {corner, strip}},
        {Within::Map, 33.0f, false, false, {dot, far_corner}},
        {Within::Wide, 9.5f, false, false, {middle}},
        {Within::Wide, 10.5f, false, false, {corner, middle}},            // c = 2
        {Within::Wide, 16.0f, false, false, {far_corner, dot}},           // its copy's blur one halving
        {Within::Wide, 30.0f, false, false, {strip, overlapping}},        // c = 4
        {Within::Wide, 100.0f, false, false, {middle, corner}},           // c = 13
        {Within::Wide, 300.0f, false, false, {far_corner}},               // c = 38
        {Within::Wide, 30.0f, true, false, {middle, far_corner}},
    };
    for (std::size_t n = 0; n < cases.size(); ++n) {
        const WithinCase& c = cases[n];
        e.set_full_size_blur(c.full_size);
        std::vector<PixelRect> reads;
        for (const PixelRect& r : c.rects)
            reads.push_back(c.kind == Within::Wide ? e.blur_wide_within_reads(src, c.sigma, r)
                                                   : e.blur_within_reads(src, c.sigma, r));
        const std::uint32_t reach = e.blur_within_reach(c.sigma);
        e.set_full_size_blur(false);
        for (std::size_t k = 0; k < reads.size() && c.kind != Within::Wide; ++k) {
            const PixelRect& r = c.rects[k];
            EXPECT_LE(r.x, reads[k].x + reach) << "case " << n;
            EXPECT_LE(r.y, reads[k].y + reach) << "case " << n;
            EXPECT_LE(reads[k].x + reads[k].width, r.x + r.width + reach) << "case " << n;
            EXPECT_LE(reads[k].y + reads[k].height, r.y + r.height + reach) << "case " << n;
        }
        std::vector<float> held(px.size(), 5.0f);
        for (const PixelRect& r : reads)
            for (std::uint32_t y = r.y; y < r.y + r.height; ++y)
                for (std::uint32_t x = r.x; x < r.x + r.width; ++x)
                    for (std::size_t k = 0; k < 4; ++k) {
                        const std::size_t i = (std::size_t{y} * kChartWidth + x) * 4 + k;
                        held[i] = px[i];
                    }
        const RenderTarget partial = Engine::upload_rgba16f(e.device(), e.queue(), kChartWidth, kChartHeight, held);
        (void)within_sampled(e, elsewhere, c, false);  // leaves the pool holding another picture's levels
        const std::vector<float> ours = within_sampled(e, partial, c, true);
        const std::vector<float> whole = within_sampled(e, src, c, false);
        ASSERT_EQ(ours.size(), whole.size());
        std::size_t compared = 0;
        for (const PixelRect& r : c.rects)
            for (std::uint32_t y = r.y; y < r.y + r.height; ++y)
                for (std::uint32_t x = r.x; x < r.x + r.width; ++x)
                    for (std::size_t k = 0; k < 4; ++k, ++compared) {
                        const std::size_t i = (std::size_t{y} * kChartWidth + x) * 4 + k;
                        ASSERT_EQ(ours[i], whole[i]) << "case " << n << " at " << x << ", " << y << " channel " << k;
                    }
        EXPECT_GT(compared, 0u);
    }
    EXPECT_EQ(e.device().stats().errors, 0u) << e.device().last_error();
}

RenderTarget chart_texture(Engine& e, const std::vector<float>& px) {
    return Engine::upload_rgba16f(e.device(), e.queue(), kChartWidth, kChartHeight, px);
}

// The full-size kernel of every whole-texel tap count compiled with its taps written out, against
// the pass that loops over the count in its uniforms: the same floats, over the whole frame and
// over rectangles, and passes counted under the kernel's own label and as "gauss".
TEST(BlurAccuracy, TapsWrittenOutEqualTheLoopOverTheirCount) {
    auto engine = Engine::new_headless();
    ASSERT_TRUE(engine) << engine.error().message();
    auto& e = *engine;
    const std::vector<float> px = chart();
    const RenderTarget src = chart_texture(e, px);
    const std::vector<PixelRect> rects{{300, 200, 40, 30}, {0, 0, 25, 17}, {600, 440, 43, 41}};
    const auto blurred = [&](float sigma, bool loop, bool within) {
        e.set_gauss_tap_loop(loop);
        gpu::CommandEncoder encoder = e.device().create_command_encoder("test");
        RenderTarget out = within ? e.blur_within(encoder, src, sigma, rects) : e.blur(encoder, src, sigma);
        e.queue().submit(encoder.finish());
        auto read = e.read_picture(out);
        e.recycle(std::move(out));
        e.set_gauss_tap_loop(false);
        EXPECT_TRUE(read) << read.error().message();
        return read ? *read : std::vector<float>{};
    };
    e.set_full_size_blur(true);
    for (int taps = 2; taps <= 24; ++taps) {
        const float sigma = (static_cast<float>(taps) - 0.5f) / 2.4f;
        const std::string label = "gauss#" + std::to_string(taps);
        for (const bool within : {false, true}) {
            const auto counted = e.passes(label), all = e.passes("gauss");
            const std::vector<float> loop = blurred(sigma, true, within);
            EXPECT_EQ(e.passes(label), counted) << "taps " << taps;
            EXPECT_EQ(e.passes("gauss"), all + 2) << "taps " << taps;
            const std::vector<float> written = blurred(sigma, false, within);
            EXPECT_EQ(e.passes(label), counted + 2) << "taps " << taps;
            EXPECT_EQ(e.passes("gauss"), all + 4) << "taps " << taps;
            ASSERT_EQ(written.size(), px.size());
            ASSERT_EQ(loop.size(), px.size());
            std::size_t moved = 0;
            const auto same = [&](std::size_t i) {
                ASSERT_EQ(written[i], loop[i]) << "taps " << taps << " within " << within << " at " << i / 4 % kChartWidth
                                               << ", " << i / 4 / kChartWidth << " channel " << i % 4;
                moved += std::fabs(written[i] - px[i]) > 1e-3f;
            };
            if (!within) {
                for (std::size_t i = 0; i < px.size(); ++i) ASSERT_NO_FATAL_FAILURE(same(i));
            } else {
                for (const PixelRect& r : rects)
                    for (std::uint32_t y = r.y; y < r.y + r.height; ++y)
                        for (std::uint32_t x = r.x; x < r.x + r.width; ++x)
                            for (std::size_t k = 0; k < 4; ++k)
                                ASSERT_NO_FATAL_FAILURE(same((std::size_t{y} * kChartWidth + x) * 4 + k));
            }
            EXPECT_GT(moved, 0u) << "taps " << taps << ": the kernel blurred";
        }
    }
    e.set_full_size_blur(false);
    EXPECT_EQ(e.device().stats().errors, 0u) << e.device().last_error();
}

// Two wide blurs of one picture with one first halving between them: each the floats of its own
// blur_wide, one halving fewer wherever the copy of more levels takes two at least.
TEST(BlurAccuracy, WideBlurPairEqualsEachWideBlur) {
    auto engine = Engine::new_headless();
    ASSERT_TRUE(engine) << engine.error().message();
    auto& e = *engine;
    const RenderTarget src = chart_texture(e, chart());
    struct Case {
        float first, second;
        int fewer;  // halvings
    };
    const Case cases[] = {
        {23.0f, 205.0f, 1},   // copies of 1 and 4 levels
        {30.7f, 256.0f, 1},   // 2 and 5
        {11.5f, 256.0f, 1},   // 1 and 5
        {60.0f, 12.0f, 1},    // 3 and 1, the first of more
        {40.0f, 47.0f, 1},    // 2 and 2
        {16.0f, 20.0f, 0},    // 1 and 1: each its own
        {9.0f, 100.0f, 0},    // the first a plain blur
    };
    const auto read = [&](RenderTarget t) {
        auto px = e.read_picture(t);
        e.recycle(std::move(t));
        EXPECT_TRUE(px) << px.error().message();
        return px ? *px : std::vector<float>{};
    };
    for (const bool full_size : {false, true})
        for (const Case& c : cases) {
            e.set_full_size_blur(full_size);
            const auto before = e.passes("gauss_down");
            gpu::CommandEncoder encoder = e.device().create_command_encoder("test");
            RenderTarget a = e.blur_wide(encoder, src, c.first);
            RenderTarget b = e.blur_wide(encoder, src, c.second);
            const auto apart = e.passes("gauss_down") - before;
            auto [pa, pb] = e.blur_wide_pair(encoder, src, c.first, c.second);
            const auto paired = e.passes("gauss_down") - before - apart;
            e.queue().submit(encoder.finish());
            e.set_full_size_blur(false);
            EXPECT_EQ(paired + c.fewer, apart) << c.first << " and " << c.second;
            EXPECT_EQ(pa.width, a.width);
            EXPECT_EQ(pa.height, a.height);
            EXPECT_EQ(pb.width, b.width);
            EXPECT_EQ(pb.height, b.height);
            const std::vector<float> wa = read(std::move(a)), wb = read(std::move(b));
            const std::vector<float> ga = read(std::move(pa)), gb = read(std::move(pb));
            ASSERT_FALSE(wa.empty());
            ASSERT_FALSE(wb.empty());
            ASSERT_EQ(ga.size(), wa.size());
            ASSERT_EQ(gb.size(), wb.size());
            for (std::size_t i = 0; i < wa.size(); ++i) ASSERT_EQ(ga[i], wa[i]) << c.first << " at " << i;
            for (std::size_t i = 0; i < wb.size(); ++i) ASSERT_EQ(gb[i], wb[i]) << c.second << " at " << i;
            EXPECT_NE(wa, wb) << c.first << " and " << c.second;
        }
    EXPECT_EQ(e.device().stats().errors, 0u) << e.device().last_error();
}

// A flat picture with one bright pixel, blurred over the whole frame: from the reach on, every
// pixel keeps the flat value exactly, and the spot itself does not.
TEST(BlurWithin, ReachBoundsWhatTheWholeFrameBlurSpreads) {
    auto engine = Engine::new_headless();
    ASSERT_TRUE(engine) << engine.error().message();
    auto& e = *engine;
    constexpr std::uint32_t w = 801, h = 9;
    constexpr std::uint32_t spot = 400;
    std::vector<float> px(std::size_t{w} * h * 4, 0.25f);
    for (std::uint32_t y = 0; y < h; ++y) px[(std::size_t{y} * w + spot) * 4] = 4.0f;
    const RenderTarget src = Engine::upload_rgba16f(e.device(), e.queue(), w, h, px);
    for (const bool full_size : {false, true})
        for (const float sigma : {0.5f, 3.0f, 7.9f, 8.0f, 12.0f, 16.0f, 31.0f, 32.0f, 48.0f}) {
            e.set_full_size_blur(full_size);
            const std::uint32_t reach = e.blur_within_reach(sigma);
            gpu::CommandEncoder encoder = e.device().create_command_encoder("test");
            RenderTarget out = e.blur(encoder, src, sigma);
            e.queue().submit(encoder.finish());
            auto got = e.read_picture(out);
            e.recycle(std::move(out));
            e.set_full_size_blur(false);
            ASSERT_TRUE(got) << got.error().message();
            ASSERT_LT(reach, spot) << "sigma " << sigma;
            const auto red = [&](std::uint32_t x) { return (*got)[(std::size_t{4} * w + x) * 4]; };
            for (std::uint32_t x = 0; x <= spot - reach; ++x) ASSERT_EQ(red(x), 0.25f) << "sigma " << sigma << " x " << x;
            for (std::uint32_t x = spot + reach; x < w; ++x) ASSERT_EQ(red(x), 0.25f) << "sigma " << sigma << " x " << x;
            EXPECT_NE(red(spot), 0.25f) << "sigma " << sigma;
        }
    EXPECT_EQ(e.device().stats().errors, 0u) << e.device().last_error();
}

// The export benchmark's five-tool edit: light, balance, color and hsl.
Recipe five_tools() {
    Recipe recipe;
    const auto edit = [&](std::string tool, json::Object params) {
        Edit x;
        x.tool = std::move(tool);
        x.params = std::move(params);
        recipe.edits.push_back(std::move(x));
    };
    edit("light", json::Object::from_members({{"exposure", 0.3}, {"contrast", 15}, {"highlights", -30}, {"shadows", 25}}));
    edit("balance", json::Object::from_members({{"temp", 8}, {"tint", -3}}));
    edit("color", json::Object::from_members({{"vibrance", 20}, {"saturation", 5}}));
    edit("hsl", json::Object::from_members({{"blueS", -15}, {"greenH", 5}, {"orangeL", 10}}));
    return recipe;
}

// The photograph the export benchmark uses, with its five-tool edit (the light tool's guided base
// and highlight blur at full size are the widest blurs), rendered to 8-bit sRGB both ways.
TEST(BlurAccuracy, ReducedScaleStaysWithinAStepOfTheFullKernelOnTheBenchmarkPhotograph) {
    const std::filesystem::path photo = "/usr/share/backgrounds/mate/abstract/Elephants_5640x3172.jpg";
    if (!std::filesystem::exists(photo)) GTEST_SKIP() << photo << " is missing (package mate-backgrounds)";
    auto picture = codecs::open_picture(photo);
    ASSERT_TRUE(picture) << picture.error().message();
    auto engine = Engine::new_headless();
    ASSERT_TRUE(engine) << engine.error().message();
    auto& e = *engine;
    const RenderTarget source = e.upload_picture(*picture);

    const Recipe recipe = five_tools();

    RenderOptions options;
    options.width = source.width;
    options.height = source.height;
    const auto render8 = [&](bool full_size) {
        e.set_full_size_blur(full_size);
        RenderTarget out = e.render(source, false, recipe, GpuAssetCache{}, options, TextureFormat::Rgba8Unorm, false);
        auto bytes = Engine::read_texture(e.device(), e.queue(), out, 4);
        EXPECT_TRUE(bytes) << bytes.error().message();
        return bytes ? std::move(*bytes) : std::vector<std::uint8_t>{};
    };
    const auto reduced = render8(false);
    const StepError err = compare8(reduced, render8(true));
    std::printf("photograph: mean %.4f steps, p99.9 %d, max %d\n", err.mean, err.p999, err.max);
    EXPECT_LE(err.mean, 0.15);
    EXPECT_LE(err.p999, 2);
    EXPECT_EQ(e.device().stats().errors, 0u) << e.device().last_error();
}

// The five-tool edit on a picture large enough for both of the light tool's blurs to run at
// reduced scale: the render holds at most four full-size textures at once (the source, the
// working targets and the display; no more when it takes the source), a repeated render makes
// no texture and compiles nothing, and the output stays within the reduced blur's tolerance of
// the full-size kernel's.
TEST(FiveToolRender, HoldsAtMostFourFullSizeTexturesAndRepeatsWithoutNewOnes) {
    auto engine = Engine::new_headless();
    ASSERT_TRUE(engine) << engine.error().message();
    auto& e = *engine;
    constexpr std::uint32_t w = 1600, h = 900;
    std::vector<float> px;
    px.reserve(std::size_t{w} * h * 4);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            const float n = static_cast<float>(hash(y * w + x) & 0xff) / 2550.0f;
            const float fx = static_cast<float>(x) / w, fy = static_cast<float>(y) / h;
            const bool sun = (fx - 0.7f) * (fx - 0.7f) + (fy - 0.3f) * (fy - 0.3f) < 0.01f;
            const float r = sun ? 1.4f : 0.05f + 0.6f * fx * fx + n;
            const float g = sun ? 1.3f : 0.04f + 0.5f * fy + n;
            const float b = sun ? 1.2f : (x / 40 + y / 40) % 2 ? 0.6f : 0.1f + n;
            px.insert(px.end(), {r, g, b, 1.0f});
        }
    const RenderTarget source = Engine::upload_rgba16f(e.device(), e.queue(), w, h, px);
    RenderOptions options;
    options.width = w;
    options.height = h;
    const Recipe recipe = five_tools();
    const auto read8 = [&](const RenderTarget& t) {
        auto bytes = Engine::read_texture(e.device(), e.queue(), t, 4);
        EXPECT_TRUE(bytes) << bytes.error().message();
        return bytes ? std::move(*bytes) : std::vector<std::uint8_t>{};
    };

    RenderTarget first = e.render(source, false, recipe, GpuAssetCache{}, options, TextureFormat::Rgba8Unorm, false);
    const std::uint32_t peak = e.last_render().full_size_peak;
    EXPECT_LE(peak, 4u);
    EXPECT_GE(peak, 2u) << "the source and the display at least";
    // The four edits, each reading only its own pixel of the picture, are drawn by the output pass.
    EXPECT_EQ(e.passes("output+t_light+t_balance+t_color+t_hsl"), 1u);
    EXPECT_EQ(e.passes("t_light") + e.passes("t_balance") + e.passes("t_color") + e.passes("t_hsl") + e.passes("output"), 0u);
    const auto bytes = read8(first);

    const auto before = e.device().stats();
    RenderTarget again =
        e.render(source, false, recipe, GpuAssetCache{}, options, TextureFormat::Rgba8Unorm, false, std::move(first));
    EXPECT_EQ(e.device().stats().textures_created, before.textures_created);
    EXPECT_EQ(e.device().stats().shader_compiles, before.shader_compiles);
    EXPECT_LE(e.last_render().full_size_peak, 4u);
    EXPECT_EQ(read8(again), bytes);

    // Taken, the source is gone once its pass has run; the output is the same.
    RenderTarget own = Engine::upload_rgba16f(e.device(), e.queue(), w, h, px);
    const auto alive = e.device().stats().textures_alive;
    RenderTarget taken =
        e.render(std::move(own), false, recipe, GpuAssetCache{}, options, TextureFormat::Rgba8Unorm, false, std::move(again));
    EXPECT_FALSE(own.texture.valid());
    EXPECT_LE(e.last_render().full_size_peak, peak);
    EXPECT_EQ(e.device().stats().textures_alive, alive - 1);
    EXPECT_EQ(read8(taken), bytes);

    // Releasing the pool destroys its targets (the reduced maps' here); the next render makes them again.
    const auto held = e.device().stats().textures_alive;
    e.release_pool();
    EXPECT_LT(e.device().stats().textures_alive, held);
    EXPECT_EQ(e.pooled(w, h, TextureFormat::Rgba16Float), 0u);

    // With the before picture shown the output's textures are taken: the edits get a pass of their
    // own, and the edited half stays within a step of the folded render.
    RenderOptions split = options;
    split.before_split = 0.5f;
    RenderTarget halves = e.render(source, false, recipe, GpuAssetCache{}, split, TextureFormat::Rgba8Unorm, false);
    EXPECT_EQ(e.passes("fused:t_light+t_balance+t_color+t_hsl"), 1u);
    const auto shown = read8(halves);
    ASSERT_EQ(shown.size(), bytes.size());
    int worst = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i)
        if (i % (std::size_t{w} * 4) >= std::size_t{w} * 2 + 8) worst = std::max(worst, std::abs(int{shown[i]} - int{bytes[i]}));
    EXPECT_LE(worst, 1);

    e.set_full_size_blur(true);
    RenderTarget reference = e.render(source, false, recipe, GpuAssetCache{}, options, TextureFormat::Rgba8Unorm, false);
    e.set_full_size_blur(false);
    const StepError err = compare8(bytes, read8(reference));
    std::printf("five tools at %u x %u: mean %.4f steps, p99.9 %d, max %d\n", w, h, err.mean, err.p999, err.max);
    EXPECT_LE(err.mean, 0.15);
    EXPECT_LE(err.p999, 2);
    EXPECT_EQ(e.device().stats().errors, 0u) << e.device().last_error();
}

}  // namespace
}  // namespace vantorel::engine
