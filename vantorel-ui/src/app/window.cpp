/*
 * Opens the GLFW window, builds the GPU device, the toolkit and the App on its context, and runs
 * the frame loop until the window should close. GLFW's callbacks gather input in one InputFeed,
 * which each frame hands to the toolkit before the App's logic and UI run and the result is drawn.
 * Between frames the loop sleeps until input, a posted wake or the repaint deadline. Setup and
 * teardown depend on order: what uses the context is made after the window and released before it.
 */
#include "vantorel/ui/app/window.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <iostream>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#define GLFW_EXPOSE_NATIVE_EGL
#include <GLFW/glfw3native.h>
#include <imgui.h>

#include "app/window_input.hpp"
#include "vantorel/codecs/encode/rgba8_file.hpp"
#include "vantorel/gpu/gl_interop.hpp"
#include "vantorel/ui/app/app.hpp"
#include "vantorel/ui/app/frame.hpp"
#include "vantorel/ui/gui/gui.hpp"

namespace vantorel::ui::window {

namespace {

// GLFW reports its errors to one process-wide callback: the last description is kept for the step
// that failed.
std::string& last_glfw_error() {
    // A static local, so the text outlives the step that failed and can still be read when its
    // error is put together.
    static std::string text;
    return text;
}
void on_glfw_error(int, const char* description) { last_glfw_error() = description ? description : ""; }

// The window's user pointer must hold the feed before a callback can run, so run_native sets it
// before install_callbacks.
InputFeed& feed_of(GLFWwindow* w) { return *static_cast<InputFeed*>(glfwGetWindowUserPointer(w)); }

void install_callbacks(GLFWwindow* window) {
    glfwSetKeyCallback(window, [](GLFWwindow* w, int key, int, int action, int mods) { feed_of(w).key(key, action, mods); });
    glfwSetCharCallback(window, [](GLFWwindow* w, unsigned int c) { feed_of(w).character(c); });
    glfwSetMouseButtonCallback(window,
                               [](GLFWwindow* w, int button, int action, int mods) { feed_of(w).button(button, action, mods); });
    glfwSetCursorPosCallback(window, [](GLFWwindow* w, double x, double y) { feed_of(w).cursor(x, y); });
    glfwSetCursorEnterCallback(window, [](GLFWwindow* w, int entered) { feed_of(w).cursor_entered(entered != 0); });
    glfwSetScrollCallback(window, [](GLFWwindow* w, double x, double y) { feed_of(w).scrolled(x, y); });
    // GLFW 3.3 reports a drop but no drag hovering over the window.
    glfwSetDropCallback(window, [](GLFWwindow* w, int count, const char** paths) { feed_of(w).drop(count, paths); });
    glfwSetWindowFocusCallback(window, [](GLFWwindow* w, int focused) { feed_of(w).focus(focused != 0); });
    // A refresh carries no input of its own; setting the flag makes the loop treat it like input
    // and draw a second frame.
    glfwSetWindowRefreshCallback(window, [](GLFWwindow* w) { feed_of(w).any = true; });
}

// The window system's cursor for the toolkit's.
class Cursors {
public:
    // Needs GLFW to be initialised. Shapes not listed here stay null, and show falls back to the
    // arrow for them.
    Cursors() {
        cursors_[ImGuiMouseCursor_Arrow] = glfwCreateStandardCursor(GLFW_ARROW_CURSOR);
        cursors_[ImGuiMouseCursor_TextInput] = glfwCreateStandardCursor(GLFW_IBEAM_CURSOR);
        cursors_[ImGuiMouseCursor_ResizeNS] = glfwCreateStandardCursor(GLFW_VRESIZE_CURSOR);
        cursors_[ImGuiMouseCursor_ResizeEW] = glfwCreateStandardCursor(GLFW_HRESIZE_CURSOR);
        cursors_[ImGuiMouseCursor_Hand] = glfwCreateStandardCursor(GLFW_HAND_CURSOR);
    }
    ~Cursors() {
        for (GLFWcursor* c : cursors_)
            if (c) glfwDestroyCursor(c);
    }
    Cursors(const Cursors&) = delete;
    Cursors& operator=(const Cursors&) = delete;

