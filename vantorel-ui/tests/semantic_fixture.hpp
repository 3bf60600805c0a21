/*
 * Offers two separate ways into the search. DescriptionSearch swaps the app's search worker for a
 * recorder, so nothing is really searched and a test sends the answers itself, while ColourLibrary
 * calls the real worker on a small catalog and returns its message. Recorded is shared by the
 * fixture and the worker, and its mutex guards the lists between them. The fixture's helpers need
 * harness and app, which start() sets and TearDown() releases.
 */
#pragma once

// The description search's test fixtures: a stand-in worker that records what it is handed, an
// App whose frames run the whole window, and a catalog of three coloured photos with the search
// stand-in models.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "vantorel/ai/runtime.hpp"
#include "vantorel/codecs/export/export.hpp"
#include "vantorel/testing/app_fixture.hpp"
#include "vantorel/testing/models.hpp"
#include "vantorel/ui/app/layout.hpp"
#include "vantorel/ui/views/review/semantic.hpp"
#include "vantorel/ui/views/top_bar/top_bar.hpp"

namespace vantorel::ui_test {

namespace fs = std::filesystem;
namespace views = ui::views;
namespace semantic = ui::views::semantic;
using semantic::SearchCandidate;
using Ids = std::vector<std::int64_t>;

// A macro and not a function, because GTEST_SKIP returns from the function it is written in: used
// in a test body it ends the test. The do/while makes it a single statement.
#define REQUIRE_RUNTIME()                                                                      \
    do {                                                                                       \
        if (auto runtime = ai::init_onnx_runtime(); !runtime)                                  \
            GTEST_SKIP() << "no ONNX Runtime (scripts/setup): " << runtime.error().message(); \
    } while (false)

// What the stand-in worker was handed, search by search.
struct Recorded {
    // Hold it while reading searches or models directly. It is not recursive, so count() must not
    // be called by a thread that already holds it.
    std::mutex mutex;
    std::vector<std::pair<std::string, std::vector<SearchCandidate>>> searches;
    std::vector<fs::path> models;

