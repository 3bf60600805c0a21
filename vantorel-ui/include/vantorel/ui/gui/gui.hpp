#pragma once

// The toolkit layer: Dear ImGui with its OpenGL 3 renderer on the GL context of a graphics-layer
// device, drawing into UI targets (rgba8unorm layer textures), with the program's input record,
// texture registry, per-id memory and repaint requests.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <vector>

#include <imgui.h>

#include "vantorel/codecs/picture.hpp"
#include "vantorel/engine/engine.hpp"
#include "vantorel/gpu/gpu.hpp"
#include "vantorel/ui/gui/input.hpp"

namespace vantorel::ui::gui {

// An 8-bit RGBA colour with premultiplied alpha, as the program's colour tables hold them.
struct Rgba {
    std::uint8_t r = 0, g = 0, b = 0, a = 255;
    bool operator==(const Rgba&) const = default;
};

// From #RRGGBBAA.
constexpr Rgba hex(std::uint32_t rrggbbaa) {
    return {static_cast<std::uint8_t>(rrggbbaa >> 24), static_cast<std::uint8_t>(rrggbbaa >> 16),
            static_cast<std::uint8_t>(rrggbbaa >> 8), static_cast<std::uint8_t>(rrggbbaa)};
}

// The toolkit blends straight alpha (SrcAlpha, OneMinusSrcAlpha), so a premultiplied colour is
// un-premultiplied where it enters the toolkit; a translucent fill then lands as a premultiplied
// "over". Opaque colours pass unchanged.
Rgba unpremultiply(Rgba c);
// The colour at `alpha` (0..1) of its opacity, premultiplied.
Rgba faded(Rgba c, float alpha);
ImU32 to_toolkit(Rgba c);
ImVec4 to_toolkit_vec(Rgba c);

// Typed values kept per toolkit id across frames (the toolkit's own storage holds numbers only).
class TempMemory {
public:
    // The value of type T under `id`; null when absent or stored with another type.
    template <class T>
    T* get(ImGuiID id) {
        auto it = slots_.find(id);
        if (it == slots_.end() || it->second.type != std::type_index(typeid(T))) return nullptr;
        return static_cast<T*>(it->second.value.get());
    }
    // The value under `id`, stored as `initial` first when absent or of another type.
    template <class T>
    T& get_or_insert(ImGuiID id, T initial = T{}) {
        if (T* existing = get<T>(id)) return *existing;
        return insert(id, std::move(initial));
    }
    template <class T>
    T& insert(ImGuiID id, T value) {
        auto stored = std::make_shared<T>(std::move(value));
        T& ref = *stored;
        slots_.insert_or_assign(id, Slot{std::type_index(typeid(T)), std::move(stored)});
        return ref;
    }
    void remove(ImGuiID id) { slots_.erase(id); }
    std::size_t size() const { return slots_.size(); }

private:
    struct Slot {
        std::type_index type;
        std::shared_ptr<void> value;
    };
    std::unordered_map<ImGuiID, Slot> slots_;
};

// Repaint requests of one frame: "now" or "after d seconds", keeping the earliest.
class Repaint {
public:
    void now() { after(0.0); }
    void after(double seconds);
    // The earliest delay asked for since the last take, in seconds; cleared.
    std::optional<double> take();
    std::optional<double> pending() const { return delay_; }

private:
    std::optional<double> delay_;
};

// Toolkit texture ids for layer textures (engine renders) and uploaded RGBA8 pictures, by name
// ("thumb-<id>", "merge-preview"). Ids stay valid while registered; an update keeps the id.
// A free asked for during a frame happens once that frame has been drawn.
class TextureRegistry {
public:
    explicit TextureRegistry(std::shared_ptr<gpu::Device> device) : device_(std::move(device)) {}

