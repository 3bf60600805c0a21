/*
 * Feeds scripted input to a UI body frame by frame and reads the drawn picture back. state_ keeps
 * the pointer, buttons, held keys and modifiers from one frame to the next, while queued events,
 * text, drops and scroll last for a single frame(). The gestures change these and then call
 * frame(), which draws and moves the clock on. The picture is read from the GPU when first asked
 * for and kept until the next frame.
 */
#include "vantorel/testing/ui_harness.hpp"

#include <cmath>
#include <mutex>

#include "vantorel/codecs/export/export.hpp"

namespace vantorel::testing {

std::shared_ptr<gpu::Device> ui_device(std::string* why_not) {
    static std::once_flag once;
    static std::shared_ptr<gpu::Device> device;
    static std::string cause;
    // The device is asked for once per process. A failure is remembered too, so later callers get
    // the same cause without another attempt.
    std::call_once(once, [] {
        auto adapter = gpu::Instance::create().request_adapter();
        if (!adapter) {
            cause = "no headless GPU adapter";
            return;
        }
        auto made = adapter->request_device({"ui-test", {}});
        if (!made) cause = made.error().message;
        else device = *made;
    });
    if (!device && why_not) *why_not = cause;
    return device;
}

bool Pixel::near(const Pixel& o, int tolerance) const {
    const auto close = [&](int a, int b) { return a - b <= tolerance && b - a <= tolerance; };
    return close(r, o.r) && close(g, o.g) && close(b, o.b) && close(a, o.a);
}

std::ostream& operator<<(std::ostream& out, const Pixel& p) {
    return out << "(" << int(p.r) << ", " << int(p.g) << ", " << int(p.b) << ", " << int(p.a) << ")";
}

Pixel pixel_of(ui::gui::Rgba c) { return {c.r, c.g, c.b, c.a}; }

Pixel over(ui::gui::Rgba top, Pixel below) {
    // top is premultiplied, so its channel is added as it stands and only the lower one is scaled:
    // 100 at alpha 128 over 200 gives 100 + 200 * 127 / 255 = 199.6, rounded to 200.
    const auto channel = [&](std::uint8_t t, std::uint8_t b) {
        return static_cast<std::uint8_t>(std::lround(t + b * (1.0 - top.a / 255.0)));
    };
    return {channel(top.r, below.r), channel(top.g, below.g), channel(top.b, below.b), 255};
}

std::expected<std::unique_ptr<UiHarness>, std::string> UiHarness::create(std::uint32_t width, std::uint32_t height) {
    std::string why;
    auto device = ui_device(&why);
    if (!device) return std::unexpected(why);
    auto gui = ui::gui::Gui::create(device);
    if (!gui) return std::unexpected(gui.error());
    std::unique_ptr<UiHarness> harness(new UiHarness());
    harness->gui_ = std::move(*gui);
    harness->target_ = ui::gui::create_ui_target(*device, width, height);
    if (!harness->target_.valid()) return std::unexpected("the UI target cannot be made");
    harness->width_ = width;
    harness->height_ = height;
    return harness;
}

void UiHarness::frame() {
    ui::gui::Input input = state_;
    input.time = time_;
    input.events = std::move(queued_);
    input.text = std::move(queued_text_);
    input.dropped = std::move(queued_drops_);
    input.scroll = queued_scroll_;
    queued_scroll_ = ImVec2(0, 0);
    // A moved-from container may still hold something, so the queues are cleared outright lest
    // events show up in a second frame.
    queued_.clear();
    queued_text_.clear();
    queued_drops_.clear();
    gui_->begin_frame(std::move(input), ImVec2(static_cast<float>(width_), static_cast<float>(height_)));
    if (body_) body_(*gui_);
    gui_->end_frame();
    gui_->draw(target_);
    last_input_ = gui_->input();
    repaints_.push_back(gui_->repaint().take());
    // The target now holds a new picture, so the cached read-back goes, and references that
    // pixels() gave out end with it.
    pixels_.reset();
    time_ += frame_step;
}

void UiHarness::frames(int count) {
    for (int i = 0; i < count; ++i) frame();
}

void UiHarness::move_to(ImVec2 point) {
    state_.pointer = point;
    frame();
}

void UiHarness::press(ImVec2 point, int button) {
    state_.pointer = point;
    hold_button(button, true);
    frame();
}

void UiHarness::release(ImVec2 point, int button) {
    state_.pointer = point;
    hold_button(button, false);
    frame();
}

void UiHarness::click(ImVec2 point, int button) {
    move_to(point);
    press(point, button);
    release(point, button);
}

void UiHarness::double_click(ImVec2 point, int button) {
    move_to(point);
    press(point, button);
    release(point, button);
    // This press comes two frames after the first, about 33 ms on the input clock at the default
    // frame_step.
    press(point, button);
    release(point, button);
}

void UiHarness::drag(ImVec2 from, ImVec2 to, int steps, int button) {
    move_to(from);
    press(from, button);
    for (int i = 1; i <= steps; ++i) {
        // t is exactly 1 on the last step, so the pointer already rests at the end before the
        // release adds a frame there. The default 4 steps take 7 frames in all.
        const float t = static_cast<float>(i) / static_cast<float>(steps);
        state_.pointer = ImVec2(from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t);
        frame();
    }
    release(to, button);
}

void UiHarness::queue_key(ui::gui::Key key, ui::gui::Modifiers modifiers, bool repeat) {
    queued_.push_back({key, true, repeat, modifiers});
}

void UiHarness::hold_key(ui::gui::Key key, bool held) {
    state_.held.set(static_cast<std::size_t>(key), held);
}

void UiHarness::key(ui::gui::Key key, ui::gui::Modifiers modifiers) {
    // Put back at the end without a frame of its own, so modifiers set by hold_modifiers outlast
    // the key.
    const ui::gui::Modifiers before = state_.modifiers;
    state_.modifiers = modifiers;
    queue_key(key, modifiers);
    hold_key(key, true);
    frame();
    queued_.push_back({key, false, false, modifiers});
    hold_key(key, false);
    frame();
    state_.modifiers = before;
}

void UiHarness::type(std::string_view text) {
    queued_text_.append(text);
    frame();
}

void UiHarness::scroll(float dx, float dy) {
    queued_scroll_ = ImVec2(queued_scroll_.x + dx, queued_scroll_.y + dy);
    frame();
}

void UiHarness::drop(std::vector<std::filesystem::path> paths) {
    queued_drops_ = std::move(paths);
    frame();
}

const codecs::Rgba8Image& UiHarness::pixels() {
    if (!pixels_) {
        // A failed read-back is stored as an empty image, so callers see a width of 0 and no
        // second attempt is made before the next frame.
        auto read = ui::gui::read_back_ui_target(gui_->device(), target_);
        pixels_ = read ? std::move(*read) : codecs::Rgba8Image{};
    }
    return *pixels_;
}

Pixel UiHarness::pixel(std::uint32_t x, std::uint32_t y) {
    const auto& image = pixels();
    // This also catches the empty image of a failed read-back; the answer is then all zeros, alpha
    // included.
    if (x >= image.width || y >= image.height) return {};
    const auto* p = image.pixels.data() + (std::size_t{y} * image.width + x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

std::expected<void, std::string> UiHarness::write_png(const std::filesystem::path& path) {
    const auto& image = pixels();
    if (image.pixels.empty()) return std::unexpected("no frame was read back");
    std::vector<float> samples(image.pixels.size());
    // The encoder takes float samples, so bytes are mapped to the range 0 to 1, with 255 becoming
    // 1.0.
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = image.pixels[i] / 255.0f;
    ExportOptions options;
    options.format = ExportFormat::Png;
    options.keep_metadata = false;
    auto written = codecs::export_::encode_file(path, image.width, image.height, samples, options, true);
    if (!written) return std::unexpected("save PNG: " + written.error().message());
    return {};
}

}  // namespace vantorel::testing
