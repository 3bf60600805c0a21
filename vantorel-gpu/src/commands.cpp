/*
 * Records WebGPU-style commands into an encoder and later replays them as OpenGL calls. The
 * RenderPass and CommandEncoder methods pack their arguments into command structs for
 * EncoderState::record, which checks them against the pass in progress and then stores, alters or
 * drops them, reporting errors through the device. finish() moves the recorded state into a
 * CommandBuffer, and Queue::submit replays it with execute() on the calling thread's context,
 * between a wait for other contexts' work and a new fence. Queue::write_texture skips the
 * recording and uploads at once, inside the same wait and fence.
 */
#include <fmt/format.h>

#include "state.hpp"

namespace vantorel::gpu {

namespace detail {

namespace {

// Inherits the call operators of several lambdas, so that std::visit picks the one whose parameter
// matches the command's type. An alternative without a matching lambda fails to compile.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
// Deduces the base list from the lambdas in the braces, whose types cannot be spelled out.
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// The state one render pass needs while it executes.
struct PassState {
    // The defaults are OpenGL's initial clip control; begin_pass overwrites them with the live
    // values and end_pass puts those back.
    GLint saved_clip_origin = GL_LOWER_LEFT;
    GLint saved_clip_depth = GL_NEGATIVE_ONE_TO_ONE;
    // Null until a pipeline is set, and null again after a mismatched one; draws are skipped
    // meanwhile.
    std::shared_ptr<RenderPipelineState> pipeline;
    // Indexed by bind group index. Gaps and rejected groups are null.
    std::vector<std::shared_ptr<BindGroupState>> groups;
};

// Turns slots that count from 0 within a group into OpenGL binding points, by adding the uniform
// and texture counts of the groups before it. If group 0 has two uniforms and one texture, slot 0
// of group 1 becomes uniform binding 2 or texture unit 1. The shaders have to number their
// bindings the same way.
void bind_groups(const PassState& pass) {
    const auto& layout = *pass.pipeline->layout;
    std::uint32_t uniform_base = 0;
    std::uint32_t texture_base = 0;
    for (std::size_t g = 0; g < layout.groups.size(); ++g) {
        if (g < pass.groups.size() && pass.groups[g]) {
            const auto& group = *pass.groups[g];
            // The group's one sampler is bound to the unit of each of its textures. With no
            // sampler, 0 is bound and the texture's own parameters apply.
            const GLuint sampler = group.sampler ? group.sampler->id : 0;
            for (const auto& r : group.resources) {
                if (r.slot.type == BindingType::UniformBuffer && r.buffer) {
                    glBindBufferRange(GL_UNIFORM_BUFFER, uniform_base + r.slot.slot, r.buffer->id,
                                      static_cast<GLintptr>(r.offset), static_cast<GLsizeiptr>(r.size));
                } else if (r.slot.type == BindingType::FloatTexture2D && r.texture) {
                    glBindTextureUnit(texture_base + r.slot.slot, r.texture->id);
                    glBindSampler(texture_base + r.slot.slot, sampler);
                }
            }
        }
        // The bases advance even past a group that is not set, so later groups keep their numbers.
        uniform_base += layout.groups[g]->uniform_count;
        texture_base += layout.groups[g]->texture_count;
    }
}

// Puts the context into the fixed state the draws rely on. The clip control is saved for end_pass;
// blend, depth, cull and similar switches are set here and not restored.
void begin_pass(ThreadContext& context, const BeginPassCommand& c, PassState& pass) {
    // Must be read before glClipControl below, or end_pass would restore the pass's own setting.
    glGetIntegerv(GL_CLIP_ORIGIN, &pass.saved_clip_origin);
    glGetIntegerv(GL_CLIP_DEPTH_MODE, &pass.saved_clip_depth);
    // WebGPU's framebuffer origin: clip y = +1 is row 0 of the target, so rows need no flip.
    glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
    // Framebuffer objects are not shared between contexts, so the thread's own one is reused for
    // each pass by swapping its attachment.
    glNamedFramebufferTexture(context.fbo, GL_COLOR_ATTACHMENT0, c.target->id, 0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, context.fbo);
    const auto& size = c.target->descriptor.size;
    glViewport(0, 0, static_cast<GLsizei>(size.width), static_cast<GLsizei>(size.height));
    // The context may be one adopted from window code, with its switches left in another state.
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_CULL_FACE);
    // Has to be off before the clear, since the scissor rectangle limits clears as well as draws.
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_FRAMEBUFFER_SRGB);
    glDisable(GL_SAMPLE_ALPHA_TO_COVERAGE);
    glDisable(GL_MULTISAMPLE);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    // The colour mask also applies to clears, so it is opened before the one below.
    glColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    // With another load op the target keeps its contents.
    if (c.load_op == LoadOp::Clear) {
        const GLfloat clear[4] = {static_cast<GLfloat>(c.clear_value.r), static_cast<GLfloat>(c.clear_value.g),
                                  static_cast<GLfloat>(c.clear_value.b), static_cast<GLfloat>(c.clear_value.a)};
        glClearNamedFramebufferfv(context.fbo, GL_COLOR, 0, clear);
    }
    // A core profile refuses to draw without a vertex array object, even when no attributes are
    // used.
    glBindVertexArray(context.vao);
}

// Row 0 of the target is OpenGL's window row 0 (the clip control flips y), so WebGPU's
// top-left rectangles need no flip.
void set_rect(const SetRectCommand& c) {
    // The casts rely on record(), which has already rejected rectangles that reach outside the
    // target.
    const auto x = static_cast<GLint>(c.x);
    const auto y = static_cast<GLint>(c.y);
    const auto w = static_cast<GLsizei>(c.width);
    const auto h = static_cast<GLsizei>(c.height);
    if (c.scissor) {
        // begin_pass leaves the test off, so the whole target is drawable until the first scissor
        // rectangle. After that the test stays on until end_pass.
        glEnable(GL_SCISSOR_TEST);
        glScissor(x, y, w, h);
    } else {
        glViewport(x, y, w, h);
    }
}

void end_pass(ThreadContext& context, PassState& pass) {
    glDisable(GL_SCISSOR_TEST);
    glBindVertexArray(0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    // Detaching lets the texture's storage go when the texture is deleted; an attachment would
    // keep it alive.
    glNamedFramebufferTexture(context.fbo, GL_COLOR_ATTACHMENT0, 0, 0);
    glClipControl(static_cast<GLenum>(pass.saved_clip_origin), static_cast<GLenum>(pass.saved_clip_depth));
    // Drops the references to pipeline and groups, so the next pass starts with nothing set and
    // its draws are skipped until it sets its own.
    pass = PassState{};
}

// Reads texels into a buffer on the GPU's timeline. While a pixel pack buffer is bound, the
// pointer argument of the read is a byte offset into that buffer, not a client address.
void copy_texture_to_buffer(const CopyTextureToBufferCommand& c) {
    const auto format = gl_format(c.texture->descriptor.format);
    const std::uint32_t texel = texel_size(c.texture->descriptor.format);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, c.buffer->id);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // OpenGL counts row length in texels: 1024 bytes per row at 4 bytes a texel give 256.
    glPixelStorei(GL_PACK_ROW_LENGTH, static_cast<GLint>(c.layout.bytes_per_row / texel));
    glPixelStorei(GL_PACK_IMAGE_HEIGHT, static_cast<GLint>(c.layout.rows_per_image));
    // The room left after the offset, capped because the parameter is a signed 32-bit size. The
    // subtraction cannot wrap, as record() has checked that the copy ends inside the buffer. A
    // 1000-byte buffer with offset 256 leaves 744.
    const auto available = static_cast<GLsizei>(
        std::min<std::uint64_t>(c.buffer->descriptor.size - c.layout.offset, 0x7fffffff));
    glGetTextureSubImage(c.texture->id, static_cast<GLint>(c.mip_level), static_cast<GLint>(c.origin.x),
                         static_cast<GLint>(c.origin.y), 0, static_cast<GLsizei>(c.size.width),
                         static_cast<GLsizei>(c.size.height), 1, format.format, format.type, available,
                         reinterpret_cast<void*>(static_cast<std::uintptr_t>(c.layout.offset)));
    // Back to the defaults, as these settings belong to the context and would skew later reads.
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glPixelStorei(GL_PACK_IMAGE_HEIGHT, 0);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
}

}  // namespace

