/*
 * Decodes photo thumbnails on background threads and keeps a bounded number of them as textures.
 * ThumbCache::request marks a photo as in flight and queues it in ThumbPool, whose workers take
 * the newest job first and send the outcome through a JobSender; arrived or arrival_failed then
 * takes that outcome and clears the mark. Pool and workers share one queue under its mutex, while
 * the cache's own maps have no lock, so calls on the cache must not overlap.
 */
#include "vantorel/ui/app/thumb_pool.hpp"

#include <algorithm>
#include <exception>
#include <utility>

#include "vantorel/codecs/decode/open.hpp"
#include "vantorel/contract/log.hpp"
#include "vantorel/ui/gui/gui.hpp"

namespace vantorel::ui {

std::string thumb_texture_name(std::int64_t id) { return "thumb-" + std::to_string(id); }

namespace thumb_pool {

std::expected<codecs::Rgba8Image, std::string> load(const std::filesystem::path& path) {
    auto thumb = codecs::load_thumbnail(path, kSide);
    if (!thumb) return std::unexpected(thumb.error().message());
    return std::move(*thumb);
}

namespace {

// The newest job, or none once the pool stops.
std::optional<Job> take(Queue& queue) {
    // Stopping is tested before the jobs, so whatever is still queued at shutdown stays undecoded.
    // The lock ends with this function, which lets several workers decode at the same time.
    std::unique_lock lock(queue.mutex);
    queue.wake.wait(lock, [&] { return queue.stopping || !queue.jobs.empty(); });
    if (queue.stopping) return std::nullopt;
    Job job = std::move(queue.jobs.back());
    queue.jobs.pop_back();
    return job;
}

}  // namespace

void decode_worker(const JobSender& tx, const std::shared_ptr<Queue>& queue) {
    // An exception leaving a thread's function would call std::terminate, so it is caught here.
    try {
        while (auto job = take(*queue)) {
            auto thumb = queue->decode(job->path);
            const bool sent = thumb ? tx.send(job::Thumbnail{job->photo, thumb->width, thumb->height,
                                                             std::move(thumb->pixels)})
                                    : tx.send(job::ThumbnailFailed{job->photo});
            if (!sent) return;
        }
    } catch (const std::exception& e) {
        log::get("vantorel_ui::thumb_pool")->error("a thumbnail worker ended: {}", e.what());
    }
}

}  // namespace thumb_pool

// ---- ThumbPool ----

ThumbPool::ThumbPool(JobSender tx, Options options)
    : tx_(std::move(tx)), limit_(options.limit), queue_(std::make_shared<thumb_pool::Queue>()) {
    // Set before any worker starts, because the workers read it without the mutex.
    queue_->decode = options.decode ? std::move(options.decode) : thumb_pool::Decode(thumb_pool::load);
    start_workers(options.workers);
}

// Setting the flag under the mutex keeps a worker that has just tested its condition from missing
// the wake. A busy worker finishes its decode first, so this can block for that long.
ThumbPool::~ThumbPool() {
    {
        std::lock_guard lock(queue_->mutex);
        queue_->stopping = true;
    }
    queue_->wake.notify_all();
    for (std::thread& t : threads_) t.join();
}

void ThumbPool::start_workers(std::size_t count) {
    for (std::size_t i = 0; i < count; ++i)
        threads_.emplace_back([tx = tx_, queue = queue_] { thumb_pool::decode_worker(tx, queue); });
}

// Returns the oldest jobs pushed out by the limit, which the caller must stop counting as pending.
// With a limit of 2 and jobs 1 and 2 waiting, pushing 3 returns job 1.
std::vector<thumb_pool::Job> ThumbPool::push(thumb_pool::Job job) {
    std::vector<thumb_pool::Job> dropped;
    {
        std::lock_guard lock(queue_->mutex);
        queue_->jobs.push_back(std::move(job));
        while (queue_->jobs.size() > limit_) {
            dropped.push_back(std::move(queue_->jobs.front()));
            queue_->jobs.pop_front();
        }
        ++queue_->wakes;
    }
    queue_->wake.notify_one();
    return dropped;
}

std::size_t ThumbPool::queued() const {
    std::lock_guard lock(queue_->mutex);
    return queue_->jobs.size();
}

std::uint64_t ThumbPool::wakes() const {
    std::lock_guard lock(queue_->mutex);
    return queue_->wakes;
}

// ---- ThumbCache ----

void ThumbCache::request(std::int64_t id, std::string path, const JobSender& tx) {
    // Cached and pending photos cost two lookups at most; a failed one three.
    if (textures.contains(id) || in_flight.contains(id) || failed.contains(id)) return;
    in_flight.insert(id);
    if (!pool) pool = std::make_unique<ThumbPool>(tx, pool_options);
    // A dropped job reaches no worker, so its mark goes here; otherwise the photo could not be
    // requested again.
    for (const thumb_pool::Job& dropped : pool->push({id, std::move(path)})) in_flight.erase(dropped.photo);
}

// Each use gets a higher tick, so the lowest ticks belong to the photos unused for longest.
void ThumbCache::touch(std::int64_t id) { last_use.insert_or_assign(id, ++tick); }

std::vector<std::int64_t> ThumbCache::evict(std::size_t capacity) {
    const std::size_t n = last_use.size();
    if (n <= capacity) return {};
    std::vector<std::pair<std::uint64_t, std::int64_t>> order;
    order.reserve(n);
    for (const auto& [id, t] : last_use) order.emplace_back(t, id);
    // Goes below the capacity so that the next arrival does not evict again: with a capacity of
    // 100 and 101 entries, 101 - 90 = 11 go and 90 stay.
    const std::size_t drop = n - capacity * 9 / 10;
    std::ranges::partial_sort(order, order.begin() + static_cast<std::ptrdiff_t>(drop));
    std::vector<std::int64_t> dropped;
    dropped.reserve(drop);
    for (std::size_t i = 0; i < drop; ++i) {
        last_use.erase(order[i].second);
        dropped.push_back(order[i].second);
    }
    return dropped;
}

void ThumbCache::arrived(std::int64_t id, std::uint32_t width, std::uint32_t height,
                         std::span<const std::uint8_t> rgba, gui::TextureRegistry& registry) {
    in_flight.erase(id);
    if (ImTextureID texture = registry.upload(thumb_texture_name(id), width, height, rgba)) {
        textures.insert_or_assign(id, texture);
    } else {
        // A thumbnail the registry cannot take (empty) counts as failed.
        arrival_failed(id);
        return;
    }
    touch(id);
    // evict only shortens last_use; the textures it names are freed here.
    for (std::int64_t old : evict(thumb_pool::kCacheCapacity)) {
        if (auto it = textures.find(old); it != textures.end()) {
            registry.free(it->second);
            textures.erase(it);
        }
    }
}

void ThumbCache::arrival_failed(std::int64_t id) {
    in_flight.erase(id);
    // A photo that still has a texture keeps it and is not marked as failed.
    if (!textures.contains(id)) failed.insert(id);
}

void ThumbCache::forget(std::int64_t id, gui::TextureRegistry& registry) {
    if (auto it = textures.find(id); it != textures.end()) {
        registry.free(it->second);
        textures.erase(it);
    }
    last_use.erase(id);
    // Without the failed mark, request accepts the photo again.
    failed.erase(id);
}

}  // namespace vantorel::ui
