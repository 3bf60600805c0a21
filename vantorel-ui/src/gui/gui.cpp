/*
 * Runs a Dear ImGui context on a GPU device through the toolkit's OpenGL renderer and turns
 * laid-out frames into pixels. A frame starts in begin_frame, which takes the input and readies
 * the fonts, and closes in end_frame; draw and draw_window then render the draw data that frame
 * left behind, into a texture or a window. Methods that touch the toolkit first make this Gui's
 * context current, because the toolkit works on one global context. The free functions convert
 * premultiplied colours to the toolkit's straight alpha and read a rendered target back as an
 * upright image.
 */
#include "vantorel/ui/gui/gui.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include <backends/imgui_impl_opengl3.h>
#include <imgui_internal.h>

#include "current_context.hpp"
#include "vantorel/gpu/gl_interop.hpp"
#include "vantorel/ui/gui/theme.hpp"

namespace vantorel::ui::gui {

// Divides each channel by alpha and rounds: 64 at alpha 128 gives 127.5 and so 128. A channel
// larger than its alpha would pass 255 and is capped there. Alpha 0 returns early, as there is
// nothing to divide by.
Rgba unpremultiply(Rgba c) {
    if (c.a == 255) return c;
    if (c.a == 0) return {0, 0, 0, 0};
    const auto channel = [&](std::uint8_t v) {
        return static_cast<std::uint8_t>(std::min(255L, std::lround(v * 255.0 / c.a)));
    };
    return {channel(c.r), channel(c.g), channel(c.b), c.a};
}

// Colours are premultiplied, so fading scales the channels together with alpha: {200, 100, 0, 255}
// at 0.5 becomes {100, 50, 0, 128}. Factors outside 0 to 1 are clamped.
Rgba faded(Rgba c, float alpha) {
    const float a = std::clamp(alpha, 0.0f, 1.0f);
    const auto scale = [&](std::uint8_t v) { return static_cast<std::uint8_t>(std::lround(v * a)); };
    return {scale(c.r), scale(c.g), scale(c.b), scale(c.a)};
}

// The toolkit's renderer multiplies by alpha while blending, so a premultiplied colour passed
// unchanged would be darkened twice.
ImU32 to_toolkit(Rgba c) {
    const Rgba s = unpremultiply(c);
    return IM_COL32(s.r, s.g, s.b, s.a);
}

ImVec4 to_toolkit_vec(Rgba c) {
    const Rgba s = unpremultiply(c);
    return {s.r / 255.0f, s.g / 255.0f, s.b / 255.0f, s.a / 255.0f};
}

// Keeps the soonest request: 0.5 followed by 2 stays 0.5. Negative, infinite and NaN delays count
// as 0, which means at once.
void Repaint::after(double seconds) {
    const double d = std::isfinite(seconds) ? std::max(seconds, 0.0) : 0.0;
    if (!delay_ || d < *delay_) delay_ = d;
}

// Empties the slot, so a request is handed out once; the result is empty when nothing was asked
// for since the last call.
std::optional<double> Repaint::take() {
    auto d = delay_;
    delay_.reset();
    return d;
}

gpu::Texture create_ui_target(gpu::Device& device, std::uint32_t width, std::uint32_t height, std::string_view label) {
    // read_back_ui_target depends on this format and on copy_src; change them together.
    return device.create_texture({std::string(label),
                                  {width, height, 1},
                                  1,
                                  1,
                                  gpu::TextureFormat::Rgba8Unorm,
                                  gpu::texture_usage::render_attachment | gpu::texture_usage::copy_src |
                                      gpu::texture_usage::texture_binding});
}

// Copies the texture into a mappable buffer, waits for the GPU and returns the rows turned
// upright. It blocks the caller until the copy can be read.
std::expected<codecs::Rgba8Image, std::string> read_back_ui_target(gpu::Device& device, const gpu::Texture& target) {
    if (!target.valid() || target.format() != gpu::TextureFormat::Rgba8Unorm)
        return std::unexpected("the UI target is not an rgba8unorm texture");
    const std::uint32_t w = target.width(), h = target.height();
    const std::uint32_t padded = padded_row_bytes(w);
    gpu::Buffer buffer = device.create_buffer(
        {"ui-read-back", std::uint64_t{padded} * h, gpu::buffer_usage::map_read | gpu::buffer_usage::copy_dst});
    gpu::CommandEncoder encoder = device.create_command_encoder("ui-read-back");
    encoder.copy_texture_to_buffer({target, 0, {}}, {buffer, {0, padded, h}}, {w, h, 1});
    device.queue()->submit(encoder.finish());
    std::optional<gpu::MapStatus> status;
    // The callback writes to a local by reference, so it has to run before this function returns.
    // The poll below comes before status is read; a status still empty then counts as failure.
    buffer.map_async(gpu::MapMode::Read, 0, buffer.size(), [&](gpu::MapStatus s) { status = s; });
    device.poll(true);
    if (status != gpu::MapStatus::Success) return std::unexpected("the UI target cannot be read back");
    // The pixels are copied out here, before unmap ends the life of the mapped range.
    codecs::Rgba8Image image = upright_rows(buffer.mapped_range(0, buffer.size()), w, h, padded);
    buffer.unmap();
    return image;
}

// Rounds four bytes per pixel up to the copy alignment. With an alignment of 256, a width of 100
// needs 400 bytes and gets a row of 512, while a width of 64 fits 256 exactly.
std::uint32_t padded_row_bytes(std::uint32_t width) {
    const std::uint32_t align = gpu::copy_bytes_per_row_alignment;
    return (width * 4 + align - 1) / align * align;
}

// Copies rows in reverse order and drops their padding: with a height of 3, picture row 0 comes
// from mapped row 2.
codecs::Rgba8Image upright_rows(std::span<const std::byte> mapped, std::uint32_t width, std::uint32_t height,
                                std::uint32_t padded_row) {
    const std::size_t row = std::size_t{width} * 4;
    codecs::Rgba8Image image{width, height, std::vector<std::uint8_t>(row * height)};
    // OpenGL's bottom row is the texture's row 0: the picture's top row is the last one.
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::size_t from = std::size_t{height - 1 - y} * padded_row;
        // A row that would reach past the mapping is skipped and stays zero, which is transparent
        // black, because the vector starts zeroed.
        if (from + row > mapped.size()) continue;
        std::memcpy(image.pixels.data() + std::size_t{y} * row, mapped.data() + from, row);
    }
    return image;
}