    void show(GLFWwindow* window, ImGuiMouseCursor cursor) {
        // Runs every frame, so an unchanged cursor costs no GLFW call. The arrow is the starting
        // value because a new window already shows it.
        if (cursor == shown_) return;
        shown_ = cursor;
        if (cursor == ImGuiMouseCursor_None) {
            glfwSetInputMode(window, GLFW_CURSOR, GLFW_CURSOR_HIDDEN);
            return;
        }
        glfwSetInputMode(window, GLFW_CURSOR, GLFW_CURSOR_NORMAL);
        // The range test guards the array index, as the toolkit's cursor value is a plain integer.
        GLFWcursor* c = cursor >= 0 && cursor < ImGuiMouseCursor_COUNT ? cursors_[cursor] : nullptr;
        glfwSetCursor(window, c ? c : cursors_[ImGuiMouseCursor_Arrow]);
    }

private:
    std::array<GLFWcursor*, ImGuiMouseCursor_COUNT> cursors_{};
    ImGuiMouseCursor shown_ = ImGuiMouseCursor_Arrow;
};

// Owns GLFW from init to terminate, and the window.
struct Glfw {
    GLFWwindow* window = nullptr;
    bool initialised = false;
    ~Glfw() {
        // The window goes first, since glfwTerminate ends the library that glfwDestroyWindow
        // needs. Both tests allow for a run that failed part way.
        if (window) glfwDestroyWindow(window);
        if (initialised) glfwTerminate();
    }
};

WindowError failed(WindowError::Step step, std::string text) {
    // GLFW's own description is added when there is one, as in "GLFW did not start: " followed by
    // that text.
    if (!last_glfw_error().empty()) text += ": " + last_glfw_error();
    return {step, std::move(text)};
}

// The earliest of two optional delays.
std::optional<double> earliest(std::optional<double> a, std::optional<double> b) {
    // An empty delay means no repaint is wanted, so the other one wins; two empty ones give an
    // empty result.
    if (!a) return b;
    if (!b) return a;
    return std::min(*a, *b);
}

void carry_out(GLFWwindow* window, const std::vector<gui::Gui::ViewportCommand>& commands) {
    for (gui::Gui::ViewportCommand c : commands) {
        switch (c) {
            case gui::Gui::ViewportCommand::Restore:
                // glfwRestoreWindow would also undo a maximised window, so it is called only for
                // an iconified one.
                if (glfwGetWindowAttrib(window, GLFW_ICONIFIED)) glfwRestoreWindow(window);
                break;
            case gui::Gui::ViewportCommand::Focus: glfwFocusWindow(window); break;
            // Only sets the flag; the loop in run_native ends when it next tests it.
            case gui::Gui::ViewportCommand::Close: glfwSetWindowShouldClose(window, GLFW_TRUE); break;
        }
    }
}

}  // namespace

gpu::DeviceDescriptor default_device_request(const gpu::Adapter&) { return {"vantorel-window", std::nullopt}; }

std::string WindowError::debug() const {
    // Indexed by the value of step, so the names must keep the order of the Step enumerators.
    static constexpr const char* kSteps[] = {"Init", "Window", "Context", "Device", "Toolkit"};
    std::string quoted;
    for (char c : message) {
        // Quotes and backslashes get a backslash in front, so a message of a"b at the Init step
        // gives Init("a\"b").
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return std::string(kSteps[static_cast<std::size_t>(step)]) + "(\"" + quoted + "\")";
}

std::expected<int, WindowError> run_native(const NativeOptions& options, const AppFactory& create) {
    using Step = WindowError::Step;
    last_glfw_error().clear();
    // Set before glfwInit, which GLFW allows, so that a failing start is described too.
    glfwSetErrorCallback(on_glfw_error);
    // Declared ahead of the adapter, device, toolkit and cursors, so on an early return it is
    // destroyed after them and the window outlasts what uses it.
    Glfw glfw;
    if (!glfwInit()) return std::unexpected(failed(Step::Init, "GLFW did not start"));
    glfw.initialised = true;
    // EGL, so that the graphics layer's headless and worker contexts can share objects with it.
    glfwWindowHint(GLFW_CLIENT_API, GLFW_OPENGL_API);
    // Hints affect only windows created after them, so they all precede glfwCreateWindow.
    glfwWindowHint(GLFW_CONTEXT_CREATION_API, GLFW_EGL_CONTEXT_API);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 4);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 5);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHintString(GLFW_X11_CLASS_NAME, options.app_name.c_str());
    glfwWindowHintString(GLFW_X11_INSTANCE_NAME, options.app_name.c_str());
    glfw.window = glfwCreateWindow(options.width, options.height, options.title.c_str(), nullptr, nullptr);
    if (!glfw.window) return std::unexpected(failed(Step::Window, "the window could not be opened"));
    GLFWwindow* window = glfw.window;
    glfwSetWindowSizeLimits(window, options.min_width, options.min_height, GLFW_DONT_CARE, GLFW_DONT_CARE);
    // The swap interval applies to the current context, so the context is made current first.
    glfwMakeContextCurrent(window);
    glfwSwapInterval(1);

    // Drops anything reported by the earlier steps, so that a context failure does not quote an
    // unrelated error.
    last_glfw_error().clear();
    auto adapter = gpu::gl::window_adapter({glfwGetEGLDisplay(), glfwGetEGLContext(window), glfwGetEGLSurface(window)});
    if (!adapter) return std::unexpected(failed(Step::Context, "the window's OpenGL context: " + adapter.error()));
    const gpu::DeviceDescriptor descriptor =
        options.device_descriptor ? options.device_descriptor(*adapter) : default_device_request(*adapter);
    auto device = adapter->request_device(descriptor);
    if (!device) return std::unexpected(WindowError{Step::Device, "the window's GPU device: " + device.error().message});
    auto made_gui = gui::Gui::create(*device);
    if (!made_gui) return std::unexpected(WindowError{Step::Toolkit, "the toolkit did not start: " + made_gui.error()});
    std::unique_ptr<gui::Gui> toolkit = std::move(*made_gui);

