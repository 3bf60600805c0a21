#pragma once

// Runs UI bodies headlessly for tests: one headless device per test process, a fresh toolkit
// context per harness, frames of a body with scripted input on an explicit input clock, and the
// last frame read back upright as RGBA8 (written as PNG on request, for a person to look at).

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vantorel/codecs/picture.hpp"
#include "vantorel/gpu/gpu.hpp"
#include "vantorel/ui/gui/gui.hpp"
#include "vantorel/ui/gui/input.hpp"

// In a GoogleTest body: `name` becomes a UiHarness of w x h, or the test is skipped with the reason.
#define VANTOREL_UI_HARNESS(name, w, h)                                  \
    auto name##_made = ::vantorel::testing::UiHarness::create((w), (h)); \
    if (!name##_made) GTEST_SKIP() << name##_made.error();               \
    auto& name = **name##_made

namespace vantorel::testing {

// The test process's one headless device; null (with the cause in `why_not`) when there is none.
std::shared_ptr<gpu::Device> ui_device(std::string* why_not = nullptr);

// The RGBA bytes of one pixel.
struct Pixel {
    std::uint8_t r = 0, g = 0, b = 0, a = 0;
    bool operator==(const Pixel&) const = default;
    // Every channel within `tolerance` of the other's.
    bool near(const Pixel& other, int tolerance) const;
};
std::ostream& operator<<(std::ostream& out, const Pixel& p);

// A palette colour as the bytes an opaque square of it reads back as.
Pixel pixel_of(ui::gui::Rgba colour);
// A premultiplied colour composited over an opaque pixel.
Pixel over(ui::gui::Rgba top, Pixel below);
inline Pixel over(ui::gui::Rgba top, ui::gui::Rgba below) { return over(top, pixel_of(below)); }

class UiHarness {
public:
    using Body = std::function<void(ui::gui::Gui&)>;

    // A window of width x height points (1 pixel per point). Fails when there is no device.
    static std::expected<std::unique_ptr<UiHarness>, std::string> create(std::uint32_t width, std::uint32_t height);

    ui::gui::Gui& gui() { return *gui_; }
    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return height_; }

    // What each frame draws.
    void set_body(Body body) { body_ = std::move(body); }

    // One frame with the input as it stands and the events queued since the last frame; the clock
    // then moves on by `frame_step`.
    void frame();
    void frames(int count);
    // Moves the clock on without a frame.
    void advance(double seconds) { time_ += seconds; }
    double time() const { return time_; }
    double frame_step = 1.0 / 60.0;

    // Scripted input; each runs the frames it needs.
    void move_to(ImVec2 point);
    void press(ImVec2 point, int button = 0);
    void release(ImVec2 point, int button = 0);
    void click(ImVec2 point, int button = 0);
    void double_click(ImVec2 point, int button = 0);
    void drag(ImVec2 from, ImVec2 to, int steps = 4, int button = 0);
    // A key press (frame) and its release (next frame) with the modifiers held throughout.
    void key(ui::gui::Key key, ui::gui::Modifiers modifiers = {});
    // Queues events for the next frame only (several keys in one frame).
    void queue_key(ui::gui::Key key, ui::gui::Modifiers modifiers = {}, bool repeat = false);
    void hold_key(ui::gui::Key key, bool held);
    void hold_modifiers(ui::gui::Modifiers modifiers) { state_.modifiers = modifiers; }
    void hold_button(int button, bool held) { state_.buttons.at(static_cast<std::size_t>(button)) = held; }
    void type(std::string_view text);
    void drop(std::vector<std::filesystem::path> paths);
    // Items dragged over the window (or no more) from the next frame on.
    void hover_drag(bool hovering) { state_.drag_hover = hovering; }
    // Wheel steps at the pointer for one frame (positive dy scrolls up, as the wheel reports it).
    void scroll(float dx, float dy);

    // The input record of the last frame as the body left it (after its consumes).
    const ui::gui::Input& last_input() const { return last_input_; }
    // The repaint request of every frame so far, in order (absent: none asked for).
    const std::vector<std::optional<double>>& repaints() const { return repaints_; }
    const std::string& clipboard() const { return gui_->clipboard(); }

    // The last frame, upright and tightly packed.
    const codecs::Rgba8Image& pixels();
    Pixel pixel(std::uint32_t x, std::uint32_t y);
    // Writes the last frame as a PNG file.
    std::expected<void, std::string> write_png(const std::filesystem::path& path);

private:
    UiHarness() = default;

    std::unique_ptr<ui::gui::Gui> gui_;
    gpu::Texture target_;
    std::uint32_t width_ = 0, height_ = 0;
    Body body_;
    double time_ = 0.0;
    ui::gui::Input state_;  // what stays from frame to frame: held keys and buttons, pointer, modifiers
    std::vector<ui::gui::KeyEvent> queued_;
    std::string queued_text_;
    std::vector<std::filesystem::path> queued_drops_;
    ImVec2 queued_scroll_{0, 0};
    ui::gui::Input last_input_;
    std::vector<std::optional<double>> repaints_;
    std::optional<codecs::Rgba8Image> pixels_;
};

}  // namespace vantorel::testing