// Checks a command while it is recorded and stores what execute() may run. The command is taken by
// value so that the handlers can clear a member or move from it. A rejected command is reported
// and dropped, and the encoder goes on accepting others.
void EncoderState::record(Command command) {
    if (finished) {
        device->error(label, "command recorded on a finished encoder");
        return;
    }
    std::visit(
        Overloaded{
            [&](BeginPassCommand& c) {
                if (in_pass) {
                    device->error(c.label, "render pass begun inside another pass");
                    return;
                }
                // Set even if the target proves invalid, so that the matching end() is not
                // reported as a second error.
                in_pass = true;
                skipping_pass = false;
                std::string problem;
                if (!c.target || !c.target->id) problem = "render pass on an invalid texture";
                else if (!(c.target->descriptor.usage & texture_usage::render_attachment))
                    problem = fmt::format("texture \"{}\" lacks RENDER_ATTACHMENT usage", c.target->descriptor.label);
                if (!problem.empty()) {
                    device->error(c.label, problem);
                    skipping_pass = true;
                    return;
                }
                // Copied before the move below, which empties c.target.
                pass_target = c.target;
                commands.emplace_back(std::move(c));
            },
            [&](SetPipelineCommand& c) {
                // Inside a skipped pass the begin has already been reported, so its commands are
                // dropped without another error.
                if (!in_pass || skipping_pass) return;
                // A pipeline without a program is let through, since execute() skips its draws
                // anyway.
                if (c.pipeline && c.pipeline->program && c.pipeline->format != pass_target->descriptor.format) {
                    device->error(c.pipeline->label,
                                  fmt::format("pipeline for {} used on a {} target", format_name(c.pipeline->format),
                                              format_name(pass_target->descriptor.format)));
                    // The empty pipeline is still recorded, so it replaces the previous one.
                    // Dropping the command would let the following draws run with the old
                    // pipeline.
                    c.pipeline = nullptr;
                }
                commands.emplace_back(std::move(c));
            },
            [&](SetBindGroupCommand& c) {
                if (!in_pass || skipping_pass) return;
                if (c.group) {
                    for (const auto& r : c.group->resources) {
                        // Sampling the texture being drawn into is an undefined feedback loop in
                        // OpenGL. Views share their texture's state, so comparing pointers finds
                        // it. The null group is recorded, and draws whose layout needs it are
                        // skipped.
                        if (r.texture && r.texture == pass_target) {
                            device->error(c.group->label, "a pass samples the texture it draws into");
                            c.group = nullptr;
                            break;
                        }
                    }
                }
                commands.emplace_back(std::move(c));
            },
            [&](DrawCommand& c) {
                if (!in_pass || skipping_pass) return;
                // Whether a pipeline and its groups are set is checked in execute(), where the
                // state of the pass is known.
                commands.emplace_back(c);
            },
            [&](SetRectCommand& c) {
                if (!in_pass || skipping_pass) return;
                const auto& size = pass_target->descriptor.size;
                // Added in 64 bits so that the sum cannot wrap: x = 4294967295 with width 2 would
                // come out as 1 in 32 bits and pass.
                if (std::uint64_t{c.x} + c.width > size.width || std::uint64_t{c.y} + c.height > size.height) {
                    device->error(label, c.scissor ? "scissor rectangle outside the target"
                                                   : "viewport outside the target");
                    // The rectangle set before stays in force.
                    return;
                }
                commands.emplace_back(c);
            },
            [&](EndPassCommand& c) {
                if (!in_pass) {
                    device->error(label, "render pass ended without being begun");
                    return;
                }
                in_pass = false;
                pass_target = nullptr;
                // A skipped pass has no begin in the list. A lone end would make end_pass set the
                // default clip control instead of a saved one.
                if (!skipping_pass) commands.emplace_back(c);
                skipping_pass = false;
            },
            [&](CopyTextureToBufferCommand& c) {
                std::string problem;
                // The 1 only avoids reading a missing texture; the chain below rejects that case
                // before texel is used.
                const std::uint32_t texel = c.texture ? texel_size(c.texture->descriptor.format) : 1;
                const auto& l = c.layout;
                // The first failing test wins, so the null tests have to stay ahead of those that
                // read the descriptors. The last row need not be padded: 100 x 3 texels of 4 bytes
                // with rows 512 bytes apart take 512 * 2 + 400 = 1424 bytes past the offset. The
                // height test in front of that sum keeps height - 1 from wrapping at 0.
                if (in_pass) problem = "copy recorded inside a render pass";
                else if (!c.texture || !c.texture->id) problem = "copy from an invalid texture";
                else if (!c.buffer || !c.buffer->id) problem = "copy into an invalid buffer";
                else if (!(c.texture->descriptor.usage & texture_usage::copy_src))
                    problem = fmt::format("texture \"{}\" lacks COPY_SRC usage", c.texture->descriptor.label);
                else if (!(c.buffer->descriptor.usage & buffer_usage::copy_dst))
                    problem = fmt::format("buffer \"{}\" lacks COPY_DST usage", c.buffer->descriptor.label);
                else if (c.size.depth_or_array_layers != 1 || c.mip_level != 0 || c.origin.z != 0)
                    problem = "only copies of one layer of mip level 0";
                else if (c.origin.x + static_cast<std::uint64_t>(c.size.width) > c.texture->descriptor.size.width ||
                         c.origin.y + static_cast<std::uint64_t>(c.size.height) > c.texture->descriptor.size.height)
                    problem = "copy extent outside the texture";
                else if (l.bytes_per_row % copy_bytes_per_row_alignment != 0)
                    problem = fmt::format("bytes per row {} is not a multiple of {}", l.bytes_per_row,
                                          copy_bytes_per_row_alignment);
                else if (l.bytes_per_row < static_cast<std::uint64_t>(c.size.width) * texel)
                    problem = "bytes per row shorter than a row of the copy";
                else if (l.rows_per_image < c.size.height) problem = "rows per image fewer than the copy's rows";
                else if (l.offset % texel != 0) problem = "buffer offset not a multiple of the texel size";
                else if (c.size.height > 0 &&
                         l.offset + static_cast<std::uint64_t>(l.bytes_per_row) * (c.size.height - 1) +
                                 static_cast<std::uint64_t>(c.size.width) * texel >
                             c.buffer->descriptor.size)
                    problem = "copy runs past the end of the buffer";
                if (!problem.empty()) {
                    device->error(label, problem);
                    return;
                }
                // An empty copy is valid once it passes the checks, but leaves nothing to run.
                if (c.size.width == 0 || c.size.height == 0) return;
                commands.emplace_back(std::move(c));
            },
        },
        command);
}

