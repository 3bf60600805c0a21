#pragma once

#include <cstdint>
#include <string_view>

#include "vantorel/engine/engine.hpp"

namespace vantorel::engine {

// A sampled texture that uploads write into (a copy destination), with its view.
RenderTarget upload_texture(gpu::Device& device, std::string_view label, std::uint32_t width, std::uint32_t height,
                            gpu::TextureFormat format);

}  // namespace vantorel::engine
