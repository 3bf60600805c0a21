#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include <tbb/parallel_for.h>

#include "half.hpp"
#include "vantorel/engine/engine.hpp"

namespace vantorel::engine {

namespace {

constexpr std::size_t kPoolDepth = 4;

}  // namespace

std::uint16_t half_from_float(float value) {
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
    const auto sign = static_cast<std::uint16_t>((bits >> 16) & 0x8000u);
    const std::uint32_t e = (bits >> 23) & 0xffu;
    const std::uint32_t m = bits & 0x7fffffu;
    if (e >= 143) return sign | 0x7bffu;  // 65536 and beyond, infinities, NaN
    if (e >= 113) {
        // Adding the rounded mantissa lets its carry raise the exponent; a carry out of the top
        // exponent would make infinity, so saturate instead.
        const std::uint32_t h = ((e - 112) << 10) + ((m + 0x1000u) >> 13);
        return sign | static_cast<std::uint16_t>(std::min<std::uint32_t>(h, 0x7bffu));
    }
    if (e >= 102) return sign | static_cast<std::uint16_t>((((m | 0x800000u) >> (113 - e)) + 0x1000u) >> 13);
    return sign;
}

float float_from_half(std::uint16_t half) {
    const std::uint32_t sign = static_cast<std::uint32_t>(half & 0x8000u) << 16;
    const std::uint32_t e = (half >> 10) & 0x1fu;
    const std::uint32_t m = half & 0x3ffu;
    if (e == 0) {
        const float magnitude = std::ldexp(static_cast<float>(m), -24);
        return sign ? -magnitude : magnitude;
    }
    if (e == 31) return std::bit_cast<float>(sign | 0x7f800000u | (m << 13));
    return std::bit_cast<float>(sign | ((e + 112) << 23) | (m << 13));
}

RenderTarget Engine::target(std::uint32_t width, std::uint32_t height, gpu::TextureFormat format) {
    width = std::max(width, 1u);
    height = std::max(height, 1u);
    if (auto it = free_targets_.find({width, height, format}); it != free_targets_.end() && !it->second.empty()) {
        RenderTarget t = std::move(it->second.back());
        it->second.pop_back();
        return t;
    }
    gpu::TextureDescriptor descriptor;
    descriptor.label = "vantorel-target";
    descriptor.size = {width, height, 1};
    descriptor.format = format;
    descriptor.usage =
        gpu::texture_usage::copy_src | gpu::texture_usage::texture_binding | gpu::texture_usage::render_attachment;
    gpu::Texture texture = device_->create_texture(descriptor);
    gpu::TextureView view = texture.create_view();
    return {std::move(texture), std::move(view), width, height, format};
}

void Engine::recycle(RenderTarget target) {
    auto& list = free_targets_[{target.width, target.height, target.format}];
    if (list.size() >= kPoolDepth) return;  // dropped: its texture is destroyed
    list.push_back(std::move(target));
}

RenderTarget Engine::upload_rgba16f(gpu::Device& device, gpu::Queue& queue, std::uint32_t width, std::uint32_t height,
                                    std::span<const float> pixels) {
    width = std::max(width, 1u);
    height = std::max(height, 1u);
    const std::size_t count = static_cast<std::size_t>(width) * height * 4;
    std::vector<std::uint16_t> halves(count, 0);
    // A short slice leaves zeros rather than reading past its end.
    const std::size_t n = std::min(count, pixels.size());
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, n, 1 << 16), [&](const tbb::blocked_range<std::size_t>& r) {
        for (std::size_t i = r.begin(); i != r.end(); ++i) halves[i] = half_from_float(pixels[i]);
    });

    gpu::TextureDescriptor descriptor;
    descriptor.label = "vantorel-src-16f";
    descriptor.size = {width, height, 1};
    descriptor.format = gpu::TextureFormat::Rgba16Float;
    descriptor.usage = gpu::texture_usage::texture_binding | gpu::texture_usage::copy_dst;
    gpu::Texture texture = device.create_texture(descriptor);
    queue.write_texture({texture, 0, {0, 0, 0}}, std::as_bytes(std::span(halves)), {0, width * 8, height},
                        {width, height, 1});
    gpu::TextureView view = texture.create_view();
    return {std::move(texture), std::move(view), width, height, gpu::TextureFormat::Rgba16Float};
}

}  // namespace vantorel::engine
