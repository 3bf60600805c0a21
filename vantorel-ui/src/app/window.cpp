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

#include "vantorel/codecs/encode/rgba8_file.hpp"
#include "vantorel/contract/utf8.hpp"
#include "vantorel/gpu/gl_interop.hpp"
#include "vantorel/ui/app/app.hpp"
#include "vantorel/ui/app/frame.hpp"
#include "vantorel/ui/gui/gui.hpp"

namespace vantorel::ui::window {

namespace {

using gui::Key;

// GLFW reports its errors to one process-wide callback: the last description is kept for the step
// that failed.
std::string& last_glfw_error() {
    static std::string text;
    return text;
}
void on_glfw_error(int, const char* description) { last_glfw_error() = description ? description : ""; }

constexpr std::pair<int, Key> kKeys[] = {
    {GLFW_KEY_A, Key::A}, {GLFW_KEY_B, Key::B}, {GLFW_KEY_C, Key::C}, {GLFW_KEY_D, Key::D}, {GLFW_KEY_E, Key::E},
    {GLFW_KEY_F, Key::F}, {GLFW_KEY_G, Key::G}, {GLFW_KEY_H, Key::H}, {GLFW_KEY_I, Key::I}, {GLFW_KEY_J, Key::J},
    {GLFW_KEY_K, Key::K}, {GLFW_KEY_L, Key::L}, {GLFW_KEY_M, Key::M}, {GLFW_KEY_N, Key::N}, {GLFW_KEY_O, Key::O},
    {GLFW_KEY_P, Key::P}, {GLFW_KEY_Q, Key::Q}, {GLFW_KEY_R, Key::R}, {GLFW_KEY_S, Key::S}, {GLFW_KEY_T, Key::T},
    {GLFW_KEY_U, Key::U}, {GLFW_KEY_V, Key::V}, {GLFW_KEY_W, Key::W}, {GLFW_KEY_X, Key::X}, {GLFW_KEY_Y, Key::Y},
    {GLFW_KEY_Z, Key::Z},
    {GLFW_KEY_0, Key::Num0}, {GLFW_KEY_1, Key::Num1}, {GLFW_KEY_2, Key::Num2}, {GLFW_KEY_3, Key::Num3},
    {GLFW_KEY_4, Key::Num4}, {GLFW_KEY_5, Key::Num5}, {GLFW_KEY_6, Key::Num6}, {GLFW_KEY_7, Key::Num7},
    {GLFW_KEY_8, Key::Num8}, {GLFW_KEY_9, Key::Num9},
    {GLFW_KEY_F1, Key::F1}, {GLFW_KEY_F2, Key::F2}, {GLFW_KEY_F3, Key::F3}, {GLFW_KEY_F4, Key::F4},
    {GLFW_KEY_F5, Key::F5}, {GLFW_KEY_F6, Key::F6}, {GLFW_KEY_F7, Key::F7}, {GLFW_KEY_F8, Key::F8},
    {GLFW_KEY_F9, Key::F9}, {GLFW_KEY_F10, Key::F10}, {GLFW_KEY_F11, Key::F11}, {GLFW_KEY_F12, Key::F12},
    {GLFW_KEY_ESCAPE, Key::Escape}, {GLFW_KEY_ENTER, Key::Enter}, {GLFW_KEY_KP_ENTER, Key::KeypadEnter},
    {GLFW_KEY_TAB, Key::Tab}, {GLFW_KEY_BACKSPACE, Key::Backspace}, {GLFW_KEY_DELETE, Key::Delete},
    {GLFW_KEY_INSERT, Key::Insert}, {GLFW_KEY_SPACE, Key::Space},
    {GLFW_KEY_LEFT, Key::Left}, {GLFW_KEY_RIGHT, Key::Right}, {GLFW_KEY_UP, Key::Up}, {GLFW_KEY_DOWN, Key::Down},
    {GLFW_KEY_HOME, Key::Home}, {GLFW_KEY_END, Key::End}, {GLFW_KEY_PAGE_UP, Key::PageUp},
    {GLFW_KEY_PAGE_DOWN, Key::PageDown},
    {GLFW_KEY_APOSTROPHE, Key::Quote}, {GLFW_KEY_BACKSLASH, Key::Backslash}, {GLFW_KEY_MINUS, Key::Minus},
    {GLFW_KEY_EQUAL, Key::Equals}, {GLFW_KEY_COMMA, Key::Comma}, {GLFW_KEY_PERIOD, Key::Period},
    {GLFW_KEY_SLASH, Key::Slash}, {GLFW_KEY_SEMICOLON, Key::Semicolon}, {GLFW_KEY_LEFT_BRACKET, Key::LeftBracket},
    {GLFW_KEY_RIGHT_BRACKET, Key::RightBracket}, {GLFW_KEY_GRAVE_ACCENT, Key::Backtick},
    // The keypad's digits are the digits.
    {GLFW_KEY_KP_0, Key::Num0}, {GLFW_KEY_KP_1, Key::Num1}, {GLFW_KEY_KP_2, Key::Num2}, {GLFW_KEY_KP_3, Key::Num3},
    {GLFW_KEY_KP_4, Key::Num4}, {GLFW_KEY_KP_5, Key::Num5}, {GLFW_KEY_KP_6, Key::Num6}, {GLFW_KEY_KP_7, Key::Num7},
    {GLFW_KEY_KP_8, Key::Num8}, {GLFW_KEY_KP_9, Key::Num9},
};

Key key_of(int glfw_key) {
    for (const auto& [g, k] : kKeys)
        if (g == glfw_key) return k;
    return Key::None;
}

// The input gathered from GLFW's callbacks between two frames; what is held carries over.
struct InputFeed {
    gui::Input held;  // keys, buttons, pointer and modifiers as they stand
    std::vector<gui::KeyEvent> events;
    std::string text;
    std::vector<std::filesystem::path> dropped;
    ImVec2 scroll{0, 0};
    std::array<bool, gui::kPointerButtons> pressed{};  // pressed since the last frame
    // Left and right of Shift, Ctrl, Alt and Super.
    std::array<bool, 8> modifier_keys{};
    bool any = false;

