/*
 * Runs caller-supplied raw OpenGL drawing in a device's context, either into one of the device's
 * textures or into a window whose EGL context was made elsewhere. window_adapter wraps that window
 * context as an Adapter, and a device requested from it can then use draw_window and read_window.
 * Both drawing functions keep one order: get a context, wait_for_others, save GL state, set up,
 * clear, call back, restore, publish. The callback therefore starts from a known viewport, clip
 * convention and scissor setting.
 */
#include "vantorel/gpu/gl_interop.hpp"

#include <cstdint>
#include <cstring>

#include <fmt/format.h>

#include "state.hpp"

namespace vantorel::gpu {

namespace detail {

struct Interop {
    static DeviceState& device(Device& d) { return *d.state_; }
    static Adapter adapter(std::shared_ptr<AdapterState> state) { return Adapter(std::move(state)); }
    // The reference points into the Texture and is valid only while that object lives, so
    // draw_pass copies the pointer to hold the texture's state through its callback.
    static const std::shared_ptr<TextureState>& texture(const Texture& t) { return t.state_; }
};

}  // namespace detail

namespace gl {

namespace {

// The state a raw pass changes and gives back.
struct SavedState {
    GLint viewport[4] = {};
    GLint scissor_box[4] = {};
    GLboolean scissor = GL_FALSE;
    GLboolean blend = GL_FALSE;
    GLboolean srgb = GL_FALSE;
    GLint blend_src_rgb = GL_ONE, blend_dst_rgb = GL_ZERO, blend_src_alpha = GL_ONE, blend_dst_alpha = GL_ZERO;
    GLint blend_equation_rgb = GL_FUNC_ADD, blend_equation_alpha = GL_FUNC_ADD;
    GLint clip_origin = GL_LOWER_LEFT, clip_depth = GL_NEGATIVE_ONE_TO_ONE;
    GLint draw_framebuffer = 0;

    void save() {
        glGetIntegerv(GL_VIEWPORT, viewport);
        glGetIntegerv(GL_SCISSOR_BOX, scissor_box);
        scissor = glIsEnabled(GL_SCISSOR_TEST);
        blend = glIsEnabled(GL_BLEND);
        srgb = glIsEnabled(GL_FRAMEBUFFER_SRGB);
        glGetIntegerv(GL_BLEND_SRC_RGB, &blend_src_rgb);
        glGetIntegerv(GL_BLEND_DST_RGB, &blend_dst_rgb);
        glGetIntegerv(GL_BLEND_SRC_ALPHA, &blend_src_alpha);
        glGetIntegerv(GL_BLEND_DST_ALPHA, &blend_dst_alpha);
        glGetIntegerv(GL_BLEND_EQUATION_RGB, &blend_equation_rgb);
        glGetIntegerv(GL_BLEND_EQUATION_ALPHA, &blend_equation_alpha);
        glGetIntegerv(GL_CLIP_ORIGIN, &clip_origin);
        glGetIntegerv(GL_CLIP_DEPTH_MODE, &clip_depth);
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw_framebuffer);
    }

    static void set(GLenum capability, GLboolean on) {
        if (on) glEnable(capability);
        else glDisable(capability);
    }

    // GL state belongs to one context, so this must run with the same context current as save()
    // did; a callback that switches contexts has to switch back.
    void restore() const {
        glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
        glScissor(scissor_box[0], scissor_box[1], scissor_box[2], scissor_box[3]);
        set(GL_SCISSOR_TEST, scissor);
        set(GL_BLEND, blend);
        set(GL_FRAMEBUFFER_SRGB, srgb);
        glBlendFuncSeparate(static_cast<GLenum>(blend_src_rgb), static_cast<GLenum>(blend_dst_rgb),
                            static_cast<GLenum>(blend_src_alpha), static_cast<GLenum>(blend_dst_alpha));
        glBlendEquationSeparate(static_cast<GLenum>(blend_equation_rgb), static_cast<GLenum>(blend_equation_alpha));
        glClipControl(static_cast<GLenum>(clip_origin), static_cast<GLenum>(clip_depth));
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(draw_framebuffer));
    }
};

}  // namespace

