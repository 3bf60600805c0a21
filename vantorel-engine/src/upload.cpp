#include <algorithm>

#include "vantorel/engine/engine.hpp"

namespace vantorel::engine {

RenderTarget Engine::upload_rgba8(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgba) {
    width = std::max(width, 1u);
    height = std::max(height, 1u);
    const std::size_t needed = std::size_t{width} * height * 4;
    // A short slice (a zero side raised to 1) uploads zeros where it has no bytes.
    std::vector<std::uint8_t> padded;
    if (rgba.size() < needed) {
        padded.assign(needed, 0);
        std::copy(rgba.begin(), rgba.end(), padded.begin());
        rgba = padded;
    }
    gpu::TextureDescriptor descriptor;
    descriptor.label = "vantorel-rgba8";
    descriptor.size = {width, height, 1};
    descriptor.format = gpu::TextureFormat::Rgba8Unorm;
    descriptor.usage = gpu::texture_usage::texture_binding | gpu::texture_usage::copy_dst;
    gpu::Texture texture = device_->create_texture(descriptor);
    queue_->write_texture({texture, 0, {0, 0, 0}}, std::as_bytes(rgba.first(needed)), {0, width * 4, height},
                          {width, height, 1});
    gpu::TextureView view = texture.create_view();
    return {std::move(texture), std::move(view), width, height, gpu::TextureFormat::Rgba8Unorm};
}

RenderTarget Engine::upload_gray8(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> gray) {
    const std::size_t count = std::min(gray.size(), std::size_t{width} * height);
    std::vector<std::uint8_t> rgba(count * 4);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t v = gray[i];
        rgba[i * 4 + 0] = v;
        rgba[i * 4 + 1] = v;
        rgba[i * 4 + 2] = v;
        rgba[i * 4 + 3] = 255;
    }
    return upload_rgba8(width, height, rgba);
}

}  // namespace vantorel::engine