// Replays the commands in recorded order. The given context must already be current on this
// thread, as Queue::submit sees to.
void EncoderState::execute(ThreadContext& context) {
    PassState pass;
    for (const auto& command : commands) {
        std::visit(Overloaded{
                       [&](const BeginPassCommand& c) { begin_pass(context, c, pass); },
                       [&](const SetPipelineCommand& c) {
                           // A null pipeline is stored too, so that it displaces the one before.
                           pass.pipeline = c.pipeline;
                           if (pass.pipeline && pass.pipeline->program) glUseProgram(pass.pipeline->program);
                       },
                       [&](const SetBindGroupCommand& c) {
                           // Setting index 2 first makes three entries, with 0 and 1 null.
                           if (pass.groups.size() <= c.index) pass.groups.resize(c.index + 1);
                           pass.groups[c.index] = c.group;
                       },
                       [&](const DrawCommand& c) {
                           // A pipeline that failed to build was logged once when it was made; its
                           // draws are skipped and the pass only clears.
                           if (!pass.pipeline || !pass.pipeline->program) return;
                           const auto& layout = *pass.pipeline->layout;
                           // Each group of the pipeline's layout must be set and must have been
                           // made from the same layout object; an equal layout created separately
                           // does not match. Otherwise the draw is skipped. Groups beyond the
                           // layout are ignored.
                           for (std::size_t g = 0; g < layout.groups.size(); ++g) {
                               if (g >= pass.groups.size() || !pass.groups[g] ||
                                   pass.groups[g]->layout != layout.groups[g])
                                   return;
                           }
                           // Done at the draw and not when a group is set, because the binding
                           // numbers depend on the layout of the pipeline in use by then.
                           bind_groups(pass);
                           glDrawArraysInstancedBaseInstance(GL_TRIANGLES, static_cast<GLint>(c.first_vertex),
                                                             static_cast<GLsizei>(c.vertex_count),
                                                             static_cast<GLsizei>(c.instance_count), c.first_instance);
                       },
                       [&](const SetRectCommand& c) { set_rect(c); },
                       [&](const EndPassCommand&) { end_pass(context, pass); },
                       [&](const CopyTextureToBufferCommand& c) { copy_texture_to_buffer(c); },
                   },
                   command);
    }
    // OpenGL postpones deleting a program that is in use, so none is left current.
    glUseProgram(0);
}

}  // namespace detail