bool make_current(Device& device) { return detail::Interop::device(device).make_current() != nullptr; }

namespace {

// This thread's context of a window device, current with the window's surface; null otherwise.
detail::ThreadContext* window_thread_context(detail::DeviceState& state) {
    // Adapter::request_device sets owns_root to false for a window device. A device with its own
    // root context is turned away here, before make_current is called for it.
    if (state.owns_root) return nullptr;
    auto* context = state.make_current();
    return context && context->borrowed ? context : nullptr;
}

}  // namespace

bool draw_pass(Device& device, const RenderPassColorAttachment& attachment, std::string_view label,
               const std::function<void()>& draw) {
    auto& state = detail::Interop::device(device);
    const std::shared_ptr<detail::TextureState> target = detail::Interop::texture(attachment.view.texture());
    if (!target || !target->id) {
        state.error(label, "render pass on an invalid texture");
        return false;
    }
    // Texture names are plain integers that count only among contexts sharing objects, so name 5
    // of another device could be a different texture here.
    if (target->device.get() != &state) {
        state.error(label, "render pass on a texture of another device");
        return false;
    }
    if (!(target->descriptor.usage & texture_usage::render_attachment)) {
        state.error(label, "texture \"" + target->descriptor.label + "\" lacks RENDER_ATTACHMENT usage");
        return false;
    }
    auto* context = state.make_current();
    if (!context) return false;
    state.wait_for_others(*context);

    SavedState saved;
    saved.save();
    // Passes on this context reuse one framebuffer and change only its colour attachment. Level 0
    // is attached, which is why the viewport below takes the descriptor's full size.
    glNamedFramebufferTexture(context->fbo, GL_COLOR_ATTACHMENT0, target->id, 0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, context->fbo);
    const auto& size = target->descriptor.size;
    glViewport(0, 0, static_cast<GLsizei>(size.width), static_cast<GLsizei>(size.height));
    glClipControl(GL_LOWER_LEFT, GL_NEGATIVE_ONE_TO_ONE);
    glDisable(GL_FRAMEBUFFER_SRGB);
    // Scissor box and colour mask limit clears as well as draws, so both are lifted before the
    // clear; a leftover 10x10 box would clear just those pixels.
    glDisable(GL_SCISSOR_TEST);
    glColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    // Any other load op keeps the texture's content, and the callback draws over it. The clear
    // value travels with the call, so the context's glClearColor setting is untouched.
    if (attachment.load_op == LoadOp::Clear) {
        const auto& c = attachment.clear_value;
        const GLfloat clear[4] = {static_cast<GLfloat>(c.r), static_cast<GLfloat>(c.g), static_cast<GLfloat>(c.b),
                                  static_cast<GLfloat>(c.a)};
        glClearNamedFramebufferfv(context->fbo, GL_COLOR, 0, clear);
    }
    if (draw) draw();
    saved.restore();
    // Detached because a texture deleted while attached to a framebuffer that is not bound keeps
    // its storage until it is detached.
    glNamedFramebufferTexture(context->fbo, GL_COLOR_ATTACHMENT0, 0, 0);
    state.publish(*context);
    return true;
}

