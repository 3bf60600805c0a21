/*
 * Moves 8-bit pixels from memory into GPU textures and, in linearise8, draws them into a
 * half-float target using curves and a matrix. Gray data is widened to RGBA and takes the same
 * upload path. The engine keeps three things between calls: the byte texture for frames, the curve
 * texture with the curves it was made from, and a target that prepare_still sets aside for a later
 * still of the same size.
 */
#include <algorithm>

#include "shaders.hpp"
#include "upload_texture.hpp"
#include "vantorel/engine/limits.hpp"
#include "vantorel/engine/engine.hpp"

namespace vantorel::engine {

namespace {

// Doubles as a mark: linearise8 compares this label to recognise targets made by source16f before
// drawing into one again.
constexpr std::string_view kSource16fLabel = "vantorel-src-16f";

// A sampled 8-bit texture that uploads write into.
RenderTarget bytes_texture(gpu::Device& device, std::uint32_t width, std::uint32_t height) {
    return upload_texture(device, "vantorel-rgba8", width, height, gpu::TextureFormat::Rgba8Unorm);
}

// The half-float source linearise8 draws; also a copy destination, so that a float upload of this
// size can be written into it.
RenderTarget source16f(gpu::Device& device, std::uint32_t width, std::uint32_t height) {
    gpu::TextureDescriptor descriptor;
    descriptor.label = std::string(kSource16fLabel);
    descriptor.size = {width, height, 1};
    descriptor.format = gpu::TextureFormat::Rgba16Float;
    descriptor.usage = gpu::texture_usage::copy_src | gpu::texture_usage::copy_dst |
                       gpu::texture_usage::texture_binding | gpu::texture_usage::render_attachment;
    gpu::Texture texture = device.create_texture(descriptor);
    gpu::TextureView view = texture.create_view();
    return {std::move(texture), std::move(view), width, height, gpu::TextureFormat::Rgba16Float};
}

bool sized(const RenderTarget& t, std::uint32_t width, std::uint32_t height) {
    return t.texture.valid() && t.width == width && t.height == height;
}

}  // namespace

void Engine::prepare_still(std::uint32_t width, std::uint32_t height) {
    const auto fitted = limits::fitted_size(width, height, device_->limits().max_texture_dimension_2d);
    // The target is made at exactly the given size, so a zero side or a size that the device limit
    // would change gets none.
    if (width == 0 || height == 0 || fitted != std::pair{width, height}) return;
    prepared_source_ = source16f(*device_, width, height);
}

RenderTarget Engine::upload_rgba8(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgba) {
    width = std::max(width, 1u);
    height = std::max(height, 1u);
    // Widening before the multiplication matters: 32768 by 32768 by 4 is 2^32, which would wrap to
    // 0 in 32 bits.
    const std::size_t needed = std::size_t{width} * height * 4;
    // A short slice (a zero side raised to 1) uploads zeros where it has no bytes.
    std::vector<std::uint8_t> padded;
    if (rgba.size() < needed) {
        padded.assign(needed, 0);
        std::copy(rgba.begin(), rgba.end(), padded.begin());
        // The view now points into padded, which is declared outside the block so that it lives
        // through the write below.
        rgba = padded;
    }
    RenderTarget out = bytes_texture(*device_, width, height);
    queue_->write_texture({out.texture, 0, {0, 0, 0}}, std::as_bytes(rgba.first(needed)), {0, width * 4, height},
                          {width, height, 1});
    return out;
}

RenderTarget Engine::upload_gray8(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> gray) {
    // Surplus gray bytes are dropped. With too few, upload_rgba8 pads with zeros, alpha included:
    // a 2 by 2 picture with three bytes ends in a 0, 0, 0, 0 pixel.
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

// Takes ownership of reuse, which is either returned as the result or dropped. With frames set,
// the byte texture is kept for the next call; otherwise it lives only for this one.
RenderTarget Engine::linearise8(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgba,
                                const codecs::Encoded8& step, RenderTarget reuse, bool frames) {
    RenderTarget still_bytes;
    if (frames) {
        const bool same = frame_bytes8_.texture.valid() && frame_bytes8_.width == width && frame_bytes8_.height == height;
        if (same) {
            // This path writes in place without padding, so rgba must hold at least width * height
            // * 4 bytes.
            queue_->write_texture({frame_bytes8_.texture, 0, {0, 0, 0}},
                                  std::as_bytes(rgba.first(std::size_t{width} * height * 4)), {0, width * 4, height},
                                  {width, height, 1});
        } else {
            frame_bytes8_ = {};  // the old size's texture goes before the new one is made
            frame_bytes8_ = upload_rgba8(width, height, rgba);
        }
    } else {
        still_bytes = upload_rgba8(width, height, rgba);
    }
    const RenderTarget& bytes = frames ? frame_bytes8_ : still_bytes;

    // The curve texture is rebuilt only when the curves differ from those it was made from, so a
    // run of pictures with the same encoding uploads it once.
    if (!curves8_.texture.valid() || curves8_of_ != step.curves) {
        // One RGBA texel for each 8-bit value: red, green and blue hold that value's three curves,
        // and alpha keeps the initial 1.
        std::vector<float> curves(256 * 4, 1.0f);
        for (std::size_t v = 0; v < 256; ++v)
            for (int c = 0; c < 3; ++c) curves[v * 4 + c] = step.curves[c][v];
        curves8_ = upload_texture(*device_, "vantorel-curves8", 256, 1, gpu::TextureFormat::Rgba32Float);
        // A row is 256 texels of four 4-byte floats, 16 bytes each, so 4096 bytes.
        queue_->write_texture({curves8_.texture, 0, {0, 0, 0}}, std::as_bytes(std::span<const float>(curves)),
                              {0, 256 * 16, 1}, {256, 1, 1});
        curves8_of_ = step.curves;
    }

    // The prepared target serves a still whose caller brought no target, and is handed over rather
    // than shared.
    if (!frames && !reuse.texture.valid() && sized(prepared_source_, width, height)) reuse = std::move(prepared_source_);
    // Size and format alone don't show where a texture came from, so the label is checked too, and
    // the usage must allow drawing.
    const bool reusable = reuse.texture.valid() && reuse.width == width && reuse.height == height &&
                          reuse.format == gpu::TextureFormat::Rgba16Float && reuse.texture.label() == kSource16fLabel &&
                          (reuse.texture.usage() & gpu::texture_usage::render_attachment) != 0;
    RenderTarget out;
    if (reusable) {
        out = std::move(reuse);
    } else {
        // Dropped before the new target is made, so that this function does not hold both at once.
        reuse = {};
        out = source16f(*device_, width, height);
    }

    PassUniforms u;
    u.size = {static_cast<float>(width), static_cast<float>(height), 1.0f / static_cast<float>(width),
              1.0f / static_cast<float>(height)};
    // Each matrix row fills a four-component vector, whose last component is unused padding of 0.
    const auto row = [&](int r) { return Vec4{step.to_rec2020[r][0], step.to_rec2020[r][1], step.to_rec2020[r][2], 0}; };
    u.p0 = row(0);
    u.p1 = row(1);
    u.p2 = row(2);
    gpu::CommandEncoder encoder = device_->create_command_encoder("vantorel-linearise8");
    run_pass(encoder, "linearise8", shaders::linearise8(), out, bytes, &curves8_, nullptr, nullptr, u);
    queue_->submit(encoder.finish());
    // Frames keep their byte texture for the next call, so they skip this wait.
    if (!frames) {
        // The bytes go before the caller's next work needs memory: llvmpipe frees a texture that a
        // submitted pass reads only at a draw made after that pass has run, so wait for it, then draw
        // one pixel.
        still_bytes = {};
        // Must follow the submit, since it waits for the pass that reads the bytes.
        device_->poll(true);
        RenderTarget pixel = target(1, 1, gpu::TextureFormat::Rgba16Float);
        gpu::CommandEncoder after = device_->create_command_encoder("vantorel-linearise8-release");
        run_pass(after, "copy", shaders::copy(), pixel, default_texture_, nullptr, nullptr, nullptr, {});
        queue_->submit(after.finish());
        recycle(std::move(pixel));
    }
    return out;
}

}  // namespace vantorel::engine