namespace {

// The toolkit's named keys, for its text fields and navigation.
constexpr std::pair<ImGuiKey, Key> kKeyMap[] = {
    {ImGuiKey_Tab, Key::Tab},         {ImGuiKey_LeftArrow, Key::Left},   {ImGuiKey_RightArrow, Key::Right},
    {ImGuiKey_UpArrow, Key::Up},      {ImGuiKey_DownArrow, Key::Down},   {ImGuiKey_PageUp, Key::PageUp},
    {ImGuiKey_PageDown, Key::PageDown}, {ImGuiKey_Home, Key::Home},      {ImGuiKey_End, Key::End},
    {ImGuiKey_Insert, Key::Insert},   {ImGuiKey_Delete, Key::Delete},    {ImGuiKey_Backspace, Key::Backspace},
    {ImGuiKey_Space, Key::Space},     {ImGuiKey_Enter, Key::Enter},      {ImGuiKey_Escape, Key::Escape},
    {ImGuiKey_KeyPadEnter, Key::KeypadEnter}, {ImGuiKey_A, Key::A},      {ImGuiKey_C, Key::C},
    {ImGuiKey_V, Key::V},             {ImGuiKey_X, Key::X},              {ImGuiKey_Y, Key::Y},
    {ImGuiKey_Z, Key::Z},
};
static_assert(kKeyCount <= 512, "keys index the toolkit's key array");

// The Gui laying out a frame on this thread.
thread_local Gui* t_current = nullptr;

}  // namespace

// Set by begin_frame and cleared when that Gui ends its frame or is destroyed, so it is null
// between frames.
Gui* Gui::current() { return t_current; }

// Members are initialised in the order of their declaration, so device_ has to be declared before
// textures_, whose initialiser moves the pointer away.
Gui::Gui(std::shared_ptr<gpu::Device> device) : device_(device), textures_(std::move(device)) {}

