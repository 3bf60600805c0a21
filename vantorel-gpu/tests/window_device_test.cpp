/*
 * Tests a GPU device built on an OpenGL context that somebody else made and owns. FakeWindow plays
 * that owner: it creates the context and surface, makes them current and passes their handles to
 * gl::window_adapter, whose adapter then yields the device. The tests cover drawing and reading
 * the window, use from a second thread, the context outliving the device, and refusals. Which
 * thread the context is current on decides what succeeds, so the order of make-current calls and
 * thread starts matters.
 */
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include <epoxy/egl.h>
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include "gpu_fixtures.hpp"
#include "vantorel/gpu/gl_interop.hpp"
#include "vantorel/gpu/gpu.hpp"

namespace vantorel::gpu {
namespace {

// A stand-in for a window made by a window system: an OpenGL 4.5 core context current with a
// pbuffer surface on Mesa's surfaceless display.
struct FakeWindow {
    // The handles start as EGL's "none" values so that the destructor can skip whatever an early
    // return in the constructor left unmade.
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLSurface surface = EGL_NO_SURFACE;
    EGLContext context = EGL_NO_CONTEXT;
    // Empty means the window is usable; otherwise it holds the reason FAKE_WINDOW prints when
    // skipping the test.
    std::string why_not;
    static constexpr EGLint kWidth = 8, kHeight = 6;

    FakeWindow() {
        display = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr)) {
            why_not = "no surfaceless EGL display";
            return;
        }
        // EGL creates contexts for the API bound on the calling thread, which is OpenGL ES by
        // default, so this has to come before eglCreateContext.
        eglBindAPI(EGL_OPENGL_API);
        const EGLint config_attributes[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
                                            EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8,
                                            EGL_NONE};
        EGLConfig config = nullptr;
        EGLint count = 0;
        // eglChooseConfig can succeed with no match at all, so the count is checked as well as the
        // result.
        if (!eglChooseConfig(display, config_attributes, &config, 1, &count) || count == 0) {
            why_not = "no pbuffer configuration";
            return;
        }
        const EGLint surface_attributes[] = {EGL_WIDTH, kWidth, EGL_HEIGHT, kHeight, EGL_NONE};
        surface = eglCreatePbufferSurface(display, config, surface_attributes);
        const EGLint context_attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 4, EGL_CONTEXT_MINOR_VERSION, 5,
                                             EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                             EGL_NONE};
        context = eglCreateContext(display, config, EGL_NO_CONTEXT, context_attributes);
        if (surface == EGL_NO_SURFACE || context == EGL_NO_CONTEXT || !make_current()) why_not = "no pbuffer context";
    }
    ~FakeWindow() {
        // A context that is still current is only marked for deletion by EGL, so it is released
        // first and the destroy calls below can take effect.
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        if (context != EGL_NO_CONTEXT) eglDestroyContext(display, context);
        if (surface != EGL_NO_SURFACE) eglDestroySurface(display, surface);
    }
    bool make_current() const { return eglMakeCurrent(display, surface, surface, context); }
    // The order is display, context, surface, unlike eglMakeCurrent. Ownership stays with
    // FakeWindow, which destroys both objects itself.
    gl::WindowContext handles() const { return {display, context, surface}; }
};

// A macro because GTEST_SKIP returns from the function it stands in, which must be the test body.
// It expands to two statements, leaving the window as a local of the test; declared first, it is
// destroyed last, after the adapter and device that use its context.
#define FAKE_WINDOW(name)  \
    FakeWindow name;       \
    if (!name.why_not.empty()) GTEST_SKIP() << name.why_not

// Expects tightly packed RGBA rows and does no bounds check, so the size is asserted before it is
// called.
std::vector<std::uint8_t> at(const std::vector<std::uint8_t>& rgba, std::uint32_t width, std::uint32_t x,
                             std::uint32_t y) {
    const std::uint8_t* p = rgba.data() + (std::size_t{y} * width + x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

TEST(WindowDevice, DrawsIntoTheBackBufferAndReadsItBackUpright) {
    FAKE_WINDOW(window);
    auto adapter = gl::window_adapter(window.handles());
    ASSERT_TRUE(adapter) << adapter.error();
    EXPECT_EQ(adapter->info().backend, "OpenGL");
    EXPECT_GE(adapter->limits().max_texture_dimension_2d, 8192u);
    auto device = adapter->request_device({"window", {}});
    ASSERT_TRUE(device) << device.error().message;
    // Zero is the expected answer here, so the start value has to be something else for an unrun
    // callback to be noticed.
    GLint bound = -1;
    ASSERT_TRUE(gl::draw_window(**device, FakeWindow::kWidth, FakeWindow::kHeight, {1, 0, 0, 1}, [&] {
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &bound);
        // OpenGL's lower-left pixel in green.
        glEnable(GL_SCISSOR_TEST);
        glScissor(0, 0, 1, 1);
        glClearColor(0, 1, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }));
    EXPECT_EQ(bound, 0) << "the window's own framebuffer";
    EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST)) << "the state is given back";
    const auto rgba = gl::read_window(**device, FakeWindow::kWidth, FakeWindow::kHeight);
    ASSERT_EQ(rgba.size(), std::size_t{FakeWindow::kWidth} * FakeWindow::kHeight * 4);
    // read_window returns the top row first, so OpenGL's lower-left pixel is in the last row: y =
    // 5, byte (5 * 8 + 0) * 4 = 160. This is the reverse of read_back on a texture, where that
    // pixel is in row 0.
    EXPECT_EQ(at(rgba, FakeWindow::kWidth, 0, FakeWindow::kHeight - 1), (std::vector<std::uint8_t>{0, 255, 0, 255}));
    EXPECT_EQ(at(rgba, FakeWindow::kWidth, 0, 0), (std::vector<std::uint8_t>{255, 0, 0, 255}));
    // Drawing and reading must leave the owner's context and surface current, since the owner goes
    // on using them.
    EXPECT_EQ(eglGetCurrentContext(), window.context);
    EXPECT_EQ(eglGetCurrentSurface(EGL_DRAW), window.surface);
    EXPECT_EQ((*device)->stats().errors, 0u);
}

