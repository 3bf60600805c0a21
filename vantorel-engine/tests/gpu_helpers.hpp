#pragma once

#include <span>
#include <vector>

#include <optional>

#include "vantorel/contract/mask.hpp"
#include "vantorel/engine/engine.hpp"

namespace vantorel::engine::test {

// An Rgba32Float texture holding exactly the given floats, for passes that read their inputs
// with texelFetch at full precision.
inline RenderTarget float_texture(Engine& engine, std::uint32_t width, std::uint32_t height,
                                  std::span<const float> rgba) {
    gpu::TextureDescriptor descriptor;
    descriptor.label = "test-input";
    descriptor.size = {width, height, 1};
    descriptor.format = gpu::TextureFormat::Rgba32Float;
    descriptor.usage = gpu::texture_usage::texture_binding | gpu::texture_usage::copy_dst;
    gpu::Texture texture = engine.device().create_texture(descriptor);
    engine.queue().write_texture({texture, 0, {}}, std::as_bytes(rgba), {0, width * 16, height}, {width, height, 1});
    gpu::TextureView view = texture.create_view();
    return {std::move(texture), std::move(view), width, height, gpu::TextureFormat::Rgba32Float};
}

// Copies texel for texel, without the filtering of the `copy` pass.
inline constexpr std::string_view kFetch =
    "vec4 fs_main(VsOut v) { return texelFetch(t_src, ivec2(v.position.xy), 0); }";

// Runs one pass into a new target of the given format, submits it and reads it back as floats.
inline std::vector<float> render(Engine& engine, std::string_view label, std::string_view source,
                                 const RenderTarget& src, std::uint32_t width, std::uint32_t height,
                                 const PassUniforms& uniforms = {},
                                 gpu::TextureFormat format = gpu::TextureFormat::Rgba32Float,
                                 const RenderTarget* aux1 = nullptr) {
    RenderTarget out = engine.target(width, height, format);
    gpu::CommandEncoder encoder = engine.device().create_command_encoder("test");
    engine.run_pass(encoder, label, source, out, src, aux1, nullptr, nullptr, uniforms);
    engine.queue().submit(encoder.finish());
    auto pixels = engine.read_picture(out);
    engine.recycle(std::move(out));
    return pixels ? *pixels : std::vector<float>{};
}

// A brush stroke of the given points and settings.
inline Stroke stroke(std::vector<std::vector<float>> points, float size, float softness, float flow,
                     std::optional<bool> erase = {}) {
    Stroke s;
    s.points = std::move(points);
    s.size = size;
    s.softness = softness;
    s.flow = flow;
    s.erase = erase;
    return s;
}

// Adapter limits whose texture side is capped at `side`; every other limit generous.
inline gpu::Limits capped_limits(std::uint32_t side) {
    gpu::Limits cap = gpu::Limits::defaults();
    cap.max_texture_dimension_1d = cap.max_texture_dimension_2d = side;
    cap.max_buffer_size = std::uint64_t{1} << 40;
    cap.max_texture_dimension_3d = cap.max_texture_array_layers = cap.max_sampled_textures_per_shader_stage =
        cap.max_samplers_per_shader_stage = cap.max_uniform_buffers_per_shader_stage = 1u << 20;
    cap.max_uniform_buffer_binding_size = 1u << 30;
    cap.max_color_attachments = cap.max_bind_groups = 64;
    return cap;
}

}  // namespace vantorel::engine::test
