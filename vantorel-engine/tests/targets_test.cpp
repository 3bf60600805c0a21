/*
 * Tests the float to half conversion, the engine's pool of render targets and its Gaussian blurs.
 * The pool tests compare the device's texture counters and the pooled count before and after
 * targets are recycled, so the point at which each count is taken matters. The blur tests share a
 * step edge: upload_step makes it, and blurred records one blur, submits it, reads the result back
 * and recycles the target. The results are held against cpu_gauss_row for the full-size kernel and
 * against the error function for the wide blur.
 */
#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "gpu_helpers.hpp"
#include "half.hpp"
#include "tools/tool.hpp"
#include "vantorel/engine/asset_cache.hpp"
#include "vantorel/engine/engine.hpp"

namespace vantorel::engine {
namespace {

using gpu::TextureFormat;

TEST(HalfFloat, ConversionRoundsAndSaturates) {
    struct Case {
        float value;
        std::uint16_t half;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // 0.1 is 1.6 * 2^-4, and 0.6 * 1024 = 614.4 rounds to 0x266, which with the exponent bits
    // 0x2c00 gives 0x2e66. 1.9999 rounds up and carries into the exponent, giving 2. 2^-25 is
    // exactly halfway between 0 and the smallest half, 2^-24, and has to round up. NaN becomes the
    // largest positive half.
    const Case cases[] = {
        {1.0f, 0x3c00},
        {-2.0f, 0xc000},
        {0.0f, 0x0000},
        {-0.0f, 0x8000},
        {65504.0f, 0x7bff},
        {65519.0f, 0x7bff},
        // [65520, 65536) rounds up past the largest half: saturates instead of becoming infinity.
        {65520.0f, 0x7bff},
        {65535.99f, 0x7bff},
        {-65520.0f, 0xfbff},
        {100000.0f, 0x7bff},
        {-100000.0f, 0xfbff},
        {inf, 0x7bff},
        {-inf, 0xfbff},
        {nan, 0x7bff},
        {1.9999f, 0x4000},
        {std::ldexp(1.0f, -25), 0x0001},
        {std::ldexp(1.0f, -27), 0x0000},
        {std::ldexp(1.0f, -14), 0x0400},
        {0.1f, 0x2e66},
    };
    for (const auto& c : cases) EXPECT_EQ(half_from_float(c.value), c.half) << c.value;

    // Walks the non-negative finite halves, subnormals included. It stops before 0x7c00, which is
    // infinity and would come back as 0x7bff.
    for (std::uint32_t h = 0; h < 0x7c00; ++h) {
        const auto half = static_cast<std::uint16_t>(h);
        ASSERT_EQ(half_from_float(float_from_half(half)), half) << "half " << h << " survives widening";
    }
}

TEST(TargetPool, RaisesZeroSidesKeepsFourAndHandsBackTheLastOne) {
    auto engine = Engine::new_headless();
    ASSERT_TRUE(engine) << engine.error().message();
    auto& e = *engine;

    RenderTarget thin = e.target(0, 5, TextureFormat::Rgba16Float);
    EXPECT_EQ(thin.width, 1u);
    EXPECT_EQ(thin.height, 5u);
    EXPECT_EQ(thin.texture.width(), 1u);
    EXPECT_EQ(thin.texture.label(), "vantorel-target");

    std::vector<RenderTarget> five;
    // All five are held at once, so none of them can be a recycled texture of another.
    for (int i = 0; i < 5; ++i) five.push_back(e.target(16, 8, TextureFormat::Rgba16Float));
    // Counted while the five are still held, so that the drop by one below comes from recycling
    // alone.
    const auto alive = e.device().stats().textures_alive;
    for (auto& t : five) e.recycle(std::move(t));
    EXPECT_EQ(e.pooled(16, 8, TextureFormat::Rgba16Float), 4u);
    EXPECT_EQ(e.device().stats().textures_alive, alive - 1) << "the fifth is destroyed";
    EXPECT_EQ(e.pooled(16, 8, TextureFormat::Rgba8Unorm), 0u) << "formats have their own lists";

    const auto created = e.device().stats().textures_created;
    RenderTarget a = e.target(16, 8, TextureFormat::Rgba16Float);
    // Keeps a second handle, because a is moved away before the textures are compared.
    const gpu::Texture a_texture = a.texture;
    e.recycle(std::move(a));
    RenderTarget b = e.target(16, 8, TextureFormat::Rgba16Float);
    EXPECT_TRUE(b.texture == a_texture) << "last in, first out";
    EXPECT_EQ(e.device().stats().textures_created, created) << "taken from the pool, none created";
}

// A render keeps as many targets of a size as its chain held at once, so the same edit on the next
// frame makes no texture, even where that is more than the four kept outside a render.
TEST(TargetPool, ARenderKeepsWhatItsChainHeldAtOnce) {
    auto engine = Engine::new_headless();
    ASSERT_TRUE(engine) << engine.error().message();
    auto& e = *engine;
    constexpr std::uint32_t w = 64, h = 48;
    std::vector<float> skin;
    // Green runs through 0.42 to 0.46 in steps of 0.01, so the picture is skin-coloured but not
    // flat.
    for (std::uint32_t i = 0; i < w * h; ++i) skin.insert(skin.end(), {0.62f, 0.42f + 0.01f * static_cast<float>(i % 5), 0.32f, 1.0f});
    const RenderTarget source = Engine::upload_rgba16f(e.device(), e.queue(), w, h, skin);
    Recipe recipe;
    Edit edit;
    edit.tool = "skin";
    edit.params = json::Object::from_members({{"smooth", 60}, {"shine", 50}, {"blemish", 50}, {"even", 40}});
    recipe.edits.push_back(edit);
    RenderOptions options;
    options.width = w;
    options.height = h;
    RenderTarget display = e.render(source, false, recipe, GpuAssetCache{}, options, TextureFormat::Rgba8Unorm, false);
    // Shows that this chain really needs more than four; otherwise the next frame would not test
    // the higher limit.
    EXPECT_GT(e.pooled(w, h, TextureFormat::Rgba16Float), 4u);
    const auto created = e.device().stats().textures_created;
    // The first display is handed back as the last argument, so the second frame need not create
    // one and the count can stay equal.
    display = e.render(source, false, recipe, GpuAssetCache{}, options, TextureFormat::Rgba8Unorm, false, std::move(display));
    EXPECT_EQ(e.device().stats().textures_created, created);
    // Outside a render the four hold again.
    std::vector<RenderTarget> six;
    // Six are taken together so that more than four come back, this time with no render running.
    for (int i = 0; i < 6; ++i) six.push_back(e.target(w, h, TextureFormat::Rgba16Float));
    for (auto& t : six) e.recycle(std::move(t));
    EXPECT_EQ(e.pooled(w, h, TextureFormat::Rgba16Float), 4u);
}

TEST(TargetPool, UploadsAreDroppedNotPooled) {
    auto engine = Engine::new_headless();
    ASSERT_TRUE(engine) << engine.error().message();
    auto& e = *engine;
    const std::vector<float> pixels(6 * 4 * 4, 0.25f);
    RenderTarget upload = Engine::upload_rgba16f(e.device(), e.queue(), 6, 4, pixels);
    // Taken after the upload exists, so its destruction shows as one texture fewer.
    const auto alive = e.device().stats().textures_alive;
    e.recycle(std::move(upload));
    EXPECT_EQ(e.pooled(6, 4, TextureFormat::Rgba16Float), 0u);
    EXPECT_EQ(e.device().stats().textures_alive, alive - 1) << "the upload is destroyed";
    // Nor are drawable textures that are not the pool's: a display, and a second handle on a
    // render's source, which the pool would otherwise hand out to be drawn over.
    RenderOptions options;
    options.width = 6;
    options.height = 4;
    // The display is given the pool's own float format and the size counted below, so neither of
    // these could keep it out of that list.
    RenderTarget display = e.render(e.default_texture(), false, Recipe{}, GpuAssetCache{}, options,
                                    TextureFormat::Rgba16Float, true);
    ASSERT_EQ(display.texture.label(), "vantorel-display");
    // Counted after the render, which may itself leave targets of this size in the pool.
    const std::size_t pooled = e.pooled(6, 4, TextureFormat::Rgba16Float);
    e.recycle(std::move(display));
    EXPECT_EQ(e.pooled(6, 4, TextureFormat::Rgba16Float), pooled);
    // The pool hands out the last one in first, so a display wrongly kept would turn up here under
    // its own label.
    RenderTarget next = e.target(6, 4, TextureFormat::Rgba16Float);
    EXPECT_EQ(next.texture.label(), "vantorel-target");
    EXPECT_NE(next.texture.usage() & gpu::texture_usage::render_attachment, 0u);
}

// One axis of the engine's Gaussian on a row of values, sampled with clamp-to-edge and linear
// filtering like the GPU: at most 24 taps a side, spread to reach ceil(2.4 sigma).
std::vector<float> cpu_gauss_row(const std::vector<float>& row, float sigma) {
    const float s = std::max(std::clamp(sigma, 0.5f, 48.0f), 0.5f);
    // Up to sigma 10 the reach fits in 24 taps and the stride is 1: sigma 3 gives ceil(7.2) = 8
    // taps a side, each on a texel centre. Beyond that the taps spread out and may fall between
    // texels, which is why sample interpolates.
    const float rf = std::ceil(2.4f * s);
    const int r = static_cast<int>(std::min(rf, 24.0f));
    const float stride = rf / static_cast<float>(r);
    const auto n = static_cast<int>(row.size());
    const auto sample = [&](float x) {  // x in texel units, texel centres at i + 0.5
        // x = 3.5 is the centre of texel 3 and returns it unchanged; x = 3.0 gives p = 2.5 and
        // averages texels 2 and 3.
        const float p = x - 0.5f;
        const int i0 = static_cast<int>(std::floor(p));
        const float f = p - static_cast<float>(i0);
        const auto at = [&](int i) { return row[static_cast<std::size_t>(std::clamp(i, 0, n - 1))]; };
        return at(i0) * (1 - f) + at(i0 + 1) * f;
    };
    std::vector<float> out(row.size());
    for (int x = 0; x < n; ++x) {
        const float centre = static_cast<float>(x) + 0.5f;
        // The centre tap has weight 1 and the others come in pairs. Dividing by the summed weights
        // keeps a constant row constant, however far the kernel is cut off.
        double sum = sample(centre), weight = 1;
        for (int i = 1; i <= r; ++i) {
            const float d = static_cast<float>(i) * stride;
            // The weight uses the real distance d, not the tap number, so a wider stride still
            // follows the same curve.
            const double k = std::exp(-0.5 * d * d / (s * s));
            sum += k * (sample(centre + d) + sample(centre - d));
            weight += 2 * k;
        }
        out[static_cast<std::size_t>(x)] = static_cast<float>(sum / weight);
    }
    return out;
}

// A step edge across x: red and alpha step up, green steps down, blue is constant.
constexpr std::uint32_t kStepWidth = 256;
// The rows are all alike, so blurring along y changes nothing and a reference for one row is
// enough.
constexpr std::uint32_t kStepHeight = 3;
// The first 1 is at x = 128, which puts the edge at coordinate 128, between two texel centres.
float step_at(std::uint32_t x) { return x >= kStepWidth / 2 ? 1.0f : 0.0f; }

RenderTarget upload_step(Engine& e) {
    std::vector<float> px;
    for (std::uint32_t y = 0; y < kStepHeight; ++y)
        for (std::uint32_t x = 0; x < kStepWidth; ++x) px.insert(px.end(), {step_at(x), 1 - step_at(x), 0.5f, step_at(x)});
    return Engine::upload_rgba16f(e.device(), e.queue(), kStepWidth, kStepHeight, px);
}

// Returns an empty vector when the picture can't be read, so check the size before indexing into
// the result.
std::vector<float> blurred(Engine& e, const RenderTarget& src, float sigma, bool wide = false) {
    gpu::CommandEncoder encoder = e.device().create_command_encoder("test");
    RenderTarget out = wide ? e.blur_wide(encoder, src, sigma) : e.blur(encoder, src, sigma);
    // The blur is only recorded until this submit, so the read has to come after it, and recycling
    // after the read.
    e.queue().submit(encoder.finish());
    auto px = e.read_picture(out);
    e.recycle(std::move(out));
    return px ? *px : std::vector<float>{};
}

TEST(Blur, StepEdgeMatchesCpuGaussian) {
    auto engine = Engine::new_headless();
    ASSERT_TRUE(engine) << engine.error().message();
    auto& e = *engine;
    // The full-size kernel against its CPU copy; the reduced-scale blur is measured in blur_test.
    e.set_full_size_blur(true);
    RenderTarget step = upload_step(e);
    std::vector<float> row(kStepWidth);
    for (std::uint32_t x = 0; x < kStepWidth; ++x) row[x] = step_at(x);

    // 0.1 blurs as 0.5 (two taps a side); 20 spreads 24 taps at stride 2; 100 blurs as 48
    // (24 taps at stride 116 / 24).
    for (float sigma : {0.1f, 0.5f, 3.0f, 10.0f, 20.0f, 48.0f, 100.0f}) {
        SCOPED_TRACE(sigma);
        const auto gpu = blurred(e, step, sigma);
        // Must stop the test on a wrong size, since the loops below take pointers into the data.
        ASSERT_EQ(gpu.size(), std::size_t{kStepWidth} * kStepHeight * 4);
        const auto want = cpu_gauss_row(row, sigma);
        for (std::uint32_t y = 0; y < kStepHeight; ++y) {
            for (std::uint32_t x = 0; x < kStepWidth; ++x) {
                const float* p = &gpu[(std::size_t{y} * kStepWidth + x) * 4];
                ASSERT_NEAR(p[0], want[x], 2e-3f) << "x " << x << " y " << y;
                // The blur is linear and its weights sum to 1, so the falling step blurs to one
                // minus the rising one.
                ASSERT_NEAR(p[1], 1 - want[x], 2e-3f) << "x " << x;
                ASSERT_NEAR(p[2], 0.5f, 1e-3f);
                ASSERT_NEAR(p[3], want[x], 2e-3f) << "alpha is blurred like colour";
            }
        }
    }
    // Sigma is limited to 0.5 to 48, so values outside must give exactly the picture of the nearer
    // limit. NaN counts as 0.5 in both blurs; a NaN in the output would fail too, as it is not
    // equal to itself.
    EXPECT_EQ(blurred(e, step, 0.1f), blurred(e, step, 0.5f));
    EXPECT_EQ(blurred(e, step, 100.0f), blurred(e, step, 48.0f));
    EXPECT_EQ(blurred(e, step, std::numeric_limits<float>::quiet_NaN()), blurred(e, step, 0.5f));
    EXPECT_EQ(blurred(e, step, std::numeric_limits<float>::quiet_NaN(), true), blurred(e, step, 0.5f));
}

TEST(Blur, SizesAndFormatsOfPlainWideAndToolBlurs) {
    auto engine = Engine::new_headless();
    ASSERT_TRUE(engine) << engine.error().message();
    auto& e = *engine;
    struct Case {
        const char* what;
        std::uint32_t width, height;
        TextureFormat format;
        float sigma;
        std::string tool;  // empty: Engine::blur_wide itself
        std::uint32_t out_width, out_height;
    };
    // Above sigma 10 the wide blur divides each side by ceil(sigma / 8): 10.5 gives 2, so 64 x 32
    // becomes 32 x 16, and 40 gives 5, so 400 x 300 becomes 80 x 60. At 30 the divisor is 4, and 3
    // / 4 = 0 is raised to 1.
    const Case cases[] = {
        {"8-bit source", 20, 10, TextureFormat::Rgba8Unorm, 2.0f, "light", 20, 10},
        {"wide at sigma 10 stays full size", 64, 32, TextureFormat::Rgba16Float, 10.0f, "", 64, 32},
        {"wide at sigma 10.5 halves", 64, 32, TextureFormat::Rgba16Float, 10.5f, "", 32, 16},
        {"3 x 3 reduced by 4", 3, 3, TextureFormat::Rgba16Float, 30.0f, "", 1, 1},
        {"sigma 40 reduces by 5", 400, 300, TextureFormat::Rgba16Float, 40.0f, "", 80, 60},
        {"highkey takes the wide blur", 400, 300, TextureFormat::Rgba16Float, 40.0f, "highkey", 80, 60},
        {"other tools take the plain blur", 400, 300, TextureFormat::Rgba16Float, 40.0f, "light", 400, 300},
    };
    for (const auto& c : cases) {
        // Nothing is drawn into the source, because only the size and format of the result are
        // checked.
        RenderTarget src = e.target(c.width, c.height, c.format);
        gpu::CommandEncoder encoder = e.device().create_command_encoder();
        RenderTarget out = c.tool.empty() ? e.blur_wide(encoder, src, c.sigma) : develop::blur_for_tool(e, c.tool, encoder, src, c.sigma);
        e.queue().submit(encoder.finish());
        EXPECT_EQ(out.width, c.out_width) << c.what;
        EXPECT_EQ(out.height, c.out_height) << c.what;
        // The result is half float even for the 8-bit source.
        EXPECT_EQ(out.format, TextureFormat::Rgba16Float) << c.what;
        EXPECT_EQ(out.texture.width(), c.out_width) << c.what;
        e.recycle(std::move(out));
        e.recycle(std::move(src));
    }
    EXPECT_EQ(e.device().stats().errors, 0u) << e.device().last_error();
}

TEST(Blur, WideBlurEqualsPlainAtTenAndApproximatesGaussianAbove) {
    auto engine = Engine::new_headless();
    ASSERT_TRUE(engine) << engine.error().message();
    auto& e = *engine;
    RenderTarget step = upload_step(e);
    // Sigma 10 is the last value at which the wide blur still runs as the plain one, so the
    // results must be equal and not just close.
    EXPECT_EQ(blurred(e, step, 10.0f, true), blurred(e, step, 10.0f, false));

    // Against the exact Gaussian of a step at each reduced pixel's centre.
    for (float sigma : {10.5f, 24.0f}) {
        // The reduction is 2 for sigma 10.5 and 3 for 24, which gives 128 and 85 columns; three
        // rows shrink to one.
        const auto c = static_cast<std::uint32_t>(std::ceil(sigma / 8));
        const auto px = blurred(e, step, sigma, true);
        const std::uint32_t w = kStepWidth / c;
        ASSERT_EQ(px.size(), std::size_t{w} * std::max(kStepHeight / c, 1u) * 4);
        for (std::uint32_t x = 0; x < w; ++x) {
            const double centre = (x + 0.5) * c;
            // The pre-blur adds its own variance; near the edge of the picture clamping bends the curve.
            const double total = std::sqrt(double{sigma} * sigma + std::pow(std::min(0.5 * c, 10.0), 2));
            // A step blurred by a Gaussian is the error function, 0.5 at the edge itself. For
            // sigma 24 the total is sqrt(576 + 2.25), about 24.05.
            const double want = 0.5 * (1 + std::erf((centre - kStepWidth / 2.0) / (total * std::sqrt(2.0))));
            // Skips pixels within three total sigmas of either side, about 72 for sigma 24, where
            // clamping would show.
            if (centre < 3 * total || centre > kStepWidth - 3 * total) continue;
            EXPECT_NEAR(px[x * 4], want, 0.03) << "sigma " << sigma << " x " << x;
        }
    }
}

}  // namespace
}  // namespace vantorel::engine