    void update_modifiers(int glfw_key, bool down) {
        constexpr int kModifierKeys[] = {GLFW_KEY_LEFT_SHIFT, GLFW_KEY_RIGHT_SHIFT, GLFW_KEY_LEFT_CONTROL,
                                         GLFW_KEY_RIGHT_CONTROL, GLFW_KEY_LEFT_ALT, GLFW_KEY_RIGHT_ALT,
                                         GLFW_KEY_LEFT_SUPER, GLFW_KEY_RIGHT_SUPER};
        for (std::size_t i = 0; i < 8; ++i)
            if (kModifierKeys[i] == glfw_key) modifier_keys[i] = down;
    }
    // The modifiers an event reports; an event of a modifier key itself reports the state before
    // it, so the modifier keys seen down decide then.
    void set_modifiers(int mods) {
        held.modifiers = {(mods & GLFW_MOD_ALT) != 0, (mods & GLFW_MOD_CONTROL) != 0, (mods & GLFW_MOD_SHIFT) != 0,
                          (mods & GLFW_MOD_SUPER) != 0};
    }
    void set_modifiers_from_keys() {
        held.modifiers = {modifier_keys[4] || modifier_keys[5], modifier_keys[2] || modifier_keys[3],
                          modifier_keys[0] || modifier_keys[1], modifier_keys[6] || modifier_keys[7]};
    }
    static bool is_modifier_key(int key) {
        return key == GLFW_KEY_LEFT_SHIFT || key == GLFW_KEY_RIGHT_SHIFT || key == GLFW_KEY_LEFT_CONTROL ||
               key == GLFW_KEY_RIGHT_CONTROL || key == GLFW_KEY_LEFT_ALT || key == GLFW_KEY_RIGHT_ALT ||
               key == GLFW_KEY_LEFT_SUPER || key == GLFW_KEY_RIGHT_SUPER;
    }