void sample_for_toolkit(const Texture& texture) {
    const auto& state = detail::Interop::texture(texture);
    if (!state || !state->id || !state->device->make_current()) return;
    // OpenGL's default minification filter expects mipmaps, and a texture without a full mip chain
    // would then be incomplete and sample as black. Plain linear filtering needs level 0 alone.
    glTextureParameteri(state->id, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTextureParameteri(state->id, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTextureParameteri(state->id, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTextureParameteri(state->id, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

void* texture_id(const Texture& texture) {
    const auto& state = detail::Interop::texture(texture);
    if (!state || !state->id) return nullptr;
    // The GL name itself becomes the pointer value, widened through uintptr_t: name 7 gives
    // address 7. It must not be dereferenced, and it does not keep the texture alive.
    return reinterpret_cast<void*>(static_cast<std::uintptr_t>(state->id));
}

std::expected<Adapter, std::string> window_adapter(const WindowContext& window) {
    auto display = static_cast<EGLDisplay>(window.display);
    auto context = static_cast<EGLContext>(window.context);
    auto surface = static_cast<EGLSurface>(window.surface);
    if (display == EGL_NO_DISPLAY || context == EGL_NO_CONTEXT || surface == EGL_NO_SURFACE)
        return std::unexpected(std::string("the window has no EGL context"));
    // describe_current_context below reads whichever context is current, so a different one would
    // give this adapter the wrong limits.
    if (eglGetCurrentContext() != context) return std::unexpected(std::string("the window's context is not current"));
    if (!epoxy_has_egl_extension(display, "EGL_KHR_surfaceless_context"))
        return std::unexpected(std::string("the window's EGL display has no surfaceless contexts"));
    auto state = std::make_shared<detail::AdapterState>();
    state->display = display;
    state->window_context = context;
    state->window_surface = surface;
    // Other threads' contexts are made with the window context's own configuration.
    EGLint config_id = 0;
    EGLint count = 0;
    if (!eglQueryContext(display, context, EGL_CONFIG_ID, &config_id))
        return std::unexpected(fmt::format("the window's EGL configuration is unknown (0x{:x})", eglGetError()));
    // Given EGL_CONFIG_ID, eglChooseConfig ignores other attributes and looks for that one
    // configuration. The call can succeed and still find none, hence the test of count.
    const EGLint attributes[] = {EGL_CONFIG_ID, config_id, EGL_NONE};
    if (!eglChooseConfig(display, attributes, &state->config, 1, &count) || count == 0)
        return std::unexpected(fmt::format("the window's EGL configuration is unknown (0x{:x})", eglGetError()));
    detail::describe_current_context(state->limits, state->info);
    return detail::Interop::adapter(std::move(state));
}

bool draw_window(Device& device, std::uint32_t width, std::uint32_t height, const Color& clear,
                 const std::function<void()>& draw) {
    auto& state = detail::Interop::device(device);
    auto* context = window_thread_context(state);
    if (!context) {
        state.error("window", "drawing into the window off the window's thread or device");
        return false;
    }
    state.wait_for_others(*context);
    SavedState saved;
    saved.save();
    // Framebuffer 0 is the window surface of the current context. It is bound before glDrawBuffer,
    // which acts on the bound draw framebuffer. No buffer swap happens here.
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glDrawBuffer(GL_BACK);
    glViewport(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height));
    glClipControl(GL_LOWER_LEFT, GL_NEGATIVE_ONE_TO_ONE);
    glDisable(GL_FRAMEBUFFER_SRGB);
    glDisable(GL_SCISSOR_TEST);
    glColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glClearColor(static_cast<GLfloat>(clear.r), static_cast<GLfloat>(clear.g), static_cast<GLfloat>(clear.b),
                 static_cast<GLfloat>(clear.a));
    glClear(GL_COLOR_BUFFER_BIT);
    if (draw) draw();
    saved.restore();
    state.publish(*context);
    return true;
}

std::vector<std::uint8_t> read_window(Device& device, std::uint32_t width, std::uint32_t height) {
    auto& state = detail::Interop::device(device);
    auto* context = window_thread_context(state);
    if (!context || width == 0 || height == 0) return {};
    GLint read_framebuffer = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read_framebuffer);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    // With a pack buffer bound, glReadPixels would take the data pointer as an offset into that
    // buffer instead of writing to memory.
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    glReadBuffer(GL_BACK);
    const std::size_t row = std::size_t{width} * 4;
    std::vector<std::uint8_t> bottom_up(row * height);
    glReadPixels(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height), GL_RGBA, GL_UNSIGNED_BYTE,
                 bottom_up.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(read_framebuffer));
    std::vector<std::uint8_t> upright(row * height);
    // OpenGL delivers the bottom row first, so rows are copied in reverse. For width 2 and height
    // 3 a row is 8 bytes: y = 0 copies from offset 16, y = 2 from offset 0.
    for (std::uint32_t y = 0; y < height; ++y)
        std::memcpy(upright.data() + std::size_t{y} * row, bottom_up.data() + std::size_t{height - 1 - y} * row, row);
    return upright;
}

}  // namespace gl

}  // namespace vantorel::gpu
