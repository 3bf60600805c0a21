/*
 * Checks the thumbnail cache and the worker pool behind it. A request marks the photo as in flight
 * and queues a job; a worker decodes it and sends a result down the job channel; draining that
 * channel on the test's thread turns the result into a registered texture or a recorded failure.
 * Arrivals count as uses, and eviction follows those uses. Most tests swap in a decoder that
 * records ids, and some start with no workers so the queue can be inspected at rest. Whatever a
 * decoder refers to has to outlive the pool that runs it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "vantorel/testing/app_fixture.hpp"
#include "vantorel/ui/app/thumb_pool.hpp"

namespace vantorel::ui_test {
namespace {

using ui::ThumbCache;
using ui::ThumbPool;

// Writes the id into the file name so a decoder, which sees only the path, can recover it: 12
// becomes /photos/12.jpg, and id_of reads the stem back as 12. A stem that does not start with a
// number makes stoll throw.
std::string path_of(std::int64_t id) { return "/photos/" + std::to_string(id) + ".jpg"; }
std::int64_t id_of(const std::filesystem::path& path) { return std::stoll(path.stem().string()); }

// Records the photos a pool decodes, in order; every decode fails unless `size` is set.
struct Decodes {
    // Guards order, which workers append to while the test reads it.
    std::mutex mutex;
    std::vector<std::int64_t> order;
    // Side of the square picture a successful decode returns: 6 gives 6 * 6 * 4 = 144 bytes. Set
    // it before the first request, since the test writes it without the lock.
    std::uint32_t size = 0;

    // The returned function captures this, so the object must stay alive and in place until the
    // last worker has stopped.
    ui::thumb_pool::Decode decoder() {
        return [this](const std::filesystem::path& path) -> std::expected<codecs::Rgba8Image, std::string> {
            // Held for the whole call, so decodes sharing this recorder run one at a time and
            // order is the order in which they began.
            std::lock_guard lock(mutex);
            order.push_back(id_of(path));
            if (size == 0) return std::unexpected("not a picture");
            return codecs::Rgba8Image{size, size, std::vector<std::uint8_t>(std::size_t{size} * size * 4, 9)};
        };
    }
    // Returns a copy made under the lock, so a test can compare it while workers are still adding
    // to the original.
    std::vector<std::int64_t> taken() {
        std::lock_guard lock(mutex);
        return order;
    }
};

// Waits up to five seconds for the condition.
template <class Done>
bool wait_for(Done done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The condition is tested before the clock, so one that already holds returns at once. A
    // steady clock keeps the limit independent of changes to the system time.
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// A cache whose pool starts with no worker running.
struct Parked {
    std::pair<ui::JobSender, ui::JobReceiver> channel = ui::channel<ui::JobMsg>();
    Decodes decodes;
    // Declared last so that it is destroyed first: members go in reverse order, and the cache's
    // pool may still be using the decoder and the channel above.
    ThumbCache cache;
    // The leading 0 is the number of workers. The options are set before the first request, so the
    // pool made for it picks them up; the test starts a worker itself when it wants the queue to
    // move.
    Parked() { cache.pool_options = {0, ui::thumb_pool::kJobLimit, decodes.decoder()}; }
    void request(std::int64_t id) { cache.request(id, path_of(id), channel.first); }
};

TEST(ThumbCache, EvictionDropsTheLeastRecentlyUsedByTickThenId) {
    struct Case {
        const char* name;
        std::size_t entries;
        std::size_t capacity;
        std::size_t dropped;
    };
    // Going over the capacity trims to nine tenths of it, not just back to the limit, so the next
    // arrival does not evict again. For 1001 entries and 1000 allowed, 900 stay and 101 go; for 11
    // and 10, 9 stay and 2 go.
    const Case cases[] = {
        {"the 1001st thumbnail drops 101, leaving 900", 1001, 1000, 101},
        {"exactly the capacity drops nothing", 1000, 1000, 0},
        {"below the capacity drops nothing", 3, 1000, 0},
        {"a small cache keeps nine tenths", 11, 10, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ThumbCache cache;
        // Touched in reverse id order, so the oldest uses are the highest ids.
        for (std::size_t i = 0; i < c.entries; ++i) cache.touch(static_cast<std::int64_t>(c.entries - i));
        const auto dropped = cache.evict(c.capacity);
        ASSERT_EQ(dropped.size(), c.dropped);
        for (std::size_t i = 0; i < dropped.size(); ++i) {
            // Ids were touched from the highest down to 1, so the result starts at the highest:
            // 1001, 1000 and so on down to 901 in the first case.
            EXPECT_EQ(dropped[i], static_cast<std::int64_t>(c.entries - i));
            EXPECT_FALSE(cache.last_use.contains(dropped[i]));
        }
        EXPECT_EQ(cache.last_use.size(), c.entries - c.dropped);
        // The photo touched last is never dropped.
        EXPECT_TRUE(cache.last_use.contains(1));
    }
    // Equal ticks fall back to the id.
    ThumbCache ties;
    // Five entries against a capacity of 4 leave floor(3.6) = 3, so two must go. Photos 3, 5, 7
    // and 9 share tick 1 and the lowest two ids lose; photo 1 has the lowest id of the lot but a
    // later tick, and stays.
    for (std::int64_t id : {7, 3, 9, 5}) ties.last_use[id] = 1;
    ties.last_use[1] = 2;
    EXPECT_EQ(ties.evict(4), (std::vector<std::int64_t>{3, 5}));
}

TEST(ThumbCache, RequestsQueueOnceNewestFirstAndDropTheOldestBeyondTheLimit) {
    Parked p;
    p.request(1);
    p.request(1);
    ASSERT_TRUE(p.cache.pool);
    EXPECT_EQ(p.cache.pool->queued(), 1u) << "the same photo twice is queued once";
    // Together with photo 1 this makes 300 distinct requests against a limit of 256, so the 44
    // oldest, ids 1 to 44, are pushed out.
    for (std::int64_t id = 2; id <= 300; ++id) p.request(id);
    EXPECT_EQ(p.cache.pool->queued(), 256u);
    EXPECT_EQ(p.cache.pool->wakes(), 300u) << "one wake per queued request";
    // A job dropped from the queue must leave in_flight too. Left there, its photo would look as
    // if it were still on the way and could not be requested again.
    EXPECT_EQ(p.cache.in_flight.size(), 256u);
    for (std::int64_t id = 1; id <= 44; ++id) EXPECT_FALSE(p.cache.in_flight.contains(id)) << id;
    for (std::int64_t id = 45; id <= 300; ++id) EXPECT_TRUE(p.cache.in_flight.contains(id)) << id;
    // A dropped photo can be asked for again; the oldest queued one makes way.
    p.request(1);
    EXPECT_TRUE(p.cache.in_flight.contains(1));
    EXPECT_FALSE(p.cache.in_flight.contains(45));

    // One worker takes the newest first.
    p.cache.pool->start_workers(1);
    ASSERT_TRUE(wait_for([&] { return p.decodes.taken().size() == 256; }));
    // Photo 1 was requested last and so comes first, followed by 300 down to 46. That is 1 + 255 =
    // 256 jobs, and the order is exact only because a single worker takes them.
    std::vector<std::int64_t> expected{1};
    for (std::int64_t id = 300; id >= 46; --id) expected.push_back(id);
    EXPECT_EQ(p.decodes.taken(), expected);
}

TEST(ThumbCache, OneRequestWakesOneOfTheSleepingWorkers) {
    auto [tx, rx] = ui::channel<ui::JobMsg>();
    Decodes decodes;
    ThumbPool pool(tx, {4, ui::thumb_pool::kJobLimit, decodes.decoder()});
    // Gives the four workers time to start and go to sleep, so that the push below has to wake
    // one.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(decodes.taken().empty()) << "workers sleep on an empty list";
    pool.push({7, path_of(7)});
    ASSERT_TRUE(wait_for([&] { return !decodes.taken().empty(); }));
    // The decode is recorded before its result can be sent, so this pause lets the message arrive.
    // It also leaves time for a second worker to take the same job, which the checks below would
    // notice.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(decodes.taken(), std::vector<std::int64_t>{7});
    int messages = 0;
    while (auto m = rx.try_recv()) {
        ASSERT_TRUE(std::holds_alternative<ui::job::ThumbnailFailed>(*m));
        EXPECT_EQ(std::get<ui::job::ThumbnailFailed>(*m).photo, 7);
        ++messages;
    }
    EXPECT_EQ(messages, 1);
}

TEST(ThumbCache, AWorkerThatMeetsAnExceptionEndsAndTheOthersGoOn) {
    auto [tx, rx] = ui::channel<ui::JobMsg>();
    std::atomic<int> thrown{0};
    Decodes decodes;
    auto failing = decodes.decoder();
    {
        // Photo 1 throws instead of returning an error, which is a different path from an ordinary
        // failed decode. The counter goes up before the throw so the test can see that it
        // happened.
        ThumbPool pool(tx, {2, ui::thumb_pool::kJobLimit, [&](const std::filesystem::path& path) {
                               if (id_of(path) == 1) {
                                   ++thrown;
                                   throw std::runtime_error("decoder bug");
                               }
                               return failing(path);
                           }});
        pool.push({1, path_of(1)});
        // Waits until one of the two workers has met the exception, so photos 2 and 3 are queued
        // when only the other is left to take them.
        ASSERT_TRUE(wait_for([&] { return thrown.load() == 1; }));
        pool.push({2, path_of(2)});
        pool.push({3, path_of(3)});
        ASSERT_TRUE(wait_for([&] { return decodes.taken().size() == 2; })) << "the other worker takes the rest";
    }
    // The pool went out of scope above, and its workers with it, so the two results are already in
    // the channel and counting needs no wait.
    int messages = 0;
    while (rx.try_recv()) ++messages;
    EXPECT_EQ(messages, 2) << "nothing is sent for the job that threw";
}

TEST(ThumbCache, TheChannelWakeHookRunsOncePerSend) {
    // Atomic because the hook runs on whichever worker thread does the sending.
    std::atomic<int> wakes{0};
    auto [tx, rx] = ui::channel<ui::JobMsg>([&] { ++wakes; });
    Decodes decodes;
    {
        ThumbCache cache;
        cache.pool_options = {4, ui::thumb_pool::kJobLimit, decodes.decoder()};
        for (std::int64_t id = 1; id <= 5; ++id) cache.request(id, path_of(id), tx);
        // This only shows that five decodes began. Leaving the scope then ends the workers, so the
        // last sends are finished before wakes and messages are counted.
        ASSERT_TRUE(wait_for([&] { return decodes.taken().size() == 5; }));
    }
    EXPECT_EQ(wakes.load(), 5);
    int messages = 0;
    while (rx.try_recv()) ++messages;
    EXPECT_EQ(messages, 5);
}

TEST(ThumbCache, ArrivalsBecomeNamedTexturesAndFailuresSettle) {
    VANTOREL_UI_HARNESS(harness, 64, 64);
    Library lib;
    std::atomic<int> wakes{0};
    // Made before the App: its workers still decode the last request while the App is dropped.
    Decodes decodes, failing;
    decodes.size = 6;
    auto app = ui::App::new_(harness.gui(), std::nullopt, lib.options(), [&] { ++wakes; });
    ASSERT_TRUE(app);
    ui::App& a = **app;
    // Replaces the decoder before the first request. Photo 13 goes to the recorder whose size is
    // still 0 and so fails; others get a 6 by 6 picture.
    a.thumb_cache.pool_options.decode = [good = decodes.decoder(), bad = failing.decoder()](const std::filesystem::path& path) {
        return id_of(path) == 13 ? bad(path) : good(path);
    };
    a.request_thumbnail(12, path_of(12));
    a.request_thumbnail(13, path_of(13));
    ASSERT_TRUE(drain_until(a, harness.gui(), [&] { return a.thumb_cache.in_flight.empty(); }));
    EXPECT_EQ(wakes.load(), 2) << "each result wakes the window";

    // The thumbnail is a texture of the registry under its name, and a use.
    const auto named = harness.gui().textures().find("thumb-12");
    ASSERT_TRUE(named);
    EXPECT_EQ(a.thumb_cache.textures.at(12), *named);
    EXPECT_EQ(harness.gui().textures().texture(*named).width(), 6u);
    // The two results may arrive in either order, so this equality also requires that a failure
    // does not advance the tick.
    EXPECT_EQ(a.thumb_cache.last_use.at(12), a.thumb_cache.tick);

    // The failed one left in_flight, is not asked for again and counts as arrived.
    EXPECT_TRUE(a.thumb_cache.has_failed(13));
    EXPECT_FALSE(a.thumb_cache.has_failed(12));
    // Counts one texture and one failure, so code waiting for thumbnails to settle is not held up
    // by a picture that cannot be decoded.
    EXPECT_EQ(a.thumb_cache.settled(), 2u);
    a.request_thumbnail(13, path_of(13));
    a.request_thumbnail(12, path_of(12));
    // Neither repeat starts work: photo 13 is remembered as failed and photo 12 already has a
    // texture.
    EXPECT_TRUE(a.thumb_cache.in_flight.empty());
    EXPECT_EQ(a.thumb_cache.pool->queued(), 0u);

    // A second arrival replaces the texture in place and counts as a use.
    const std::uint64_t before = a.thumb_cache.tick;
    // A result sent by hand, with no decode behind it: 8 by 4 pixels at 4 bytes each, or 128
    // bytes. The new width makes the replacement visible.
    ASSERT_TRUE(a.job_sender().send(ui::job::Thumbnail{12, 8, 4, std::vector<std::uint8_t>(8 * 4 * 4, 1)}));
    ui::actions::drain_jobs(a, harness.gui());
    // The id stays the same while the picture behind it changes, so anything that holds the id
    // shows the new thumbnail.
    EXPECT_EQ(a.thumb_cache.textures.at(12), *named);
    EXPECT_EQ(harness.gui().textures().texture(*named).width(), 8u);
    EXPECT_EQ(a.thumb_cache.last_use.at(12), before + 1);

    // A rewritten file is forgotten: its texture goes and it may be asked for again.
    a.thumb_cache.forget(13, harness.gui().textures());
    a.thumb_cache.forget(12, harness.gui().textures());
    harness.frame();
    EXPECT_FALSE(harness.gui().textures().find("thumb-12"));
    a.request_thumbnail(13, path_of(13));
    // Forgetting cleared the failure mark as well as any texture. The jobs are not drained after
    // this request, so its result cannot take photo 13 out of in_flight before the check.
    EXPECT_TRUE(a.thumb_cache.in_flight.contains(13));
}

TEST(ThumbCache, TheThousandAndFirstArrivalReleasesTheOldestTextures) {
    VANTOREL_UI_HARNESS(harness, 64, 64);
    Library lib;
    auto app = ui::App::new_(harness.gui(), std::nullopt, lib.options());
    ASSERT_TRUE(app);
    ui::App& a = **app;
    auto& registry = harness.gui().textures();
    // The registry may already hold textures of its own, so the later check is made relative to
    // this count.
    const std::size_t registered = registry.size();
    const std::vector<std::uint8_t> pixel(4, 200);
    // Calls arrived directly, without workers, so the order of use is exactly the order of ids.
    // The 1001st crosses the limit of 1000 and leaves 900, which drops 1 to 101 and makes 102 the
    // oldest survivor.
    for (std::int64_t id = 1; id <= 1001; ++id) a.thumb_cache.arrived(id, 1, 1, pixel, registry);
    EXPECT_EQ(a.thumb_cache.textures.size(), 900u);
    // The registry has to shrink along with the cache's own map, or evicted thumbnails would keep
    // their texture memory.
    EXPECT_EQ(registry.size(), registered + 900);
    for (std::int64_t id = 1; id <= 101; ++id) EXPECT_FALSE(registry.find("thumb-" + std::to_string(id))) << id;
    EXPECT_TRUE(a.thumb_cache.textures.contains(1001));
    EXPECT_TRUE(a.thumb_cache.textures.contains(102));
}

TEST(ThumbCache, ThumbnailsOfRealFilesFitTheLongSide) {
    VANTOREL_UI_HARNESS(harness, 64, 64);
    Library lib;
    testing::write_jpeg(lib.photos / "wide.jpg", 960, 720);
    auto app = ui::App::new_(harness.gui(), std::nullopt, lib.options());
    ASSERT_TRUE(app);
    ui::App& a = **app;
    // Keeps the App's own decoder, so this test covers reading and scaling a real file.
    a.request_thumbnail(5, (lib.photos / "wide.jpg").string());
    a.request_thumbnail(6, (lib.photos / "missing.jpg").string());
    ASSERT_TRUE(drain_until(a, harness.gui(), [&] { return a.thumb_cache.in_flight.empty(); }));
    ASSERT_TRUE(a.thumb_cache.textures.contains(5));
    const gpu::Texture t = harness.gui().textures().texture(a.thumb_cache.textures.at(5));
    // The long side is brought to 480, a factor of 480 / 960 = 0.5, and the short side follows:
    // 720 * 0.5 = 360.
    EXPECT_EQ(t.width(), 480u);
    EXPECT_EQ(t.height(), 360u);
    EXPECT_TRUE(a.thumb_cache.has_failed(6)) << "a missing file is a failed thumbnail, and the worker goes on";
}

TEST(ThumbCache, DroppingTheAppStopsAndJoinsTheWorkers) {
    VANTOREL_UI_HARNESS(harness, 64, 64);
    Library lib;
    // The decoder captures a copy of this pointer, so its use count tells whether any copy of the
    // decoder is still alive somewhere.
    auto token = std::make_shared<int>(0);
    std::atomic<bool> started{false}, finished{false};
    {
        auto app = ui::App::new_(harness.gui(), std::nullopt, lib.options());
        ASSERT_TRUE(app);
        (*app)->thumb_cache.pool_options.decode =
            [token, &started, &finished](const std::filesystem::path&) -> std::expected<codecs::Rgba8Image, std::string> {
            started = true;
            // Long enough that the App is dropped while the decode is still running. A destructor
            // that did not wait would leave finished false at the check.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            finished = true;
            return std::unexpected("slow");
        };
        (*app)->request_thumbnail(1, path_of(1));
        // Without this wait the App could be dropped before a worker took the job, and no decode
        // would be under way to wait for.
        ASSERT_TRUE(wait_for([&] { return started.load(); }));
    }
    EXPECT_TRUE(finished.load()) << "the decode under way ended before the App was gone";
    EXPECT_EQ(token.use_count(), 1) << "every worker ended and let go of the job list";
}

TEST(SelectedIds, GridOrderThenTheOpenPhoto) {
    VANTOREL_UI_HARNESS(harness, 64, 64);
    Library lib;
    const auto ids = lib.add_jpegs({"a.jpg", "b.jpg", "c.jpg"});
    auto app = ui::App::new_(harness.gui(), std::nullopt, lib.options());
    ASSERT_TRUE(app);
    ui::App& a = **app;
    std::vector<std::int64_t> grid;
    for (const auto& p : a.photos) grid.push_back(p.id);
    ASSERT_EQ(grid.size(), 3u);
    // Lists the photos out of grid order and adds an id the library does not hold. The result must
    // follow the grid, not the selection, and leave 999 out.
    a.selection = {grid[2], grid[0], 999};
    EXPECT_EQ(a.selected_ids(), (std::vector<std::int64_t>{grid[0], grid[2]}));
    a.selection.clear();
    // The open photo counts only now that the selection is empty. Unlike a selected id, it is
    // returned even though the grid has no such photo.
    a.open_photo_id = 4242;
    EXPECT_EQ(a.selected_ids(), std::vector<std::int64_t>{4242}) << "the open photo, listed or not";
    a.open_photo_id.reset();
    EXPECT_TRUE(a.selected_ids().empty());
}

}  // namespace
}  // namespace vantorel::ui_test