    // This frame's input record; the events, text, drops and scroll start afresh after it.
    gui::Input take(double time) {
        gui::Input input = held;
        input.time = time;
        input.events = std::exchange(events, {});
        input.text = std::exchange(text, {});
        input.dropped = std::exchange(dropped, {});
        input.scroll = std::exchange(scroll, ImVec2(0, 0));
        // A click shorter than a frame still shows as held in this frame.
        for (std::size_t i = 0; i < gui::kPointerButtons; ++i) input.buttons[i] = held.buttons[i] || pressed[i];
        pressed = {};
        any = false;
        return input;
    }
};

InputFeed& feed_of(GLFWwindow* w) { return *static_cast<InputFeed*>(glfwGetWindowUserPointer(w)); }

void install_callbacks(GLFWwindow* window) {
    glfwSetKeyCallback(window, [](GLFWwindow* w, int key, int, int action, int mods) {
        InputFeed& f = feed_of(w);
        f.any = true;
        const bool down = action != GLFW_RELEASE;
        f.update_modifiers(key, down);
        if (InputFeed::is_modifier_key(key)) f.set_modifiers_from_keys();
        else f.set_modifiers(mods);
        const Key k = key_of(key);
        if (k == Key::None) return;
        f.held.held.set(static_cast<std::size_t>(k), down);
        f.events.push_back({k, down, action == GLFW_REPEAT, f.held.modifiers});
    });
    glfwSetCharCallback(window, [](GLFWwindow* w, unsigned int c) {
        InputFeed& f = feed_of(w);
        f.any = true;
        append_utf8(f.text, static_cast<char32_t>(c));
    });
    glfwSetMouseButtonCallback(window, [](GLFWwindow* w, int button, int action, int mods) {
        InputFeed& f = feed_of(w);
        f.any = true;
        f.set_modifiers(mods);
        if (button < 0 || static_cast<std::size_t>(button) >= gui::kPointerButtons) return;
        const bool down = action == GLFW_PRESS;
        f.held.buttons[static_cast<std::size_t>(button)] = down;
        if (down) f.pressed[static_cast<std::size_t>(button)] = true;
    });
    glfwSetCursorPosCallback(window, [](GLFWwindow* w, double x, double y) {
        InputFeed& f = feed_of(w);
        f.any = true;
        f.held.pointer = ImVec2(static_cast<float>(x), static_cast<float>(y));
    });
    glfwSetCursorEnterCallback(window, [](GLFWwindow* w, int entered) {
        InputFeed& f = feed_of(w);
        f.any = true;
        if (!entered) f.held.pointer.reset();
    });
    glfwSetScrollCallback(window, [](GLFWwindow* w, double x, double y) {
        InputFeed& f = feed_of(w);
        f.any = true;
        f.scroll.x += static_cast<float>(x);
        f.scroll.y += static_cast<float>(y);
    });
    // GLFW 3.3 reports a drop but no drag hovering over the window.
    glfwSetDropCallback(window, [](GLFWwindow* w, int count, const char** paths) {
        InputFeed& f = feed_of(w);
        f.any = true;
        for (int i = 0; i < count; ++i)
            if (paths[i]) f.dropped.emplace_back(paths[i]);
    });
    glfwSetWindowFocusCallback(window, [](GLFWwindow* w, int focused) {
        InputFeed& f = feed_of(w);
        f.any = true;
        // Keys let go while another window had the focus never report their release.
        if (!focused) {
            f.held.held.reset();
            f.modifier_keys = {};
            f.held.modifiers = {};
        }
    });
    glfwSetWindowRefreshCallback(window, [](GLFWwindow* w) { feed_of(w).any = true; });
}

// The window system's cursor for the toolkit's.
class Cursors {
public:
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
        if (cursor == shown_) return;
        shown_ = cursor;
        if (cursor == ImGuiMouseCursor_None) {
            glfwSetInputMode(window, GLFW_CURSOR, GLFW_CURSOR_HIDDEN);
            return;
        }
        glfwSetInputMode(window, GLFW_CURSOR, GLFW_CURSOR_NORMAL);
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
        if (window) glfwDestroyWindow(window);
        if (initialised) glfwTerminate();
    }
};

WindowError failed(WindowError::Step step, std::string text) {
    if (!last_glfw_error().empty()) text += ": " + last_glfw_error();
    return {step, std::move(text)};
}

// The earliest of two optional delays.
std::optional<double> earliest(std::optional<double> a, std::optional<double> b) {
    if (!a) return b;
    if (!b) return a;
    return std::min(*a, *b);
}

void carry_out(GLFWwindow* window, const std::vector<gui::Gui::ViewportCommand>& commands) {
    for (gui::Gui::ViewportCommand c : commands) {
        switch (c) {
            case gui::Gui::ViewportCommand::Restore:
                if (glfwGetWindowAttrib(window, GLFW_ICONIFIED)) glfwRestoreWindow(window);
                break;
            case gui::Gui::ViewportCommand::Focus: glfwFocusWindow(window); break;
            case gui::Gui::ViewportCommand::Close: glfwSetWindowShouldClose(window, GLFW_TRUE); break;
        }
    }
}

}  // namespace

