/*
 * Exercises drawing with raw OpenGL calls inside a render pass of the GPU layer. Each test gets
 * its own device from make_device and a small texture from make_target, then hands gl::draw_pass
 * an attachment and a callback. The outcome is judged by the bytes read_back returns, by OpenGL
 * state queried in the callback or after the pass, or by the device's error counter. Direct gl
 * calls outside a callback act on whichever context is current, so the tests call gl::make_current
 * before them.
 */
#include <cstdint>
#include <vector>

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include "gpu_fixtures.hpp"
#include "vantorel/gpu/gl_interop.hpp"
#include "vantorel/gpu/gpu.hpp"

namespace vantorel::gpu {
namespace {

// An explicit usage replaces the whole default set, so a texture meant for read_back must name
// copy_src again.
Texture make_target(Device& device, std::uint32_t w, std::uint32_t h,
                    TextureUsageFlags usage = texture_usage::render_attachment | texture_usage::copy_src |
                                              texture_usage::texture_binding) {
    return device.create_texture({"ui-target", {w, h, 1}, 1, 1, TextureFormat::Rgba8Unorm, usage});
}

std::vector<std::uint8_t> pixel(const std::vector<std::byte>& bytes, std::uint32_t width, std::uint32_t x,
                                std::uint32_t y) {
    // Rows are tightly packed at 4 bytes a pixel: with width 4, pixel (0, 2) starts at byte (2 * 4
    // + 0) * 4 = 32. There is no bounds check, so callers assert the size of the bytes first.
    const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data()) + (std::size_t{y} * width + x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

TEST(GlInterop, RawPassClearsThenDrawsInOpenGlsDefaultStateWithOpenGlsBottomRowAsRowZero) {
    auto device = make_device();
    ASSERT_TRUE(device) << "no adapter";
    Texture target = make_target(*device, 4, 3);
    GLint clip_origin = 0, viewport[4] = {}, bound = 0;
    // The starting values are the opposite of what is expected below, so a query that never ran
    // cannot pass.
    GLboolean srgb = GL_TRUE, scissor = GL_TRUE;
    bool drawn = false;
    RenderPassColorAttachment attachment{target.create_view(), LoadOp::Clear, StoreOp::Store, {0, 0, 1, 1}};
    ASSERT_TRUE(gl::draw_pass(*device, attachment, "raw", [&] {
        drawn = true;
        glGetIntegerv(GL_CLIP_ORIGIN, &clip_origin);
        glGetIntegerv(GL_VIEWPORT, viewport);
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &bound);
        srgb = glIsEnabled(GL_FRAMEBUFFER_SRGB);
        scissor = glIsEnabled(GL_SCISSOR_TEST);
        // OpenGL's pixel (0, 0), the lower-left one, in red.
        glEnable(GL_SCISSOR_TEST);
        // glClear obeys the scissor box but not the viewport, so the box is what confines the red
        // to one pixel.
        glScissor(0, 0, 1, 1);
        glClearColor(1, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }));
    EXPECT_TRUE(drawn);
    EXPECT_EQ(clip_origin, GL_LOWER_LEFT);
    EXPECT_EQ(std::vector<GLint>(viewport, viewport + 4), (std::vector<GLint>{0, 0, 4, 3}));
    EXPECT_NE(bound, 0);
    EXPECT_FALSE(srgb);
    EXPECT_FALSE(scissor);

    const auto bytes = read_back(*device, target);
    ASSERT_EQ(bytes.size(), 4u * 3 * 4);
    // The lower-left pixel comes back in row 0, so the read-back is not flipped. The top row (y =
    // 2) and the neighbour at x = 1 still hold the blue of the pass's clear.
    EXPECT_EQ(pixel(bytes, 4, 0, 0), (std::vector<std::uint8_t>{255, 0, 0, 255}));
    EXPECT_EQ(pixel(bytes, 4, 0, 2), (std::vector<std::uint8_t>{0, 0, 255, 255}));
    EXPECT_EQ(pixel(bytes, 4, 1, 0), (std::vector<std::uint8_t>{0, 0, 255, 255}));
    EXPECT_EQ(device->stats().errors, 0u);
}

TEST(GlInterop, RawPassGivesBackBlendScissorViewportAndClipState) {
    auto device = make_device();
    ASSERT_TRUE(device) << "no adapter";
    Texture target = make_target(*device, 8, 8);
    ASSERT_TRUE(gl::make_current(*device));
    glEnable(GL_BLEND);
    // Colour and alpha get different source factors, so restoring one factor for both would show
    // up in the src_a check.
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glBlendEquation(GL_FUNC_ADD);
    glDisable(GL_SCISSOR_TEST);
    glScissor(1, 2, 3, 4);
    glViewport(5, 6, 7, 8);
    // Both values differ from OpenGL's defaults. The lower-left origin a pass sets for its
    // callback therefore cannot be mistaken for a restored one.
    glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);

    RenderPassColorAttachment attachment{target.create_view(), LoadOp::Clear, StoreOp::Store, {}};
    ASSERT_TRUE(gl::draw_pass(*device, attachment, "raw", [] {
        glDisable(GL_BLEND);
        glBlendFunc(GL_ONE, GL_ZERO);
        glBlendEquation(GL_MAX);
        glEnable(GL_SCISSOR_TEST);
        glScissor(0, 0, 1, 1);
        glViewport(0, 0, 2, 2);
    }));

    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));
    GLint v[4] = {}, s[4] = {}, src = 0, dst = 0, src_a = 0, eq = 0, origin = 0, depth = 0;
    glGetIntegerv(GL_VIEWPORT, v);
    glGetIntegerv(GL_SCISSOR_BOX, s);
    glGetIntegerv(GL_BLEND_SRC_RGB, &src);
    glGetIntegerv(GL_BLEND_DST_RGB, &dst);
    glGetIntegerv(GL_BLEND_SRC_ALPHA, &src_a);
    glGetIntegerv(GL_BLEND_EQUATION_RGB, &eq);
    glGetIntegerv(GL_CLIP_ORIGIN, &origin);
    glGetIntegerv(GL_CLIP_DEPTH_MODE, &depth);
    EXPECT_EQ(std::vector<GLint>(v, v + 4), (std::vector<GLint>{5, 6, 7, 8}));
    EXPECT_EQ(std::vector<GLint>(s, s + 4), (std::vector<GLint>{1, 2, 3, 4}));
    EXPECT_EQ(src, GL_SRC_ALPHA);
    EXPECT_EQ(dst, GL_ONE_MINUS_SRC_ALPHA);
    EXPECT_EQ(src_a, GL_ONE);
    EXPECT_EQ(eq, GL_FUNC_ADD);
    EXPECT_EQ(origin, GL_UPPER_LEFT);
    EXPECT_EQ(depth, GL_ZERO_TO_ONE);
    // Clip control and blending return to OpenGL's initial values; the viewport and scissor box
    // stay as set above.
    glClipControl(GL_LOWER_LEFT, GL_NEGATIVE_ONE_TO_ONE);
    glDisable(GL_BLEND);
}

