/*
 * Loads layer pictures on background threads and hands them out as textures. A first request
 * queues the path, a loader runs the job on it and sends the result through the channel, and a
 * later request drains the channel and uploads the pixels. The mutex guards the waiting list and
 * the stop flag; the maps have no lock, so requests must come from one thread.
 */
#include "vantorel/ui/views/masks/asset_cache.hpp"

#include <system_error>
#include <utility>

#include "vantorel/contract/log.hpp"

#include "vantorel/ui/views/edit/asset_picker.hpp"

namespace vantorel::ui {

AssetCache::AssetCache(Job job) : job_(job ? std::move(job) : Job(views::asset_picker::load_job)) {}

AssetCache::~AssetCache() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        waiting_.clear();
    }
    // Wakes the idle loaders; join then waits for jobs already running, since a loader sees the
    // flag only between jobs.
    ready_.notify_all();
    for (std::thread& t : threads_) t.join();
}

void AssetCache::drain(gui::Gui& gui) {
    while (std::optional<AssetMsg> msg = rx_->try_recv()) {
        ++received_;
        // The state stays without a texture, so a failed path is not queued again.
        if (!msg->picture) continue;
        State* state = state_of(msg->path);
        if (!state) continue;
        const codecs::Rgba8Image& picture = *msg->picture;
        const ImTextureID id = gui.textures().upload("asset:" + msg->path, picture);
        if (!id) continue;
        if (state->texture && state->texture->id != id) gui.textures().free(state->texture->id);
        state->texture = AssetTexture{id, picture.width, picture.height};
    }
}

// Remembers each spelling in by_text_, which holds pointers into states_, so entries there must
// not move.
AssetCache::State* AssetCache::state_of(std::string_view path) {
    if (const auto it = by_text_.find(path); it != by_text_.end()) return it->second;
    const auto key = states_.find(std::filesystem::path(path));
    if (key == states_.end()) return nullptr;
    by_text_.emplace(std::string(path), &key->second);
    return &key->second;
}

bool AssetCache::start_loaders() {
    if (!threads_.empty()) return true;
    try {
        for (std::size_t i = 0; i < kLoaders; ++i) threads_.emplace_back([this] { loader(); });
    } catch (const std::system_error& e) {
        log::get("vantorel_ui::asset_cache")->warn("no loader thread for layer pictures: {}", e.what());
    }
    return !threads_.empty();
}

void AssetCache::loader() {
    for (;;) {
        std::string path;
        {
            std::unique_lock lock(mutex_);
            ready_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
            if (stopping_) return;
            path = std::move(waiting_.front());
            waiting_.pop_front();
        }
        // Runs outside the lock, so other loaders can take paths meanwhile.
        job_(path, *tx_);
    }
}

std::optional<AssetTexture> AssetCache::get_or_load(gui::Gui& gui, std::string_view path) {
    if (!rx_) {
        auto [tx, rx] = channel<AssetMsg>(wake_);
        tx_.emplace(std::move(tx));
        rx_.emplace(std::move(rx));
    }
    drain(gui);
    if (const State* state = state_of(path)) return state->texture;
    if (!start_loaders()) return std::nullopt;  // tried again at the next request
    // Inserted before queueing, so the reply finds its state.
    State& state = states_[std::filesystem::path(path)];
    by_text_.emplace(std::string(path), &state);
    {
        std::lock_guard lock(mutex_);
        waiting_.emplace_back(path);
    }
    ++queued_;
    ready_.notify_one();
    return std::nullopt;
}

}  // namespace vantorel::ui
