/*
 * Checks that AssetCache turns picture paths into small textures with one load for each path, on a
 * few loader threads. get_or_load answers nothing at first and queues the load; once a loader has
 * sent its result, a later call from the test's thread finds the texture. Counted wraps the real
 * load job with atomic counters that the tests poll. It has to be declared before the cache, since
 * the job points into it and the cache joins its loaders when it is destroyed.
 */
#include "vantorel/ui/views/masks/asset_cache.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "vantorel/testing/photo_files.hpp"
#include "vantorel/testing/temp_dir.hpp"
#include "vantorel/testing/ui_harness.hpp"
#include "vantorel/ui/views/edit/asset_picker.hpp"

namespace vantorel::ui_test {
namespace {

namespace fs = std::filesystem;
using ui::AssetCache;
using ui::AssetTexture;

// The loader's job with counts: started, finished and the most running at once.
struct Counted {
    std::atomic<int> started{0}, finished{0}, running{0}, most{0};
    std::chrono::milliseconds hold{0};

    AssetCache::Job job() {
        return [this](const std::string& path, const ui::AssetSender& tx) {
            ++started;
            const int now = ++running;
            int seen = most.load();
            // Raises most to now without losing a larger value from another thread. With most at 2
            // and now at 3, a failed exchange reloads seen: if another thread has stored 3
            // meanwhile, the loop ends, otherwise it tries again.
            while (now > seen && !most.compare_exchange_weak(seen, now)) {
            }
            if (hold.count() > 0) std::this_thread::sleep_for(hold);
            --running;
            ui::views::asset_picker::load_job(path, tx);
            // Counted after load_job returns, so a test that sees finished rise can expect the
            // next get_or_load to answer from the result.
            ++finished;
        };
    }
};

// Asks every 2 ms until the texture comes or five seconds pass.
std::optional<AssetTexture> wait_for(AssetCache& cache, ui::gui::Gui& gui, const std::string& path) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < end) {
        if (auto t = cache.get_or_load(gui, path)) return t;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return std::nullopt;
}

bool wait_until(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // One last look, for a condition that came true during the final sleep.
    return done();
}

struct CacheTest : ::testing::Test {
    testing::TempDir dir{"vantorel-assets"};
    std::unique_ptr<testing::UiHarness> harness;
    void SetUp() override {
        auto made = testing::UiHarness::create(64, 64);
        // A skip in SetUp keeps the test body from running, so gui() is not reached with a null
        // harness.
        if (!made) GTEST_SKIP() << made.error();
        harness = std::move(*made);
    }
    ui::gui::Gui& gui() { return harness->gui(); }
    std::string png(const std::string& name, std::uint32_t w, std::uint32_t h) {
        const fs::path p = dir / name;
        testing::write_solid_png(p, w, h, {240, 120, 20});
        return p.string();
    }
};

TEST_F(CacheTest, FirstRequestQueuesOneLoadAndALaterFrameFindsTheTexture) {
    Counted counted;
    AssetCache cache(counted.job());
    const std::string path = png("wide.png", 4000, 1000);
    EXPECT_FALSE(cache.get_or_load(gui(), path));
    EXPECT_EQ(cache.loads_queued(), 1u);
    EXPECT_FALSE(cache.get_or_load(gui(), path));  // the same frame's second caller shares the load
    ASSERT_TRUE(wait_until([&] { return counted.finished == 1; }));
    EXPECT_EQ(cache.loads_queued(), 1u);
    const auto texture = cache.get_or_load(gui(), path);
    ASSERT_TRUE(texture);
    // Thumbnails are 160 wide with the proportions kept: 4000 / 160 = 25 and 1000 / 25 = 40.
    EXPECT_EQ(texture->width, 160u);
    EXPECT_EQ(texture->height, 40u);
    EXPECT_EQ(gui().textures().find("asset:" + path), texture->id);
    EXPECT_EQ(cache.get_or_load(gui(), path), texture);
    EXPECT_EQ(counted.started, 1);
}

TEST_F(CacheTest, AMissingFileAnswersNoneForeverAfterOneLoad) {
    Counted counted;
    AssetCache cache(counted.job());
    const std::string path = (dir / "gone.png").string();
    EXPECT_FALSE(cache.get_or_load(gui(), path));
    ASSERT_TRUE(wait_until([&] { return counted.finished == 1; }));
    // The failure is remembered like a texture, so drawing the same path every frame does not load
    // it again.
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(cache.get_or_load(gui(), path));
    EXPECT_EQ(cache.loads_queued(), 1u);
    EXPECT_EQ(counted.started, 1);
}

TEST_F(CacheTest, PathsDifferingInDoubledSeparatorsAreOneKey) {
    Counted counted;
    AssetCache cache(counted.job());
    const std::string path = png("a.png", 20, 10);
    const std::string doubled = (dir.path().string() + "//a.png");
    EXPECT_FALSE(cache.get_or_load(gui(), doubled));
    EXPECT_FALSE(cache.get_or_load(gui(), path));
    EXPECT_EQ(cache.loads_queued(), 1u);
    const auto one = wait_for(cache, gui(), doubled);
    ASSERT_TRUE(one);
    EXPECT_EQ(cache.get_or_load(gui(), path), one);
    // A 20 x 10 picture is scaled up to the same 160 width, which makes it 80 high.
    EXPECT_EQ((AssetTexture{one->id, 160, 80}), *one);
    EXPECT_EQ(counted.started, 1);
}

TEST_F(CacheTest, OnlyRegularPictureFilesAreOpenedSoAFifoNeverBlocksALoader) {
    Counted counted;
    AssetCache cache(counted.job());
    // More FIFOs than loaders: were one opened, its loader would wait for a writer for ever.
    std::vector<std::string> fifos;
    for (int i = 0; i < 5; ++i) {
        const fs::path p = dir / ("pipe" + std::to_string(i) + ".png");
        ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0);
        fifos.push_back(p.string());
    }
    fs::create_directory(dir / "folder.png");
    const std::string text = (dir / "notes.txt").string();
    testing::write_solid_png(text, 8, 8, {1, 2, 3});  // a picture, but not by its name
    for (const std::string& f : fifos) EXPECT_FALSE(cache.get_or_load(gui(), f));
    EXPECT_FALSE(cache.get_or_load(gui(), (dir / "folder.png").string()));
    EXPECT_FALSE(cache.get_or_load(gui(), text));
    const std::string picture = png("after.png", 30, 30);
    EXPECT_TRUE(wait_for(cache, gui(), picture));
    // Eight jobs: five FIFOs, the folder, the text name and after.png. Refused paths also pass
    // through a loader, and their jobs return.
    ASSERT_TRUE(wait_until([&] { return counted.finished == 8; }));
    for (const std::string& f : fifos) EXPECT_FALSE(cache.get_or_load(gui(), f));
    EXPECT_FALSE(cache.get_or_load(gui(), text));
}

