#pragma once

// Raw OpenGL drawing into the layer's textures, for the UI toolkit's OpenGL renderer only. The rest
// of the program sees the layer through gpu.hpp alone.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// ---- The window device ----

// A window's OpenGL 4.5 core context made by the window system through EGL, as opaque handles:
// the EGLDisplay, the EGLContext and the window's EGLSurface.
struct WindowContext {
    void* display = nullptr;
    void* context = nullptr;
    void* surface = nullptr;
};

// The adapter of a window's context, which must be current on the calling thread: the context's
// own limits and description. Its device (Adapter::request_device, on the same thread) borrows the
// window's context as that thread's and as the root that other threads' contexts share objects
// with; those are surfaceless contexts on the same display (EGL_KHR_surfaceless_context). The
// window's context is never destroyed by the layer: drop the device before the window.
std::expected<Adapter, std::string> window_adapter(const WindowContext& window);

// Draws into the window's back buffer of width x height pixels, after everything submitted
// before: cleared to `clear`, then `draw` issues raw OpenGL with the default framebuffer bound and
// the same state as in draw_pass (OpenGL's lower-left origin shows upright on the window). Only on
// the window device's own thread; false (logged) otherwise.
bool draw_window(Device& device, std::uint32_t width, std::uint32_t height, const Color& clear,
                 const std::function<void()>& draw);

// The window's back buffer as upright, tightly packed RGBA8 (OpenGL's rows turned over once);
// empty when the device is not a window device on its own thread.
std::vector<std::uint8_t> read_window(Device& device, std::uint32_t width, std::uint32_t height);

}  // namespace vantorel::gpu::gl
