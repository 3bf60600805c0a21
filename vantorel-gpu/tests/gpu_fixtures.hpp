/*
 * Gives the tests a device and a way to see a texture's pixels on the CPU. read_back records a
 * copy into a buffer, submits it, maps the buffer and strips the row padding.
 */
#pragma once

// The GPU layer tests' device and read-back.

#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "vantorel/gpu/gpu.hpp"

namespace vantorel::gpu {

// Returns null when either the adapter or the device request fails, so callers test the pointer
// before use.
inline std::shared_ptr<Device> make_device(const InstanceDescriptor& instance = {}, std::optional<Limits> limits = {}) {
    auto adapter = Instance::create(instance).request_adapter();
    if (!adapter) return nullptr;
    auto device = adapter->request_device({"test-device", limits});
    return device ? *device : nullptr;
}

// Copies a texture with COPY_SRC usage into a mapped buffer and returns its rows unpadded.
inline std::vector<std::byte> read_back(Device& device, const Texture& texture) {
    const std::uint32_t row = texture.width() * texel_size(texture.format());
    // Rounds up to a multiple of 256 bytes: a row of 8 becomes (8 + 255) / 256 * 256 = 256, and a
    // row of 256 stays 256.
    const std::uint32_t padded = (row + 255) / 256 * 256;
    Buffer buffer = device.create_buffer({"read", std::uint64_t{padded} * texture.height(),
                                          buffer_usage::map_read | buffer_usage::copy_dst});
    CommandEncoder encoder = device.create_command_encoder("read");
    encoder.copy_texture_to_buffer({texture, 0, {}}, {buffer, {0, padded, texture.height()}},
                                   {texture.width(), texture.height(), 1});
    device.queue()->submit(encoder.finish());
    std::optional<MapStatus> status;
    buffer.map_async(MapMode::Read, 0, buffer.size(), [&](MapStatus s) { status = s; });
    device.poll(true);
    // An unset status also differs from Success, so a callback that has not run by now yields an
    // empty vector too.
    if (status != MapStatus::Success) return {};
    auto mapped = buffer.mapped_range(0, buffer.size());
    std::vector<std::byte> out(std::size_t{row} * texture.height());
    for (std::uint32_t y = 0; y < texture.height(); ++y)
        std::memcpy(out.data() + std::size_t{y} * row, mapped.data() + std::size_t{y} * padded, row);
    buffer.unmap();
    return out;
}

}  // namespace vantorel::gpu