TEST(WindowDevice, OtherThreadsShareObjectsThroughSurfacelessContexts) {
    FAKE_WINDOW(window);
    auto adapter = gl::window_adapter(window.handles());
    ASSERT_TRUE(adapter) << adapter.error();
    auto device = *adapter->request_device({"window", {}});
    ASSERT_TRUE(device);
    // Declared outside the worker so that the texture made there can be read on the window's
    // thread after the join.
    Texture texture;
    std::thread worker([&] {
        texture = device->create_texture({"from-worker", {2, 2, 1}, 1, 1, TextureFormat::Rgba8Unorm,
                                          texture_usage::copy_dst | texture_usage::copy_src |
                                              texture_usage::texture_binding | texture_usage::render_attachment});
        const std::vector<std::uint8_t> blue{0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255};
        // The layout is offset 0, 8 bytes per row (2 pixels of 4 bytes) and 2 rows, matching the
        // 16 bytes of blue.
        device->queue()->write_texture({texture, 0, {}}, std::as_bytes(std::span(blue)), {0, 8, 2}, {2, 2, 1});
        // Off the window's thread the window is not drawn into.
        EXPECT_FALSE(gl::draw_window(*device, 2, 2, {}, {}));
        EXPECT_TRUE(gl::read_window(*device, 2, 2).empty());
    });
    // The join orders the worker's write before the read-back and makes its assignment to texture
    // visible here.
    worker.join();
    const auto bytes = read_back(*device, texture);
    ASSERT_EQ(bytes.size(), 16u);
    // Byte 2 is the first pixel's blue and byte 0 its red; checking both would also catch swapped
    // channels.
    EXPECT_EQ(std::to_integer<int>(bytes[2]), 255);
    EXPECT_EQ(std::to_integer<int>(bytes[0]), 0);
    // A pass into a layer texture on the window's thread leaves the window current.
    Texture target = device->create_texture({"target", {2, 2, 1}, 1, 1, TextureFormat::Rgba8Unorm,
                                             texture_usage::render_attachment | texture_usage::copy_src});
    EXPECT_TRUE(gl::draw_pass(*device, {target.create_view(), LoadOp::Clear, StoreOp::Store, {0, 1, 0, 1}}, "t", {}));
    EXPECT_EQ(eglGetCurrentSurface(EGL_DRAW), window.surface);
}

TEST(WindowDevice, DroppingTheDeviceKeepsTheWindowsContext) {
    FAKE_WINDOW(window);
    {
        // The inner scope destroys the texture, device and adapter before the checks below, while
        // the window lives on.
        auto adapter = gl::window_adapter(window.handles());
        ASSERT_TRUE(adapter) << adapter.error();
        auto device = *adapter->request_device({"window", {}});
        ASSERT_TRUE(device);
        Texture t = device->create_texture({"t", {4, 4, 1}, 1, 1, TextureFormat::Rgba8Unorm, texture_usage::copy_dst});
        EXPECT_TRUE(t.valid());
    }
    // Made current explicitly, so the check does not depend on what was current after the device
    // went away.
    ASSERT_TRUE(window.make_current()) << "the context and surface still exist";
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    std::uint8_t pixel[4] = {};
    glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    EXPECT_EQ(pixel[2], 255);
}

TEST(WindowDevice, RefusesAContextThatIsNotCurrent) {
    FAKE_WINDOW(window);
    auto adapter = gl::window_adapter(window.handles());
    ASSERT_TRUE(adapter) << adapter.error();
    std::string error;
    // A context is current per thread, so the adapter made on the window's thread cannot give a
    // device on this new one. If it did, error would stay empty and the comparison below would
    // fail.
    std::thread([&] {
        auto device = adapter->request_device({"window", {}});
        if (!device) error = device.error().message;
    }).join();
    EXPECT_EQ(error, "the window's context is not current on this thread");
    // With the context released on its own thread too, the refusal comes a step earlier, from
    // window_adapter instead of request_device.
    eglMakeCurrent(window.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    auto refused = gl::window_adapter(window.handles());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "the window's context is not current");
    // Empty handles get a message of their own, distinct from that for a context that exists but
    // is not current.
    EXPECT_EQ(gl::window_adapter({}).error(), "the window has no EGL context");
    // A headless device has no window to draw into.
    auto headless = make_device();
    ASSERT_TRUE(headless);
    EXPECT_FALSE(gl::draw_window(*headless, 2, 2, {}, {}));
}

}  // namespace
}  // namespace vantorel::gpu
