/*
 * Keeps GPU textures under names and gives ImGui an id for each. One map leads from name to key
 * and another from key to entry, and an id is the key with a tag bit set, so replacing a named
 * texture leaves ids already handed out valid. While in_frame_ is set, frees are queued, because
 * draw commands may still use the id, and frame_drawn() carries them out. resolve() turns an id
 * into the handle used for drawing.
 */
#include <cstdint>

#include "vantorel/gpu/gl_interop.hpp"
#include "vantorel/ui/gui/gui.hpp"

namespace vantorel::ui::gui {

namespace {

// Ids of this registry carry this bit; OpenGL names (the font atlas) never do.
constexpr std::uint64_t kRegistryTag = std::uint64_t{1} << 48;

// Needs 64-bit pointers to hold the tag: key 5 becomes 0x1000000000005.
ImTextureID to_id(std::uint64_t key) { return reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(key | kRegistryTag)); }
std::uint64_t to_key(ImTextureID id) { return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(id)); }

}  // namespace

ImTextureID TextureRegistry::add(std::string name, gpu::Texture texture) {
    gpu::gl::sample_for_toolkit(texture);
    if (auto id = find(name)) {
        entries_[to_key(*id) & ~kRegistryTag].texture = std::move(texture);
        return *id;
    }
    const std::uint64_t key = next_++;
    // The name is copied here because the next line moves it away.
    keys_.emplace(name, key);
    entries_.emplace(key, Entry{std::move(name), std::move(texture)});
    return to_id(key);
}

ImTextureID TextureRegistry::upload(std::string name, std::uint32_t width, std::uint32_t height,
                                    std::span<const std::uint8_t> rgba) {
    // Dividing avoids an overflow that width * height * 4 could hit. For 100 by 50, 19999 bytes
    // give 4999 pixels, then 49 rows, and are refused.
    if (width == 0 || height == 0 || rgba.size() / 4 / width < height) return nullptr;
    gpu::Texture texture;
    if (auto id = find(name)) {
        // A texture of the same size that allows copies is written in place; otherwise a new one
        // takes over the name.
        const gpu::Texture& current = entries_[to_key(*id) & ~kRegistryTag].texture;
        if (current.width() == width && current.height() == height && (current.usage() & gpu::texture_usage::copy_dst))
            texture = current;
    }
    if (!texture.valid()) {
        texture = device_->create_texture({"ui " + name,
                                           {width, height, 1},
                                           1,
                                           1,
                                           gpu::TextureFormat::Rgba8Unorm,
                                           gpu::texture_usage::texture_binding | gpu::texture_usage::copy_dst});
        if (!texture.valid()) return nullptr;
    }
    device_->queue()->write_texture({texture, 0, {}}, std::as_bytes(rgba.first(std::size_t{width} * height * 4)),
                                    {0, width * 4, height}, {width, height, 1});
    return add(std::move(name), std::move(texture));
}

void TextureRegistry::free(ImTextureID id) {
    const std::uint64_t key = to_key(id);
    // Ids without the tag, such as the font atlas, are not owned here and are left alone.
    if (!(key & kRegistryTag)) return;
    if (in_frame_) frees_.push_back(key & ~kRegistryTag);
    else erase(key & ~kRegistryTag);
}

void TextureRegistry::erase(std::uint64_t key) {
    auto it = entries_.find(key);
    if (it == entries_.end()) return;
    // This must come first, as the name it looks up lives in the entry erased next.
    keys_.erase(it->second.name);
    entries_.erase(it);
}

void TextureRegistry::free(std::string_view name) {
    if (auto id = find(name)) free(*id);
}

std::optional<ImTextureID> TextureRegistry::find(std::string_view name) const {
    auto it = keys_.find(name);
    if (it == keys_.end()) return std::nullopt;
    return to_id(it->second);
}

std::optional<TextureRegistry::Size> TextureRegistry::texture_size(ImTextureID id) const {
    const gpu::Texture t = texture(id);
    if (!t.valid()) return std::nullopt;
    return Size{t.width(), t.height()};
}

gpu::Texture TextureRegistry::texture(ImTextureID id) const {
    const std::uint64_t key = to_key(id);
    if (!(key & kRegistryTag)) return {};
    auto it = entries_.find(key & ~kRegistryTag);
    return it == entries_.end() ? gpu::Texture{} : it->second.texture;
}

void TextureRegistry::frame_drawn() {
    // A key queued twice does no harm, since erase() ignores keys it cannot find.
    for (std::uint64_t key : frees_) erase(key);
    frees_.clear();
    in_frame_ = false;
}

void* TextureRegistry::resolve(ImTextureID id) const {
    const std::uint64_t key = to_key(id);
    // An untagged id already is the handle, so it passes through; a tagged id with no entry gives
    // null.
    if (!(key & kRegistryTag)) return id;
    auto it = entries_.find(key & ~kRegistryTag);
    return it == entries_.end() ? nullptr : gpu::gl::texture_id(it->second.texture);
}

}  // namespace vantorel::ui::gui