    std::size_t count() {
        std::lock_guard lock(mutex);
        return searches.size();
    }
};

// The first `n` searches recorded, or none after five seconds.
inline bool wait_for(Recorded& r, std::size_t n) {
    // Measures real time, not the harness's clock, which a test may have stopped. The lock is
    // taken only inside count(), so the worker can record between two looks. True means at least
    // `n`, so a test that wants exactly `n` checks count() afterwards.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < end) {
        if (r.count() >= n) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

class DescriptionSearch : public ::testing::Test {
protected:
    // The y at which the top bar's items are looked up and clicked.
    static constexpr float kBarMiddle = 19;
    void start(ui::ViewMode view = ui::ViewMode::Library) {
        auto made = testing::UiHarness::create(1200, 700);
        if (!made) GTEST_SKIP() << made.error();
        harness = std::move(*made);
        framed = std::make_unique<Framed>(*harness, view);
        app = framed->app.get();
        ids = framed->ids;
        // No update check asks for repaints of its own.
        app->update_check.automatic_done = true;
        // Captures the shared pointer by value, so the record stays alive for as long as the
        // worker function does. The sender is ignored: a search started here stays in flight until
        // a test sends an answer.
        app->search_worker = [rec = recorded](const ui::Sender<semantic::SearchMsg>&, const fs::path&,
                                              const fs::path& models, const std::string& query,
                                              const std::vector<SearchCandidate>& candidates) {
            // One lock covers both lists, so searches[i] and models[i] belong to the same search.
            std::lock_guard lock(rec->mutex);
            rec->searches.emplace_back(query, candidates);
            rec->models.push_back(models);
        };
        harness->frames(2);
    }
    // The app in framed was built on *harness, so framed goes first. Resetting an empty pointer
    // does nothing, so a test may call this itself between rounds and gtest's own call at the end
    // is harmless.
    void TearDown() override {
        framed.reset();
        harness.reset();
    }
    // Gives the left and right x of the item under that label, or nothing when hovering along the
    // bar does not find it. A span from 400 to 440 makes click_chip() click at 420.
    std::optional<std::pair<float, float>> bar_span(const char* label) {
        return hover_span(*harness, views::kTopBarId, label, kBarMiddle, 300, 1100, 2);
    }
    void click_chip() {
        const auto chip = bar_span(semantic::kChipId);
        // A failed ASSERT leaves only this helper, not the calling test, so callers check the
        // effect of the click themselves.
        ASSERT_TRUE(chip);
        harness->click(ImVec2((chip->first + chip->second) / 2, kBarMiddle));
    }
    void click_field() {
        const auto field = bar_span(views::kSearchField);
        ASSERT_TRUE(field);
        harness->click(ImVec2(field->first + 20, kBarMiddle));
    }
    // The ids in the order the grid holds them, so comparisons also check the ranking.
    std::vector<std::int64_t> listed() const {
        std::vector<std::int64_t> out;
        for (const auto& p : app->photos) out.push_back(p.id);
        return out;
    }

    std::shared_ptr<Recorded> recorded = std::make_shared<Recorded>();
    std::unique_ptr<testing::UiHarness> harness;
    std::unique_ptr<Framed> framed;
    // Not owned: after start() it points at the App inside framed. A test that builds its own App
    // sets and clears it itself.
    ui::App* app = nullptr;
    std::vector<std::int64_t> ids;  // a.jpg, b.jpg
};

// A flat JPEG of one colour.
inline void write_flat(const fs::path& path, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    // 48 by 32 gives 1536 opaque pixels, or 6144 bytes of RGBA.
    constexpr std::uint32_t w = 48, h = 32;
    std::vector<std::uint8_t> rgba;
    for (std::uint32_t i = 0; i < w * h; ++i) rgba.insert(rgba.end(), {r, g, b, 255});
    ASSERT_TRUE(codecs::export_::encode_file_rgba8(path, w, h, rgba, ExportOptions()));
}

// A catalog of a red, a green and a blue photo and a models folder with the search stand-ins:
// the text model gives "red" (3, 0, 0), "green" (0, 0.5, 0) and word-less texts (0, 0, 1); the
// image model answers with the picture's normalised channel means.
struct ColourLibrary {
    // Declared before models, whose initial value is built from lib.dir: members are initialised
    // in the order of declaration.
    Library lib;
    fs::path models = lib.dir / "models";
    std::int64_t red = 0, green = 0, blue = 0;
    std::vector<SearchCandidate> candidates;

    ColourLibrary() {
        fs::create_directories(models);
        testing::copy_stand_in("clip_text_rows.onnx", models, "clip-text.onnx");
        testing::copy_stand_in("clip_vision_means.onnx", models, "clip-vision.onnx");
        // The vocabulary knows two whole words, with </w> marking the end of a word, so "red"
        // becomes token 1 and "green" token 2.
        std::ofstream(models / "clip-tokenizer.json") << R"({"model": {"vocab": {"red</w>": 1, "green</w>": 2}}})";
        write_flat(lib.photos / "red.jpg", 255, 0, 0);
        write_flat(lib.photos / "green.jpg", 0, 255, 0);
        write_flat(lib.photos / "blue.jpg", 0, 0, 255);
        std::vector<fs::path> paths;
        for (const char* n : {"red.jpg", "green.jpg", "blue.jpg"}) paths.push_back(fs::canonical(lib.photos / n));
        auto cat = catalog::Catalog::open(lib.catalog);
        EXPECT_TRUE(cat);
        auto report = catalog::import::import_files(*cat, paths);
        EXPECT_TRUE(report);
        EXPECT_EQ(report->added.size(), 3u);
        // Relies on added having the order of paths: index 0 is red in both, and the loop below
        // pairs ids and paths by the same index. at() throws if fewer than three photos were
        // imported.
        red = report->added.at(0), green = report->added.at(1), blue = report->added.at(2);
        for (std::size_t i = 0; i < 3; ++i) candidates.push_back({report->added[i], paths[i].string()});
    }
    // Runs the real worker on the calling thread, so its answer is already in the channel when the
    // call returns and try_recv() need not wait. Without a list all three photos are candidates;
    // an explicitly empty list is passed on as empty.
    semantic::SearchMsg search(const std::string& query, std::optional<std::vector<SearchCandidate>> list = {},
                               std::optional<fs::path> catalog_path = {}) const {
        auto [tx, rx] = ui::channel<semantic::SearchMsg>();
        semantic::search_worker(tx, catalog_path.value_or(lib.catalog), models, query, list.value_or(candidates));
        auto msg = rx.try_recv();
        EXPECT_TRUE(msg);
        EXPECT_FALSE(rx.try_recv()) << "exactly one answer";
        return msg ? std::move(*msg) : semantic::SearchMsg{};
    }
    // Counts rows under this model name only. store() writes under kImageModelId, so the two names
    // have to agree for a planted vector to be counted.
    std::int64_t stored(std::optional<std::int64_t> photo = {}) const {
        std::string sql = "SELECT COUNT(*) FROM embedding WHERE model = 'clip-vit-b32'";
        if (photo) sql += " AND photo = " + std::to_string(*photo);
        return count_rows(lib.catalog, sql);
    }
    void store(std::int64_t photo, std::vector<float> vector) const {
        auto cat = catalog::Catalog::open(lib.catalog);
        ASSERT_TRUE(cat);
        ASSERT_TRUE(cat->store_embedding(photo, semantic::kImageModelId, vector));
    }
};

}  // namespace vantorel::ui_test