TEST(GlInterop, LoadKeepsTheTexturesContents) {
    auto device = make_device();
    ASSERT_TRUE(device) << "no adapter";
    Texture target = make_target(*device, 2, 2);
    ASSERT_TRUE(gl::draw_pass(*device, {target.create_view(), LoadOp::Clear, StoreOp::Store, {0, 1, 0, 1}}, "a", {}));
    // The red clear colour is a decoy: with LoadOp::Load it must be ignored, so the green of pass
    // "a" has to survive.
    ASSERT_TRUE(gl::draw_pass(*device, {target.create_view(), LoadOp::Load, StoreOp::Store, {1, 0, 0, 1}}, "b", {}));
    const auto bytes = read_back(*device, target);
    ASSERT_EQ(bytes.size(), 16u);
    // Walks the 2 × 2 texture row by row: i = 3 gives x = 1, y = 1.
    for (std::uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(pixel(bytes, 2, i % 2, i / 2), (std::vector<std::uint8_t>{0, 255, 0, 255}));
}

TEST(GlInterop, RefusesTexturesItCannotDrawIntoAndNamesOnlyValidOnes) {
    auto device = make_device();
    ASSERT_TRUE(device) << "no adapter";
    // Without render_attachment the texture can be sampled and copied into, but not drawn into.
    Texture sampled = make_target(*device, 2, 2, texture_usage::texture_binding | texture_usage::copy_dst);
    bool drawn = false;
    const auto errors = device->stats().errors;
    EXPECT_FALSE(gl::draw_pass(*device, {sampled.create_view(), LoadOp::Clear, StoreOp::Store, {}}, "raw", [&] { drawn = true; }));
    EXPECT_FALSE(gl::draw_pass(*device, {Texture{}.create_view(), LoadOp::Clear, StoreOp::Store, {}}, "raw", [&] { drawn = true; }));
    auto other = make_device();
    ASSERT_TRUE(other);
    // A valid, drawable texture whose only fault is that it belongs to another device.
    Texture foreign = make_target(*other, 2, 2);
    EXPECT_FALSE(gl::draw_pass(*device, {foreign.create_view(), LoadOp::Clear, StoreOp::Store, {}}, "raw", [&] { drawn = true; }));
    EXPECT_FALSE(drawn);
    // Each of the three refusals adds one error to the device passed to draw_pass, including the
    // one for the foreign texture.
    EXPECT_EQ(device->stats().errors, errors + 3);

    EXPECT_EQ(gl::texture_id(Texture{}), nullptr);
    void* name = gl::texture_id(sampled);
    ASSERT_NE(name, nullptr);
    ASSERT_TRUE(gl::make_current(*device));
    // The pointer carries the OpenGL texture name as an integer and must not be dereferenced.
    // glIsTexture looks the name up in the current context, hence the make_current before it.
    EXPECT_TRUE(glIsTexture(static_cast<GLuint>(reinterpret_cast<std::uintptr_t>(name))));
}

}  // namespace
}  // namespace vantorel::gpu
