#include <algorithm>
#include <cmath>

#include "shaders.hpp"
#include "vantorel/engine/engine.hpp"

namespace vantorel::engine {

namespace {

constexpr auto kFormat = gpu::TextureFormat::Rgba16Float;
constexpr float kReduceFrom = 8.0f;

std::string_view gauss_down() { return embedded::engine_shaders::find("blur/gauss_down.glsl"); }
std::string_view gauss_up() { return embedded::engine_shaders::find("blur/gauss_up.glsl"); }

// Halvings before the kernel runs: floor(log2(sigma / 2)), so the reduced kernel keeps sigma in
// [1.9, 4) texels of its level, wide enough that the coarse grid does not alias.
int reduce_levels(float sigma) {
    return sigma < kReduceFrom ? 0 : static_cast<int>(std::floor(std::log2(sigma / 4.0f)));
}

// The kernel's sigma at level k in that level's texels: the wanted variance less what the k
// two-tap averages add (1/4 texel squared each, at their own level) and what the bilinear sample
// back adds (a tent of one reduced texel a side: 1/6 on average over the sample phase).
float reduced_sigma(float sigma, int k) {
    const float scale = std::ldexp(1.0f, 2 * k);  // 4^k
    const float variance = sigma * sigma / scale - (1.0f - 1.0f / scale) / 12.0f - 1.0f / 6.0f;
    return std::sqrt(std::max(variance, 0.25f));
}

}  // namespace

RenderTarget Engine::gauss(gpu::CommandEncoder& encoder, const RenderTarget& src, float sigma) {
    const std::uint32_t w = src.width;
    const std::uint32_t h = src.height;
    RenderTarget horizontal = target(w, h, kFormat);
    RenderTarget vertical = target(w, h, kFormat);
    PassUniforms u;
    u.p0 = {1.0f / static_cast<float>(w), 0.0f, sigma, 0.0f};
    run_pass(encoder, "gauss", shaders::gauss(), horizontal, src, nullptr, nullptr, nullptr, u);
    u.p0 = {0.0f, 1.0f / static_cast<float>(h), sigma, 0.0f};
    run_pass(encoder, "gauss", shaders::gauss(), vertical, horizontal, nullptr, nullptr, nullptr, u);
    recycle(std::move(horizontal));
    return vertical;
}

// From sigma 4 the picture is averaged down by 2 per level, blurred there with the sigma the
// resampling leaves, and sampled back up: the full-size kernel's result within a fraction of an
// 8-bit step at a few per cent of its taps. `full_size_blur` keeps the full-size kernel.
RenderTarget Engine::blur(gpu::CommandEncoder& encoder, const RenderTarget& src, float sigma) {
    // NaN would reach the shader's tap count; it blurs as the smallest sigma.
    sigma = std::isnan(sigma) ? 0.5f : std::clamp(sigma, 0.5f, 48.0f);
    const int levels = full_size_blur_ ? 0 : reduce_levels(sigma);
    if (levels == 0) return gauss(encoder, src, sigma);

    // A margin of one reduced texel a side holds the edge repeated, as the full-size kernel's
    // clamped taps see it; beyond it clamping the reduced level repeats the same values.
    const auto span = std::uint32_t{1} << levels;
    RenderTarget reduced;
    std::uint32_t w = src.width + 2 * span;
    std::uint32_t h = src.height + 2 * span;
    for (int i = 0; i < levels; ++i) {
        w = (w + 1) / 2;
        h = (h + 1) / 2;
        RenderTarget next = target(w, h, kFormat);
        PassUniforms down;
        const float margin = i == 0 ? static_cast<float>(span) : 0.0f;
        down.p0 = {margin, margin, static_cast<float>(w), static_cast<float>(h)};
        run_pass(encoder, "gauss_down", gauss_down(), next, i == 0 ? src : reduced, nullptr, nullptr, nullptr, down);
        if (i > 0) recycle(std::move(reduced));
        reduced = std::move(next);
    }
    RenderTarget blurred = gauss(encoder, reduced, reduced_sigma(sigma, levels));
    const float cover_w = static_cast<float>(span) * static_cast<float>(w);
    const float cover_h = static_cast<float>(span) * static_cast<float>(h);
    PassUniforms u;
    u.p0 = {static_cast<float>(src.width) / cover_w, static_cast<float>(src.height) / cover_h,
            static_cast<float>(span) / cover_w, static_cast<float>(span) / cover_h};
    recycle(std::move(reduced));
    RenderTarget out = target(src.width, src.height, kFormat);
    run_pass(encoder, "gauss_up", gauss_up(), out, blurred, nullptr, nullptr, nullptr, u);
    recycle(std::move(blurred));
    return out;
}

}  // namespace vantorel::engine