    InputFeed feed;
    glfwSetWindowUserPointer(window, &feed);
    install_callbacks(window);
    toolkit->set_system_clipboard([window](const std::string& text) { glfwSetClipboardString(window, text.c_str()); },
                                  [window] {
                                      // GLFW returns null when the clipboard is empty or holds no
                                      // text, and a std::string must not be built from null.
                                      const char* text = glfwGetClipboardString(window);
                                      return std::string(text ? text : "");
                                  });
    {
        // The flag belongs to the toolkit's own ImGui context, which is made current only for this
        // change; the previous one is put back.
        ImGuiContext* previous = ImGui::GetCurrentContext();
        ImGui::SetCurrentContext(toolkit->context());
        ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_HasMouseCursors;
        ImGui::SetCurrentContext(previous);
    }
    Cursors cursors;

    // The wake may come from a worker thread: glfwPostEmptyEvent is one of the GLFW calls allowed
    // off the main thread, and it ends a wait in the loop.
    CreationContext context{*toolkit, *device, [] { glfwPostEmptyEvent(); }};
    auto app = create(context);
    if (!app) return app.error();
    App& a = **app;

    const double start = glfwGetTime();
    // The first frame at once; then when input arrives, a result wakes the wait or a repaint is due.
    std::optional<double> deadline = start;
    while (!glfwWindowShouldClose(window)) {
        const double now = glfwGetTime();
        // With no deadline the wait is open-ended, and a deadline already reached only polls. At
        // 12.3 s with a deadline of 12.5 s the wait lasts 0.2 s at most.
        if (!deadline) glfwWaitEvents();
        else if (*deadline <= now) glfwPollEvents();
        else glfwWaitEventsTimeout(*deadline - now);
        if (glfwWindowShouldClose(window)) break;
        const double frame_time = glfwGetTime();
        // A reached deadline is used up by this frame. If input ended the wait early, the deadline
        // stays and is weighed against the new delay below.
        if (deadline && *deadline <= frame_time) deadline.reset();
        const bool had_input = feed.any;

        int width = 0, height = 0, fb_width = 0, fb_height = 0;
        glfwGetWindowSize(window, &width, &height);
        glfwGetFramebufferSize(window, &fb_width, &fb_height);
        toolkit->begin_frame(feed.take(frame_time - start),
                             ImVec2(static_cast<float>(std::max(width, 1)), static_cast<float>(std::max(height, 1))));
        a.frame_logic(*toolkit);
        a.ui_pass(*toolkit, frame::Frame{true});
        toolkit->end_frame();
        // With an empty framebuffer the frame logic still runs, but nothing is drawn and a
        // screenshot request is left waiting for a later frame.
        if (fb_width > 0 && fb_height > 0) {
            const auto w = static_cast<std::uint32_t>(fb_width), h = static_cast<std::uint32_t>(fb_height);
            toolkit->draw_window(w, h);
            // Read after drawing and before the swap, because the back buffer's contents are
            // undefined once swapped.
            if (auto receiver = toolkit->take_screenshot_request())
                receiver(*toolkit, codecs::Rgba8Image{w, h, gpu::gl::read_window(**device, w, h)});
            glfwSwapBuffers(window);
        }
        carry_out(window, toolkit->take_viewport_commands());
        {
            ImGuiContext* previous = ImGui::GetCurrentContext();
            ImGui::SetCurrentContext(toolkit->context());
            cursors.show(window, ImGui::GetMouseCursor());
            ImGui::SetCurrentContext(previous);
        }
        // Input settles over a second frame (hover, a click's release).
        std::optional<double> delay = toolkit->repaint().take();
        // A delay of 0 sets the deadline to the current time, so the next turn polls and does not
        // sleep.
        if (had_input) delay = earliest(delay, 0.0);
        if (delay) deadline = earliest(deadline, glfwGetTime() + *delay);
    }
    // Copied out first, because a refers to the App that the reset below destroys.
    const int status = a.exit_status;
    // Everything on the window's context goes before the window: the App (its workers are
    // joined), the toolkit, the device.
    app->reset();
    toolkit.reset();
    device->reset();
    return status;
}

bool window_screenshot_writer(const std::filesystem::path& path, gui::Gui& gui, const codecs::Rgba8Image& image) {
    std::error_code ec;
    // A failure here is not reported by itself; the save that follows fails in the missing
    // directory and prints its error.
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
    auto saved = codecs::save_rgba8(path, image.width, image.height, image.pixels);
    if (!saved) std::cerr << "window screenshot: " << saved.error().message() << '\n';
    // Sent whether or not the file was saved, so a failed screenshot also closes the window; the
    // return value tells the two apart.
    gui.send_viewport(gui::Gui::ViewportCommand::Close);
    gui.repaint().now();
    return saved.has_value();
}

}  // namespace vantorel::ui::window
