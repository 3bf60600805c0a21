#pragma once

// Small toolkit textures of the picture files recipes name by path (layer cards, layer placement,
// asset tiles), loaded in the background without ever blocking the UI thread: the first request
// queues one load and answers none; a later frame finds the texture. Loads run on a pool of four
// loader threads, started with the first request and joined when the cache goes; each path is
// loaded once, and a failed load is not tried again.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include <imgui.h>

#include "vantorel/codecs/picture.hpp"
#include "vantorel/ui/app/channel.hpp"
#include "vantorel/ui/gui/gui.hpp"

namespace vantorel::ui {

// One finished load: the path as requested and its picture (none when it failed).
struct AssetMsg {
    std::string path;
    std::optional<codecs::Rgba8Image> picture;
};
using AssetSender = Sender<AssetMsg>;

// A loaded picture's texture and its pixel size.
struct AssetTexture {
    ImTextureID id = nullptr;
    std::uint32_t width = 0, height = 0;
    bool operator==(const AssetTexture&) const = default;
};

class AssetCache {
public:
    // The body of one load: decodes the path and sends exactly one message.
    using Job = std::function<void(const std::string& path, const AssetSender& tx)>;
    static constexpr std::size_t kLoaders = 4;

    // `job` empty: asset_picker::load_job.
    explicit AssetCache(Job job = {});
    ~AssetCache();
    AssetCache(const AssetCache&) = delete;
    AssetCache& operator=(const AssetCache&) = delete;

    // Runs after each finished load (the window wakes with it); set before the first request.
    void set_wake(std::function<void()> wake) { wake_ = std::move(wake); }

    // Takes the finished loads (their textures named "asset:" and the path, made here on the UI
    // thread), then the path's texture; none while it loads or after its load failed. Paths are
    // one key when their components agree ("d//a.png" and "d/a.png"). UI thread only.
    std::optional<AssetTexture> get_or_load(gui::Gui& gui, std::string_view path);

    // Loads queued since the cache was made.
    std::size_t loads_queued() const { return queued_; }
    // A queued load has not been taken yet (its texture is not shown).
    bool loading() const { return received_ < queued_; }

private:
    struct State {
        std::optional<AssetTexture> texture;  // none: loading, or failed for good
    };
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };

    void drain(gui::Gui& gui);
    State* state_of(std::string_view path);
    bool start_loaders();
    void loader();

    Job job_;
    std::function<void()> wake_;
    std::optional<AssetSender> tx_;
    std::optional<Receiver<AssetMsg>> rx_;
    // Each key's state, and the texts seen so far pointing at it (a lookup without allocating).
    std::map<std::filesystem::path, State> states_;
    std::unordered_map<std::string, State*, TextHash, std::equal_to<>> by_text_;
    std::size_t queued_ = 0, received_ = 0;

    // The pool: paths waiting, the stop flag, the threads.
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::string> waiting_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace vantorel::ui