RenderPass CommandEncoder::begin_render_pass(const RenderPassDescriptor& descriptor) {
    const auto& a = descriptor.color_attachment;
    // An invalid target still yields a RenderPass; record() reports it and ignores what the pass
    // records.
    state_->record(detail::BeginPassCommand{descriptor.label, a.view.state_, a.load_op, a.clear_value});
    return RenderPass(state_);
}

void RenderPass::set_pipeline(const RenderPipeline& pipeline) {
    encoder_->record(detail::SetPipelineCommand{pipeline.state_});
}

void RenderPass::set_bind_group(std::uint32_t index, const BindGroup& group) {
    encoder_->record(detail::SetBindGroupCommand{index, group.state_});
}

void RenderPass::draw(std::uint32_t vertex_count, std::uint32_t instance_count, std::uint32_t first_vertex,
                      std::uint32_t first_instance) {
    encoder_->record(detail::DrawCommand{vertex_count, instance_count, first_vertex, first_instance});
}

void RenderPass::set_viewport(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height) {
    encoder_->record(detail::SetRectCommand{false, x, y, width, height});
}

void RenderPass::set_scissor_rect(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height) {
    encoder_->record(detail::SetRectCommand{true, x, y, width, height});
}

// Until this runs, record() rejects copies and further passes on the encoder.
void RenderPass::end() { encoder_->record(detail::EndPassCommand{}); }

