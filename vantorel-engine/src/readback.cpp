#include <cstring>
#include <optional>

#include <fmt/format.h>

#include "half.hpp"
#include "vantorel/engine/engine.hpp"

namespace vantorel::engine {

std::expected<std::vector<std::uint8_t>, EngineError> Engine::read_texture(gpu::Device& device, gpu::Queue& queue,
                                                                           const RenderTarget& target,
                                                                           std::uint32_t bytes_per_pixel) {
    // A texel size other than the format's would copy nothing and hand back zeros.
    if (bytes_per_pixel != gpu::texel_size(target.format))
        return std::unexpected(EngineError::readback_format(
            fmt::format("{} bytes per pixel for a {} texture", bytes_per_pixel, gpu::format_name(target.format))));
    // An invalid texture copies nothing: there is no readback to map.
    if (!target.texture.valid()) return std::unexpected(EngineError::buffer_map());

    const std::uint64_t unpadded = static_cast<std::uint64_t>(bytes_per_pixel) * target.width;
    const std::uint64_t alignment = gpu::copy_bytes_per_row_alignment;
    const std::uint64_t padded = (unpadded + alignment - 1) / alignment * alignment;
    gpu::Buffer buffer = device.create_buffer(
        {"vantorel-readback", padded * target.height, gpu::buffer_usage::map_read | gpu::buffer_usage::copy_dst});

    gpu::CommandEncoder encoder = device.create_command_encoder("vantorel-readback");
    encoder.copy_texture_to_buffer({target.texture, 0, {0, 0, 0}},
                                   {buffer, {0, static_cast<std::uint32_t>(padded), target.height}},
                                   {target.width, target.height, 1});
    queue.submit(encoder.finish());

    std::optional<gpu::MapStatus> status;  // stays empty if the request is dropped unanswered
    buffer.map_async(gpu::MapMode::Read, 0, buffer.size(), [&status](gpu::MapStatus s) { status = s; });
    device.poll(true);
    if (!status || *status != gpu::MapStatus::Success) return std::unexpected(EngineError::buffer_map());

    const auto mapped = buffer.mapped_range(0, buffer.size());
    if (mapped.size() < padded * target.height) return std::unexpected(EngineError::buffer_map());
    std::vector<std::uint8_t> pixels(unpadded * target.height, 0);
    for (std::uint32_t row = 0; row < target.height; ++row)
        std::memcpy(pixels.data() + row * unpadded, mapped.data() + row * padded, unpadded);
    buffer.unmap();
    return pixels;
}

std::expected<std::vector<float>, EngineError> Engine::read_picture(const RenderTarget& target) {
    using gpu::TextureFormat;
    switch (target.format) {
        case TextureFormat::Rgba32Float: {
            auto bytes = read_texture(*device_, *queue_, target, 16);
            if (!bytes) return std::unexpected(bytes.error());
            std::vector<float> values(bytes->size() / 4);
            std::memcpy(values.data(), bytes->data(), values.size() * 4);
            return values;
        }
        case TextureFormat::Rgba16Float: {
            // Eight bytes per pixel, each half widened to float.
            auto bytes = read_texture(*device_, *queue_, target, 8);
            if (!bytes) return std::unexpected(bytes.error());
            std::vector<float> values(bytes->size() / 2);
            for (std::size_t i = 0; i < values.size(); ++i) {
                std::uint16_t half = 0;
                std::memcpy(&half, bytes->data() + i * 2, 2);
                values[i] = float_from_half(half);
            }
            return values;
        }
        case TextureFormat::Rgba8Unorm: {
            auto bytes = read_texture(*device_, *queue_, target, 4);
            if (!bytes) return std::unexpected(bytes.error());
            std::vector<float> values(bytes->size());
            for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<float>((*bytes)[i]) / 255.0f;
            return values;
        }
        case TextureFormat::R16Float:
        case TextureFormat::R32Float: break;
    }
    return std::unexpected(
        EngineError::readback_format(fmt::format("{} has no four-channel float form", gpu::format_name(target.format))));
}

}  // namespace vantorel::engine
