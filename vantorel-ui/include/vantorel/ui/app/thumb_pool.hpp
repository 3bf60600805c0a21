#pragma once

// Grid thumbnails: a pool of decode threads fed newest request first, and the UI thread's cache of
// the finished thumbnails as toolkit textures named "thumb-<id>", least recently used dropped first.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <imgui.h>

#include "vantorel/codecs/picture.hpp"
#include "vantorel/ui/app/jobs.hpp"

namespace vantorel::ui {

namespace gui {
class TextureRegistry;
}

namespace thumb_pool {

inline constexpr std::size_t kWorkers = 4;
inline constexpr std::size_t kJobLimit = 256;
inline constexpr std::uint32_t kSide = 480;
inline constexpr std::size_t kCacheCapacity = 1000;

struct Job {
    std::int64_t photo = 0;
    std::string path;
};

// Makes one thumbnail; the error text when it cannot.
using Decode = std::function<std::expected<codecs::Rgba8Image, std::string>(const std::filesystem::path&)>;

// codecs::load_thumbnail at 480 px.
std::expected<codecs::Rgba8Image, std::string> load(const std::filesystem::path& path);

// The job list shared by the requester and the workers.
struct Queue {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Job> jobs;  // newest at the back
    bool stopping = false;
    std::uint64_t wakes = 0;  // one per request
    Decode decode;
};

// The body of a pool thread: takes the newest job, decodes it outside the lock and sends Thumbnail
// or ThumbnailFailed. Ends on the stop flag, when the receiving end is gone, or on an exception.
void decode_worker(const JobSender& tx, const std::shared_ptr<Queue>& queue);

}  // namespace thumb_pool

// The decode threads of the thumbnails. Dropping the pool stops and joins them; a decode under way
// is finished first.
class ThumbPool {
public:
    struct Options {
        std::size_t workers = thumb_pool::kWorkers;
        std::size_t limit = thumb_pool::kJobLimit;
        thumb_pool::Decode decode;  // empty: thumb_pool::load
    };

    ThumbPool(JobSender tx, Options options);
    ~ThumbPool();
    ThumbPool(const ThumbPool&) = delete;
    ThumbPool& operator=(const ThumbPool&) = delete;

    // Appends the job and wakes one worker; the oldest jobs beyond the limit are taken out and
    // returned, oldest first.
    std::vector<thumb_pool::Job> push(thumb_pool::Job job);
    std::size_t queued() const;
    std::uint64_t wakes() const;
    // Starts the workers of a pool made with none (tests queue before any worker runs).
    void start_workers(std::size_t count);

private:
    JobSender tx_;
    std::size_t limit_;
    std::shared_ptr<thumb_pool::Queue> queue_;
    std::vector<std::thread> threads_;
};

// The UI thread's thumbnails. Only the UI thread touches it.
struct ThumbCache {
    std::unordered_map<std::int64_t, ImTextureID> textures;
    std::unordered_map<std::int64_t, std::uint64_t> last_use;
    std::uint64_t tick = 0;
    std::unordered_set<std::int64_t> in_flight;
    // Photos whose thumbnail could not be made: not asked for again until their file is rewritten.
    std::unordered_set<std::int64_t> failed;
    std::unique_ptr<ThumbPool> pool;
    // How the pool is made on the first request.
    ThumbPool::Options pool_options;

    // Makes sure the thumbnail exists or is on its way: cached, pending and failed photos cost no
    // allocation; a new one is queued (the pool starts on the first).
    void request(std::int64_t id, std::string path, const JobSender& tx);
    void touch(std::int64_t id);
    // Drops the least recently used entries of last_use (by tick, then id) down to nine tenths of
    // the capacity once it holds more than the capacity; the dropped ids, in that order.
    std::vector<std::int64_t> evict(std::size_t capacity);

    // A thumbnail arrived: its texture (replacing an older one) counts as a use; the oldest beyond
    // the cache's capacity are released.
    void arrived(std::int64_t id, std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgba,
                 gui::TextureRegistry& registry);
    // A thumbnail could not be made.
    void arrival_failed(std::int64_t id);
    // The photo's file was rewritten: its texture is released and it may be asked for again.
    void forget(std::int64_t id, gui::TextureRegistry& registry);

    bool has_failed(std::int64_t id) const { return failed.contains(id); }
    // Thumbnails that have arrived, failed ones included (screenshot readiness).
    std::size_t settled() const { return textures.size() + failed.size(); }
};

// The toolkit texture name of a photo's thumbnail.
std::string thumb_texture_name(std::int64_t id);

}  // namespace vantorel::ui