void CommandEncoder::copy_texture_to_buffer(const ImageCopyTexture& source, const ImageCopyBuffer& destination,
                                            const Extent3D& size) {
    state_->record(detail::CopyTextureToBufferCommand{source.texture.state_, source.mip_level, source.origin,
                                                      destination.buffer.state_, destination.layout, size});
}

CommandBuffer CommandEncoder::finish() {
    if (state_->in_pass) {
        state_->device->error(state_->label, "encoder finished inside a render pass");
        // Replaying a pass without its end would leave the target attached and the clip control
        // changed, so the caller gets an empty command buffer instead.
        state_->commands.clear();
    }
    // A RenderPass still shares this state after the move below; the flag makes record() refuse
    // its later commands.
    state_->finished = true;
    CommandBuffer buffer;
    buffer.state_ = std::move(state_);
    return buffer;
}

void Queue::submit(CommandBuffer commands) { submit(std::span<CommandBuffer>(&commands, 1)); }

void Queue::submit(std::span<CommandBuffer> commands) {
    // The order matters: the wait puts other contexts' published work ahead of these commands, and
    // the fence from publish() lets other contexts wait for them in turn.
    auto* context = device_->make_current();
    if (!context) return;
    device_->wait_for_others(*context);
    for (auto& buffer : commands) {
        // Submitting resets the state, so a buffer handed in a second time is passed over.
        if (!buffer.state_) continue;
        buffer.state_->execute(*context);
        buffer.state_.reset();  // the objects it holds live on in OpenGL until their commands ran
    }
    device_->publish(*context);
}