TEST_F(CacheTest, FiftyPathsNeverRunMoreThanFourLoadsAtOnceAndAllArrive) {
    Counted counted;
    counted.hold = std::chrono::milliseconds(5);
    AssetCache cache(counted.job());
    std::vector<std::string> paths;
    for (int i = 0; i < 50; ++i) paths.push_back(png("p" + std::to_string(i) + ".png", 8 + i, 8));
    // All 50 requests are queued before any result is awaited, so there is work enough to fill the
    // loaders.
    for (const std::string& p : paths) EXPECT_FALSE(cache.get_or_load(gui(), p));
    EXPECT_EQ(cache.loads_queued(), 50u);
    for (const std::string& p : paths) {
        const auto t = wait_for(cache, gui(), p);
        ASSERT_TRUE(t) << p;
    }
    EXPECT_EQ(counted.started, 50);
    EXPECT_LE(counted.most, 4);
    EXPECT_GE(counted.most, 2);  // they do run side by side
}

TEST_F(CacheTest, DroppingTheCacheJoinsItsLoadersAndDropsWhatWaits) {
    Counted counted;
    counted.hold = std::chrono::milliseconds(60);
    {
        AssetCache cache(counted.job());
        for (int i = 0; i < 12; ++i) cache.get_or_load(gui(), png("s" + std::to_string(i) + ".png", 8, 8));
        ASSERT_TRUE(wait_until([&] { return counted.started >= 1; }));
    }
    // Joined: every load that started has finished, and the waiting ones never ran.
    EXPECT_EQ(counted.finished.load(), counted.started.load());
    // Two rounds of four loaders at most may have started; the rest of the 12 must have been
    // dropped.
    EXPECT_LE(counted.started, 8);
    const int started = counted.started;
    // Longer than the 60 ms hold, so a loader still alive would have time to start another load.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(counted.started, started);
}

}  // namespace
}  // namespace vantorel::ui_test