// Returns a ready Gui or an error text, and puts the caller's toolkit context back in both cases.
std::expected<std::unique_ptr<Gui>, std::string> Gui::create(std::shared_ptr<gpu::Device> device) {
    if (!device) return std::unexpected("no GPU device");
    std::unique_ptr<Gui> gui(new Gui(device));
    ImGuiContext* previous = ImGui::GetCurrentContext();
    gui->context_ = ImGui::CreateContext();
    // The toolkit keeps an earlier current context current; the new one is set up as itself.
    ImGui::SetCurrentContext(gui->context_);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;  // nothing is written into the current folder
    io.LogFilename = nullptr;
    io.BackendPlatformName = "vantorel";
    // The context keeps this raw pointer for the clipboard callbacks, so the Gui must stay at one
    // address for as long as the context lives.
    io.ClipboardUserData = gui.get();
    io.SetClipboardTextFn = [](void* self, const char* text) {
        auto* gui = static_cast<Gui*>(self);
        gui->clipboard_ = text ? text : "";
        if (gui->system_clipboard_set_) gui->system_clipboard_set_(gui->clipboard_);
    };
    // The returned pointer refers to clipboard_, which keeps the text alive after the callback
    // returns.
    io.GetClipboardTextFn = [](void* self) {
        auto* gui = static_cast<Gui*>(self);
        if (gui->system_clipboard_get_) gui->clipboard_ = gui->system_clipboard_get_();
        return gui->clipboard_.c_str();
    };
    // The map holds Key's own numbers, so forward_input can index KeysDown by Key without
    // translating.
    for (const auto& [toolkit, key] : kKeyMap) io.KeyMap[toolkit] = static_cast<int>(key);
    bool ready = gpu::gl::make_current(*device) && ImGui_ImplOpenGL3_Init("#version 450");
    ImGui::SetCurrentContext(previous == gui->context_ ? nullptr : previous);
    if (!ready) {
        // Clearing context_ makes the destructor return early; otherwise it would shut down a
        // renderer that never started and destroy the context twice.
        ImGui::DestroyContext(std::exchange(gui->context_, nullptr));
        return std::unexpected("the toolkit's OpenGL renderer cannot start on the device");
    }
    return gui;
}

// The renderer is shut down first, while its context still exists and OpenGL is current. The
// previous context is restored unless it was this one, which would leave a dangling pointer.
Gui::~Gui() {
    if (t_current == this) t_current = nullptr;
    if (!context_) return;
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(context_);
    if (gpu::gl::make_current(*device_)) ImGui_ImplOpenGL3_Shutdown();
    ImGui::DestroyContext(context_);
    ImGui::SetCurrentContext(previous == context_ ? nullptr : previous);
}

void Gui::forward_input() {
    ImGuiIO& io = ImGui::GetIO();
    // The toolkit reads a position of -FLT_MAX as no mouse, so nothing stays hovered once the
    // pointer has left.
    io.MousePos = input_.pointer ? *input_.pointer : ImVec2(-FLT_MAX, -FLT_MAX);
    for (std::size_t i = 0; i < kPointerButtons; ++i) io.MouseDown[i] = input_.buttons[i];
    io.MouseWheel = input_.scroll.y;
    io.MouseWheelH = input_.scroll.x;
    io.KeyCtrl = input_.modifiers.ctrl;
    io.KeyShift = input_.modifiers.shift;
    io.KeyAlt = input_.modifiers.alt;
    io.KeySuper = input_.modifiers.super;
    for (std::size_t k = 0; k < kKeyCount; ++k) io.KeysDown[k] = input_.held.test(k);
    // A key pressed and let go within one frame still reaches the toolkit as down in this frame.
    for (const auto& e : input_.events)
        if (e.down && e.key != Key::None) io.KeysDown[static_cast<std::size_t>(e.key)] = true;
    if (!input_.text.empty()) io.AddInputCharactersUTF8(input_.text.c_str());
}

