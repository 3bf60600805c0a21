#include "vantorel/gpu/gl_interop.hpp"

#include <cstdint>

#include "state.hpp"

namespace vantorel::gpu {

namespace detail {

struct Interop {
    static DeviceState& device(Device& d) { return *d.state_; }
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

bool draw_pass(Device& device, const RenderPassColorAttachment& attachment, std::string_view label,
               const std::function<void()>& draw) {
    auto& state = detail::Interop::device(device);
    const std::shared_ptr<detail::TextureState> target = detail::Interop::texture(attachment.view.texture());
    if (!target || !target->id) {
        state.error(label, "render pass on an invalid texture");
        return false;
    }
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
    glNamedFramebufferTexture(context->fbo, GL_COLOR_ATTACHMENT0, target->id, 0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, context->fbo);
    const auto& size = target->descriptor.size;
    glViewport(0, 0, static_cast<GLsizei>(size.width), static_cast<GLsizei>(size.height));
    glClipControl(GL_LOWER_LEFT, GL_NEGATIVE_ONE_TO_ONE);
    glDisable(GL_FRAMEBUFFER_SRGB);
    glDisable(GL_SCISSOR_TEST);
    glColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    if (attachment.load_op == LoadOp::Clear) {
        const auto& c = attachment.clear_value;
        const GLfloat clear[4] = {static_cast<GLfloat>(c.r), static_cast<GLfloat>(c.g), static_cast<GLfloat>(c.b),
                                  static_cast<GLfloat>(c.a)};
        glClearNamedFramebufferfv(context->fbo, GL_COLOR, 0, clear);
    }
    if (draw) draw();
    saved.restore();
    glNamedFramebufferTexture(context->fbo, GL_COLOR_ATTACHMENT0, 0, 0);
    state.publish(*context);
    return true;
}

void sample_for_toolkit(const Texture& texture) {
    const auto& state = detail::Interop::texture(texture);
    if (!state || !state->id || !state->device->make_current()) return;
    glTextureParameteri(state->id, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTextureParameteri(state->id, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTextureParameteri(state->id, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTextureParameteri(state->id, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

void* texture_id(const Texture& texture) {
    const auto& state = detail::Interop::texture(texture);
    if (!state || !state->id) return nullptr;
    return reinterpret_cast<void*>(static_cast<std::uintptr_t>(state->id));
}

}  // namespace gl

}  // namespace vantorel::gpu
