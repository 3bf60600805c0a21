#pragma once

// The native window: GLFW with an OpenGL 4.5 core context made through EGL (so that the graphics
// layer's threads can share objects with it), the App created on it, and its frames run until it
// closes, each when input arrives, a result wakes it or a repaint is due.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "vantorel/codecs/picture.hpp"
#include "vantorel/gpu/gpu.hpp"

namespace vantorel::ui {

class App;

namespace gui {
class Gui;
}

namespace window {

struct NativeOptions {
    std::string title = "Vantorel Studio";
    std::string app_name = "Vantorel Studio";
    int width = 1440, height = 900;  // the inner size, in points
    int min_width = 1024, min_height = 680;
    // The device request for the window's adapter; empty: default_device_request.
    std::function<gpu::DeviceDescriptor(const gpu::Adapter&)> device_descriptor;
};

// The toolkit's own device request: WebGPU's default limits.
gpu::DeviceDescriptor default_device_request(const gpu::Adapter& adapter);

// What the runner hands the App's factory.
struct CreationContext {
    gui::Gui& gui;
    std::shared_ptr<gpu::Device> device;  // null: no GPU device
    // Wakes the window's event wait; callable from any thread while the window is open.
    std::function<void()> wake;
};

// Builds the App, or gives the exit status the program stops with (having said why).
using AppFactory = std::function<std::expected<std::unique_ptr<App>, int>(CreationContext&)>;

// A failed step of the runner, with the window system's description of the cause.
struct WindowError {
    enum class Step : std::uint8_t { Init, Window, Context, Device, Toolkit };
    Step step = Step::Init;
    std::string message;
    // Rust-like debug form: Init("GLFW did not start: ...").
    std::string debug() const;
};

// Opens the window, creates the App and runs its frames until the window closes; the App's exit
// status then.
std::expected<int, WindowError> run_native(const NativeOptions& options, const AppFactory& create);

// Writes the window's picture (8-bit RGBA, upright) to the path as a PNG through a temporary file,
// making the missing folders first, then closes the window. A picture that cannot be written is
// reported as "window screenshot: " and the error on standard error; false then.
bool window_screenshot_writer(const std::filesystem::path& path, gui::Gui& gui, const codecs::Rgba8Image& image);

}  // namespace window
}  // namespace vantorel::ui
