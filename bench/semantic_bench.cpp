// Description search over the shared 10,000-photo library whose photos all have a stored
// 512-number image vector, with the stand-in text model: the whole worker beside its parts (the
// text run, the catalog read, scoring, ranking) and beside the peer, a bare read of the same rows
// with the dot products in a plain loop, plus the text run (target: the worker within 1.2 times
// that). Then the ranking of 10,000 pairs (under 1 ms), one frame of the search row (under 50 µs),
// the frame in which the driver starts a search (under 16 ms of CPU time, with the grid query's
// share) and an idle frame of the driver (under 20 µs).

#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bare_sqlite.hpp"
#include "library_frame.hpp"
#include "vantorel/ai/runtime.hpp"
#include "vantorel/ai/sessions.hpp"
#include "vantorel/ai/vision.hpp"
#include "vantorel/testing/models.hpp"
#include "vantorel/ui/views/review/semantic.hpp"
#include "vantorel/ui/views/top_bar/top_bar.hpp"

namespace {

namespace fs = std::filesystem;
namespace semantic = vantorel::ui::views::semantic;
using namespace vantorel;
using bench::LibraryFrame;
using bench::thread_cpu_ms;

constexpr std::size_t kDimensions = 512;
constexpr const char* kQuery = "red";

// The library with a unit vector stored for every photo, the search stand-ins in its models
// folder, and its candidates in grid order.
struct SearchLibrary {
    std::unique_ptr<LibraryFrame> frame;
    fs::path catalog, models;
    std::vector<semantic::SearchCandidate> candidates;
    std::string error;