    // Registers (or re-points, keeping its id) the name to a sampled layer texture.
    ImTextureID add(std::string name, gpu::Texture texture);
    ImTextureID add(std::string name, const engine::RenderTarget& target) { return add(std::move(name), target.texture); }
    // Uploads straight-alpha RGBA8 bytes (width * height * 4, top row first) under the name; an
    // existing registration of the name is updated in place. Null for an empty or short picture.
    ImTextureID upload(std::string name, std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgba);
    ImTextureID upload(std::string name, const codecs::Rgba8Image& picture) {
        return upload(std::move(name), picture.width, picture.height, picture.pixels);
    }
    void free(ImTextureID id);
    void free(std::string_view name);

    std::optional<ImTextureID> find(std::string_view name) const;
    // The layer texture behind an id; invalid when the id is not registered.
    gpu::Texture texture(ImTextureID id) const;
    // The pixel size of a registered texture; nothing for an id this registry does not hold.
    struct Size {
        std::uint32_t width = 0, height = 0;
        bool operator==(const Size&) const = default;
    };
    std::optional<Size> texture_size(ImTextureID id) const;
    std::size_t size() const { return entries_.size(); }

    // For the renderer: frames open and close around the deferred frees.
    void frame_begun() { in_frame_ = true; }
    void frame_drawn();
    // The OpenGL texture of an id of this registry; ids of the toolkit's own (the font atlas)
    // pass unchanged; unknown ids of this registry give null.
    void* resolve(ImTextureID id) const;

private:
    struct Entry {
        std::string name;
        gpu::Texture texture;
    };
    // Names looked up by their text without a copy.
    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
    };
    void erase(std::uint64_t key);

    std::shared_ptr<gpu::Device> device_;
    std::unordered_map<std::uint64_t, Entry> entries_;
    std::unordered_map<std::string, std::uint64_t, NameHash, std::equal_to<>> keys_;  // by name
    std::uint64_t next_ = 1;
    bool in_frame_ = false;
    std::vector<std::uint64_t> frees_;
};

// A UI target: an rgba8unorm layer texture the toolkit draws into, that can be sampled and read back.
gpu::Texture create_ui_target(gpu::Device& device, std::uint32_t width, std::uint32_t height,
                              std::string_view label = "ui-target");
// Upright, tightly packed RGBA8 of a UI target: copied through a buffer (rows padded to
// copy_bytes_per_row_alignment), mapped, and its rows turned the right way up (the toolkit draws
// with OpenGL's lower-left origin).
std::expected<codecs::Rgba8Image, std::string> read_back_ui_target(gpu::Device& device, const gpu::Texture& target);
// The bytes of a texture-to-buffer copy a UI target's rows apart, `padded_row` bytes each: the
// bytes per row a copy of `width` RGBA8 pixels takes, a multiple of copy_bytes_per_row_alignment.
std::uint32_t padded_row_bytes(std::uint32_t width);
// A UI target's picture from such a copy: the first width * 4 bytes of each row, rows turned
// upright (buffer row 0 is the picture's bottom row). Null bytes where `mapped` is short.
codecs::Rgba8Image upright_rows(std::span<const std::byte> mapped, std::uint32_t width, std::uint32_t height,
                                std::uint32_t padded_row);

// One toolkit context with its renderer on a device's GL context, used on one thread.
class Gui {
public:
    // A fresh toolkit context (no ini or log file) with the OpenGL 3 renderer on the device.
    static std::expected<std::unique_ptr<Gui>, std::string> create(std::shared_ptr<gpu::Device> device);
    ~Gui();
    Gui(const Gui&) = delete;
    Gui& operator=(const Gui&) = delete;

    ImGuiContext* context() const { return context_; }
    gpu::Device& device() const { return *device_; }
    const std::shared_ptr<gpu::Device>& device_handle() const { return device_; }