gpu::DeviceDescriptor default_device_request(const gpu::Adapter&) { return {"vantorel-window", std::nullopt}; }

std::string WindowError::debug() const {
    static constexpr const char* kSteps[] = {"Init", "Window", "Context", "Device", "Toolkit"};
    std::string quoted;
    for (char c : message) {
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return std::string(kSteps[static_cast<std::size_t>(step)]) + "(\"" + quoted + "\")";
}

std::expected<int, WindowError> run_native(const NativeOptions& options, const AppFactory& create) {
    using Step = WindowError::Step;
    last_glfw_error().clear();
    glfwSetErrorCallback(on_glfw_error);
    Glfw glfw;
    if (!glfwInit()) return std::unexpected(failed(Step::Init, "GLFW did not start"));
    glfw.initialised = true;
    // EGL, so that the graphics layer's headless and worker contexts can share objects with it.
    glfwWindowHint(GLFW_CLIENT_API, GLFW_OPENGL_API);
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
    glfwMakeContextCurrent(window);
    glfwSwapInterval(1);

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
                                      const char* text = glfwGetClipboardString(window);
                                      return std::string(text ? text : "");
                                  });
    {
        ImGuiContext* previous = ImGui::GetCurrentContext();
        ImGui::SetCurrentContext(toolkit->context());
        ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_HasMouseCursors;
        ImGui::SetCurrentContext(previous);
    }
    Cursors cursors;

    CreationContext context{*toolkit, *device, [] { glfwPostEmptyEvent(); }};
    auto app = create(context);
    if (!app) return app.error();
    App& a = **app;

    const double start = glfwGetTime();
    // The first frame at once; then when input arrives, a result wakes the wait or a repaint is due.
    std::optional<double> deadline = start;
    while (!glfwWindowShouldClose(window)) {
        const double now = glfwGetTime();
        if (!deadline) glfwWaitEvents();
        else if (*deadline <= now) glfwPollEvents();
        else glfwWaitEventsTimeout(*deadline - now);
        if (glfwWindowShouldClose(window)) break;
        const double frame_time = glfwGetTime();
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
        if (fb_width > 0 && fb_height > 0) {
            const auto w = static_cast<std::uint32_t>(fb_width), h = static_cast<std::uint32_t>(fb_height);
            toolkit->draw_window(w, h);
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
        if (had_input) delay = earliest(delay, 0.0);
        if (delay) deadline = earliest(deadline, glfwGetTime() + *delay);
    }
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
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
    auto saved = codecs::save_rgba8(path, image.width, image.height, image.pixels);
    if (!saved) std::cerr << "window screenshot: " << saved.error().message() << '\n';
    gui.send_viewport(gui::Gui::ViewportCommand::Close);
    gui.repaint().now();
    return saved.has_value();
}

}  // namespace vantorel::ui::window