    SearchLibrary() : frame(std::make_unique<LibraryFrame>("semantic", testing::LibraryShape{})) {
        if (!frame->error.empty()) {
            error = frame->error;
            return;
        }
        catalog = frame->dir.path() / "catalog.sqlite";
        models = frame->dir.path() / "models";
        fs::create_directories(models);
        testing::copy_stand_in("clip_text_rows.onnx", models, "clip-text.onnx");
        testing::copy_stand_in("clip_vision_means.onnx", models, "clip-vision.onnx");
        std::ofstream(models / "clip-tokenizer.json") << R"({"model": {"vocab": {"red</w>": 1, "green</w>": 2}}})";
        store_vectors();
        catalog::GridQuery query;
        auto rows = frame->app->catalog.query_photos(query);
        if (!rows) {
            error = rows.error().text();
            return;
        }
        for (const auto& r : *rows) candidates.push_back({r.id, r.path});
        if (frame->app->catalog.embeddings(semantic::kImageModelId).size() != 10'000) error = "the vectors were not stored";
    }

    void store_vectors() {
        sqlite3* db = bench::open_bare(catalog);
        bench::exec_sql(db, "BEGIN IMMEDIATE");
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(db,
                           "INSERT OR REPLACE INTO embedding(photo, model, rev, vector) "
                           "SELECT id, 'clip-vit-b32', 1, ?1 FROM photo WHERE id = ?2",
                           -1, &insert, nullptr);
        std::mt19937 random(7);
        std::normal_distribution<float> normal;
        std::vector<float> v(kDimensions);
        for (std::int64_t id = 1; id <= 10'000; ++id) {
            double squares = 0;
            for (float& x : v) {
                x = normal(random);
                squares += static_cast<double>(x) * x;
            }
            for (float& x : v) x /= static_cast<float>(std::sqrt(squares));
            sqlite3_bind_blob(insert, 1, v.data(), static_cast<int>(v.size() * sizeof(float)), SQLITE_TRANSIENT);
            sqlite3_bind_int64(insert, 2, id);
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        bench::exec_sql(db, "COMMIT");
        sqlite3_close(db);
    }
};

SearchLibrary& library() {
    static SearchLibrary lib;
    return lib;
}

#define SEARCH_LIBRARY(lib)                                                                                     \
    if (!ai::init_onnx_runtime()) return state.SkipWithError("no ONNX Runtime (scripts/setup)");                \
    SearchLibrary& lib = library();                                                                             \
    if (!lib.error.empty()) return state.SkipWithError(lib.error.c_str())

void BM_SearchWorker(benchmark::State& state) {
    SEARCH_LIBRARY(lib);
    auto [tx, rx] = ui::channel<semantic::SearchMsg>();
    std::size_t found = 0;
    for (auto _ : state) {
        semantic::search_worker(tx, lib.catalog, lib.models, kQuery, lib.candidates);
        auto msg = rx.try_recv();
        if (!msg || !msg->result) return state.SkipWithError(msg ? msg->result.error().c_str() : "no answer");
        found = msg->result->size();
    }
    state.counters["candidates"] = static_cast<double>(lib.candidates.size());
    state.counters["found"] = static_cast<double>(found);
}
BENCHMARK(BM_SearchWorker)->Unit(benchmark::kMillisecond);

void BM_SearchTextRun(benchmark::State& state) {
    SEARCH_LIBRARY(lib);
    const ai::AiContext context = ai::AiContext::with_runtime(lib.models);
    for (auto _ : state) {
        auto vectors = semantic::query_vectors(context, kQuery);
        if (!vectors) return state.SkipWithError(vectors.error().message().c_str());
        benchmark::DoNotOptimize(vectors->query.data());
    }
}
BENCHMARK(BM_SearchTextRun)->Unit(benchmark::kMillisecond);

void BM_SearchCatalogRead(benchmark::State& state) {
    SEARCH_LIBRARY(lib);
    for (auto _ : state) {
        auto cat = catalog::Catalog::open(lib.catalog);
        if (!cat) return state.SkipWithError(cat.error().text().c_str());
        std::unordered_map<std::int64_t, std::vector<float>> map;
        for (auto& [photo, vector] : cat->embeddings(semantic::kImageModelId))
            map.insert_or_assign(photo, std::move(vector));
        benchmark::DoNotOptimize(map.size());
    }
}
BENCHMARK(BM_SearchCatalogRead)->Unit(benchmark::kMillisecond);

// The worker's own catalog connection, the first part of the catalog read.
void BM_SearchCatalogOpen(benchmark::State& state) {
    SEARCH_LIBRARY(lib);
    for (auto _ : state) {
        auto cat = catalog::Catalog::open(lib.catalog);
        if (!cat) return state.SkipWithError(cat.error().text().c_str());
        benchmark::DoNotOptimize(&*cat);
    }
}
BENCHMARK(BM_SearchCatalogOpen)->Unit(benchmark::kMillisecond);

// Opening the image model, which the worker does also when every candidate has a vector.
void BM_SearchImageSession(benchmark::State& state) {
    SEARCH_LIBRARY(lib);
    const ai::AiContext context = ai::AiContext::with_runtime(lib.models);
    for (auto _ : state) {
        auto session = ai::open_model_session(context, ai::vision::kImageModel, semantic::kImageThreads);
        if (!session) return state.SkipWithError(session.error().message().c_str());
        benchmark::DoNotOptimize(&*session);
    }
}
BENCHMARK(BM_SearchImageSession)->Unit(benchmark::kMillisecond);

std::unordered_map<std::int64_t, std::vector<float>> stored_vectors(const fs::path& path) {
    std::unordered_map<std::int64_t, std::vector<float>> map;
    auto cat = catalog::Catalog::open(path);
    if (cat)
        for (auto& [photo, vector] : cat->embeddings(semantic::kImageModelId)) map.insert_or_assign(photo, std::move(vector));
    return map;
}

void BM_SearchScoring(benchmark::State& state) {
    SEARCH_LIBRARY(lib);
    const auto vectors = semantic::query_vectors(ai::AiContext::with_runtime(lib.models), kQuery);
    if (!vectors) return state.SkipWithError(vectors.error().message().c_str());
    const auto map = stored_vectors(lib.catalog);
    for (auto _ : state) benchmark::DoNotOptimize(semantic::score_candidates(*vectors, lib.candidates, map).size());
}
BENCHMARK(BM_SearchScoring)->Unit(benchmark::kMicrosecond);

// The ranking of the search's scores, and of 10,000 random ones (the target's case).
void BM_SearchRanking(benchmark::State& state) {
    SEARCH_LIBRARY(lib);
    const auto vectors = semantic::query_vectors(ai::AiContext::with_runtime(lib.models), kQuery);
    if (!vectors) return state.SkipWithError(vectors.error().message().c_str());
    const auto scored = semantic::score_candidates(*vectors, lib.candidates, stored_vectors(lib.catalog));
    for (auto _ : state) benchmark::DoNotOptimize(semantic::top_matches(scored, semantic::kMaxMatches).size());
}
BENCHMARK(BM_SearchRanking)->Unit(benchmark::kMicrosecond);

void BM_TopMatches10k(benchmark::State& state) {
    std::mt19937 random(3);
    std::uniform_real_distribution<float> uniform(-0.2f, 0.3f);
    std::vector<std::pair<std::int64_t, float>> scored;
    for (std::int64_t id = 1; id <= 10'000; ++id) scored.emplace_back(id, uniform(random));
    for (auto _ : state) benchmark::DoNotOptimize(semantic::top_matches(scored, semantic::kMaxMatches).size());
}
BENCHMARK(BM_TopMatches10k)->Unit(benchmark::kMicrosecond);

// The peer: the same rows read on a bare connection and scored straight from the blobs, over the
// length the worker scores (the query's).
void BM_SearchPeer(benchmark::State& state) {
    SEARCH_LIBRARY(lib);
    const auto vectors = semantic::query_vectors(ai::AiContext::with_runtime(lib.models), kQuery);
    if (!vectors) return state.SkipWithError(vectors.error().message().c_str());
    std::vector<float> direction(vectors->query.size());
    for (std::size_t i = 0; i < direction.size(); ++i) direction[i] = vectors->query[i] - vectors->baseline[i];
    for (auto _ : state) {
        sqlite3* db = bench::open_bare(lib.catalog);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "SELECT photo, vector FROM embedding WHERE model = ?1", -1, &st, nullptr);
        sqlite3_bind_text(st, 1, "clip-vit-b32", -1, SQLITE_STATIC);
        std::vector<std::pair<std::int64_t, float>> scored;
        while (sqlite3_step(st) == SQLITE_ROW) {
            const auto* e = static_cast<const float*>(sqlite3_column_blob(st, 1));
            const std::size_t n =
                std::min(direction.size(), static_cast<std::size_t>(sqlite3_column_bytes(st, 1)) / sizeof(float));
            float s = 0;
            for (std::size_t i = 0; i < n; ++i) s += direction[i] * e[i];
            scored.emplace_back(sqlite3_column_int64(st, 0), s);
        }
        sqlite3_finalize(st);
        sqlite3_close(db);
        benchmark::DoNotOptimize(scored.data());
    }
}
BENCHMARK(BM_SearchPeer)->Unit(benchmark::kMillisecond);

// ---- Frames ----

// One frame of the search row alone, in a window of the top bar's size (toolkit pass, CPU time).
void BM_SearchRowFrame(benchmark::State& state) {
    auto gui = bench::headless_gui("semantic-row");
    if (!gui) return state.SkipWithError(gui.error().c_str());
    ui::theme::install_fonts((*gui)->context());
    std::string search = "dog on a beach";
    bool describe = true;
    double time = 0;
    for (auto _ : state) {
        const double start = thread_cpu_ms();
        bench::headless_frame(**gui, time, ImVec2(1440, 38), [&] {
            const auto palette = ui::theme::apply_theme((*gui)->context(), true);
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(1440, 38));
            ImGui::Begin("bar", nullptr, ImGuiWindowFlags_NoDecoration);
            ImGui::SetCursorScreenPos(ImVec2(480, 19));
            benchmark::DoNotOptimize(ui::views::top_bar_search_box(708, palette, search, describe));
            ImGui::End();
        });
        state.SetIterationTime((thread_cpu_ms() - start) / 1e3);
    }
}
BENCHMARK(BM_SearchRowFrame)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The whole window's frame in which the driver starts a search (the candidate query and the
// worker's start; the worker itself does nothing here), toolkit pass, CPU time.
void BM_DriverStartFrame(benchmark::State& state) {
    SEARCH_LIBRARY(lib);
    ui::App& app = *lib.frame->app;
    app.search_worker = [](const auto&, const auto&, const auto&, const auto&, const auto&) {};
    app.query.search = "dog on a beach";
    app.search_state.describe_mode = true;
    app.reload_photos();
    lib.frame->pass();
    for (auto _ : state) {
        app.search_state.search_due = true;
        app.search_state.search_due_at = 0;
        const double start = thread_cpu_ms();
        lib.frame->pass();
        state.SetIterationTime((thread_cpu_ms() - start) / 1e3);
        if (!app.search_state.in_flight) return state.SkipWithError("no search started");
        app.search_state.in_flight.reset();
    }
    catalog::GridQuery grid = app.query;
    grid.search.clear();
    state.counters["candidates"] = static_cast<double>(app.catalog.query_photos(grid)->size());
}
BENCHMARK(BM_DriverStartFrame)->UseManualTime()->Unit(benchmark::kMillisecond);

// The grid query the starting frame runs, alone: its share of the frame.
void BM_DriverCandidateQuery(benchmark::State& state) {
    SEARCH_LIBRARY(lib);
    catalog::GridQuery grid = lib.frame->app->query;
    grid.search.clear();
    for (auto _ : state) {
        const double start = thread_cpu_ms();
        auto rows = lib.frame->app->catalog.query_photos(grid);
        state.SetIterationTime((thread_cpu_ms() - start) / 1e3);
        benchmark::DoNotOptimize(rows->size());
    }
}
BENCHMARK(BM_DriverCandidateQuery)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_DriverIdleFrame(benchmark::State& state) {
    SEARCH_LIBRARY(lib);
    ui::App& app = *lib.frame->app;
    app.search_state.search_due = false;
    app.search_state.in_flight.reset();
    for (auto _ : state) {
        ui::gui::Input input;
        input.time = lib.frame->time += 1.0 / 60.0;
        lib.frame->gui->begin_frame(std::move(input), ImVec2(LibraryFrame::kWidth, LibraryFrame::kHeight));
        const double start = thread_cpu_ms();
        app.start_semantic_search(*lib.frame->gui);
        state.SetIterationTime((thread_cpu_ms() - start) / 1e3);
        lib.frame->gui->end_frame();
    }
}
BENCHMARK(BM_DriverIdleFrame)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