// Uploads at the time of the call. The data is therefore in place for command buffers submitted
// later, even those recorded before it.
void Queue::write_texture(const ImageCopyTexture& destination, std::span<const std::byte> data,
                          const TextureDataLayout& layout, const Extent3D& size) {
    const auto& texture = destination.texture.state_;
    std::string problem;
    const std::uint32_t texel = texture ? texel_size(texture->descriptor.format) : 1;
    const std::string_view label = texture ? std::string_view(texture->descriptor.label) : "texture";
    // As in the recorded copy, null tests come first and the last row needs no padding. Writing 10
    // x 4 texels of 4 bytes with 64 bytes per row takes 64 * 3 + 40 = 232 bytes after the offset.
    // Rows need only be whole texels here, with no coarser alignment.
    if (!texture || !texture->id) problem = "write into an invalid texture";
    else if (!(texture->descriptor.usage & texture_usage::copy_dst)) problem = "texture lacks COPY_DST usage";
    else if (size.depth_or_array_layers != 1 || destination.origin.z != 0) problem = "only one layer can be written";
    else if (destination.origin.x + static_cast<std::uint64_t>(size.width) > texture->descriptor.size.width ||
             destination.origin.y + static_cast<std::uint64_t>(size.height) > texture->descriptor.size.height)
        problem = "write extent outside the texture";
    else if (layout.bytes_per_row % texel != 0 || layout.bytes_per_row < static_cast<std::uint64_t>(size.width) * texel)
        problem = "bytes per row not a whole row of texels";
    else if (layout.rows_per_image < size.height) problem = "rows per image fewer than the write's rows";
    else if (size.height > 0 && layout.offset + static_cast<std::uint64_t>(layout.bytes_per_row) * (size.height - 1) +
                                        static_cast<std::uint64_t>(size.width) * texel >
                                    data.size())
        problem = "data shorter than the write";
    if (!problem.empty()) {
        device_->error(label, problem);
        return;
    }
    if (size.width == 0 || size.height == 0) return;
    auto* context = device_->make_current();
    if (!context) return;
    device_->wait_for_others(*context);
    const auto format = detail::gl_format(texture->descriptor.format);
    // With an unpack buffer bound, the data pointer would be taken as an offset into it.
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(layout.bytes_per_row / texel));
    // OpenGL has read the client memory when this returns, so the caller's span need not outlive
    // the call.
    glTextureSubImage2D(texture->id, static_cast<GLint>(destination.mip_level), static_cast<GLint>(destination.origin.x),
                        static_cast<GLint>(destination.origin.y), static_cast<GLsizei>(size.width),
                        static_cast<GLsizei>(size.height), format.format, format.type, data.data() + layout.offset);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    device_->publish(*context);
}

}  // namespace vantorel::gpu