    // Starts a frame of `display` points at 1.0 pixel per point: makes the context current and
    // hands the input record to the toolkit.
    void begin_frame(Input input, ImVec2 display);
    // This frame's input record: shortcuts consume from it.
    Input& input() { return input_; }
    const Input& input() const { return input_; }
    // Ends the frame's layout; the draw data is ready.
    void end_frame();
    // Draws the last ended frame into a UI target, cleared first to `clear` (straight alpha), then
    // carries out the frees asked for during the frame.
    bool draw(const gpu::Texture& target, const gpu::Color& clear = {0, 0, 0, 1}, std::string_view label = "ui");
    bool in_frame() const { return in_frame_; }

    // No widget holds the keyboard focus (no text field is being typed into).
    bool no_keyboard_focus() const;
    // An item the toolkit holds active has edited a value (a slider being dragged, a text field
    // being typed into): as the frame starts, from the item state so far.
    bool editing_item() const;

    TextureRegistry& textures() { return textures_; }
    TempMemory& memory() { return memory_; }
    // The Gui whose frame this thread is laying out, for widgets drawn without it in hand (the
    // tool cards' editors, the canvas tools); null outside a frame.
    static Gui* current();
    Repaint& repaint() { return repaint_; }

    // The part of the window not yet taken by panels this frame (the whole window at its start).
    ImVec2 free_min() const { return free_min_; }
    ImVec2 free_max() const { return free_max_; }
    void set_free_area(ImVec2 min, ImVec2 max) {
        free_min_ = min;
        free_max_ = max;
    }

    // The toolkit's clipboard: the last text it was given, and what it pastes.
    const std::string& clipboard() const { return clipboard_; }
    void set_clipboard(std::string text) { clipboard_ = std::move(text); }
    // The system's clipboard behind the toolkit's (the window's): texts copied go to `set` as
    // well, and pasting reads `get`.
    void set_system_clipboard(std::function<void(const std::string&)> set, std::function<std::string()> get) {
        system_clipboard_set_ = std::move(set);
        system_clipboard_get_ = std::move(get);
    }

    // ---- The window showing this context ----
    // Draws the last ended frame into the window's back buffer of width x height pixels (a window
    // device on its own thread), cleared first to `clear`, then carries out the deferred frees.
    bool draw_window(std::uint32_t width, std::uint32_t height, const gpu::Color& clear = {0, 0, 0, 1});
    // Commands to the window, carried out by the window runner after the frame.
    enum class ViewportCommand : std::uint8_t { Restore, Focus, Close };
    void send_viewport(ViewportCommand command) { viewport_commands_.push_back(command); }
    std::vector<ViewportCommand> take_viewport_commands() { return std::exchange(viewport_commands_, {}); }
    // Asks for the window's picture once this frame is drawn; the receiver gets it upright.
    using ScreenshotReceiver = std::function<void(Gui&, codecs::Rgba8Image)>;
    void request_screenshot(ScreenshotReceiver receiver) { screenshot_receiver_ = std::move(receiver); }
    ScreenshotReceiver take_screenshot_request() { return std::exchange(screenshot_receiver_, {}); }

private:
    explicit Gui(std::shared_ptr<gpu::Device> device);
    void forward_input();

    std::shared_ptr<gpu::Device> device_;
    ImGuiContext* context_ = nullptr;
    bool renderer_ready_ = false;  // the renderer's device objects exist (made by its first frame)
    bool in_frame_ = false;
    bool drawable_ = false;
    std::optional<double> last_time_;
    Input input_;
    TextureRegistry textures_;
    TempMemory memory_;
    Repaint repaint_;
    std::string clipboard_;
    ImVec2 free_min_{0, 0}, free_max_{0, 0};
    std::function<void(const std::string&)> system_clipboard_set_;
    std::function<std::string()> system_clipboard_get_;
    std::vector<ViewportCommand> viewport_commands_;
    ScreenshotReceiver screenshot_receiver_;

    // The draw data of the last ended frame with this registry's ids turned into OpenGL names;
    // null when there is none.
    ImDrawData* resolved_draw_data();
};

}  // namespace vantorel::ui::gui