void Gui::begin_frame(Input input, ImVec2 display) {
    ImGui::SetCurrentContext(context_);
    // A frame left open is closed first. end_frame clears t_current, so it is set only afterwards.
    if (in_frame_) end_frame();
    t_current = this;
    input_ = std::move(input);
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = display;
    set_free_area(ImVec2(0, 0), display);
    io.DisplayFramebufferScale = ImVec2(1.0f, 1.0f);
    // The first frame has no earlier time and assumes 1/60 second. The floor of 0.0001 covers a
    // clock that stands still or steps back, since the toolkit requires a positive step.
    const double delta = last_time_ ? input_.time - *last_time_ : 1.0 / 60.0;
    io.DeltaTime = static_cast<float>(std::max(delta, 1e-4));
    last_time_ = input_.time;
    forward_input();
    gpu::gl::make_current(*device_);
    // Characters typed now and those earlier frames asked for are baked before the frame starts.
    theme::want_glyphs(input_.text);
    // Has to come before NewFrame, which locks the atlas; a locked atlas is refused and its glyphs
    // would wait another frame.
    theme::bake_wanted_glyphs(context_);
    // Fonts installed or rebuilt after the renderer made its atlas texture need a new one.
    if (renderer_ready_ && !io.Fonts->IsBuilt()) {
        // The first frame skips this because the renderer's own NewFrame creates its texture then.
        ImGui_ImplOpenGL3_DestroyFontsTexture();
        ImGui_ImplOpenGL3_CreateFontsTexture();
    }
    ImGui_ImplOpenGL3_NewFrame();
    renderer_ready_ = true;
    textures_.frame_begun();
    ImGui::NewFrame();
    in_frame_ = true;
}

void Gui::end_frame() {
    if (!in_frame_) return;
    ImGui::SetCurrentContext(context_);
    ImGui::Render();
    // Text drawn with glyphs still to bake is drawn again once they are; an item let go after an
    // edit gets the frame that sees it let go.
    const ImGuiContext& g = *GImGui;
    // For example, an edited field with id 7 was active last frame and the active id is now 0: one
    // more frame is requested.
    const bool let_go_after_edit = g.ActiveIdPreviousFrame != 0 && g.ActiveId != g.ActiveIdPreviousFrame &&
                                   g.ActiveIdPreviousFrameHasBeenEditedBefore;
    if (theme::glyphs_wanted(context_) || let_go_after_edit) repaint_.now();
    in_frame_ = false;
    if (t_current == this) t_current = nullptr;
    drawable_ = true;
}

// The target is cleared even when there is no draw data. The texture store hears of the draw
// whether or not it succeeded.
bool Gui::draw(const gpu::Texture& target, const gpu::Color& clear, std::string_view label) {
    CurrentContext current(context_);
    ImDrawData* data = resolved_draw_data();
    const bool drawn = gpu::gl::draw_pass(*device_, {target.create_view(), gpu::LoadOp::Clear, gpu::StoreOp::Store, clear},
                                          label, [&] {
                                              if (data) ImGui_ImplOpenGL3_RenderDrawData(data);
                                          });
    textures_.frame_drawn();
    return drawn;
}

bool Gui::no_keyboard_focus() const {
    CurrentContext current(context_);
    return !ImGui::GetIO().WantTextInput;
}

bool Gui::editing_item() const {
    CurrentContext current(context_);
    const ImGuiContext& g = *GImGui;
    // A text field counts from its activation: its first character is already part of the edit.
    return g.ActiveId != 0 && (g.ActiveIdHasBeenEditedBefore || g.IO.WantTextInput);
}

// Replaces the picture names in the draw commands with the renderer's textures, in place. Returns
// null before the first finished frame, and while a new frame is being laid out, when the toolkit
// marks the old data invalid.
ImDrawData* Gui::resolved_draw_data() {
    ImDrawData* data = drawable_ ? ImGui::GetDrawData() : nullptr;
    if (!data || !data->Valid) return nullptr;
    for (int l = 0; l < data->CmdListsCount; ++l) {
        for (ImDrawCmd& cmd : data->CmdLists[l]->CmdBuffer) {
            if (cmd.UserCallback) continue;
            void* name = textures_.resolve(cmd.TextureId);
            if (name) cmd.TextureId = name;
            else cmd.ElemCount = 0;  // a freed picture draws nothing
        }
    }
    return data;
}

// Goes through the same steps as draw, with the window's size given by the caller in place of a
// target texture.
bool Gui::draw_window(std::uint32_t width, std::uint32_t height, const gpu::Color& clear) {
    CurrentContext current(context_);
    ImDrawData* data = resolved_draw_data();
    const bool drawn = gpu::gl::draw_window(*device_, width, height, clear, [&] {
        if (data) ImGui_ImplOpenGL3_RenderDrawData(data);
    });
    textures_.frame_drawn();
    return drawn;
}

}  // namespace vantorel::ui::gui
