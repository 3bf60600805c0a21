#pragma once

// Raw OpenGL drawing into the layer's textures, for the UI toolkit's OpenGL renderer only. The rest
// of the program sees the layer through gpu.hpp alone.

#include <functional>
#include <string_view>

#include "vantorel/gpu/gpu.hpp"

namespace vantorel::gpu::gl {

// Makes this thread's context of the device current, creating it on first use; false when no
// context can be made (logged). The toolkit renderer's own objects are made in this context.
bool make_current(Device& device);

// Runs one render pass into the attachment's texture now, after everything submitted before it:
// the texture is cleared as the attachment asks (or loaded), then `draw` issues raw OpenGL into it.
// Inside `draw` the framebuffer is bound, the viewport covers the whole texture, the clip control is
// OpenGL's default (lower-left origin, depth -1..1), scissor and framebuffer sRGB are off; the
// blend, scissor, viewport and clip state are restored afterwards. Row 0 of the texture is OpenGL's
// bottom row here, so a picture drawn with OpenGL's lower-left origin lands upside down in the
// layer's row order (top row first); the one flip is where such a target is read back, while
// layer textures drawn into it with uv (0, 0) at their top-left show upright. Returns false (logged) when
// the texture is invalid, of another device or not a render attachment.
bool draw_pass(Device& device, const RenderPassColorAttachment& attachment, std::string_view label,
               const std::function<void()>& draw);

// Gives the texture its own sampling for the toolkit renderer, which binds no sampler object:
// linear filtering, clamped to the edge. The layer's passes bind their samplers and are unaffected.
void sample_for_toolkit(const Texture& texture);

// The OpenGL name of the texture in the toolkit's texture-id form (a pointer-sized integer);
// null for an invalid texture.
void* texture_id(const Texture& texture);

}  // namespace vantorel::gpu::gl
