// The People view over the shared 10,000-photo library with 2,000 people: a frame whose visible
// cards have their covers looked up and thumbnails resident, and the first frame that looks them
// up (toolkit pass, thread CPU time; targets 4 ms and 16 ms). Then the face job on 100 photographs
// (copies of Debian's mate-backgrounds) with the stand-in models: its whole run beside the decodes
// and model runs it makes, so that its own work (catalog reads and writes, grouping) shows as the
// rest (target: under 5 % of the whole).

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bare_sqlite.hpp"
#include "library_frame.hpp"
#include "vantorel/ai/faces.hpp"
#include "vantorel/ai/runtime.hpp"
#include "vantorel/catalog/import.hpp"
#include "vantorel/codecs/decode/open.hpp"
#include "vantorel/testing/models.hpp"
#include "vantorel/ui/views/review/people_ui.hpp"

namespace {

namespace fs = std::filesystem;
namespace pu = vantorel::ui::views::people_ui;
using namespace vantorel;
using bench::LibraryFrame;
using bench::thread_cpu_ms;

// 2,000 people over 8,000 faces, four each (a few in the trash): every fourth named.
constexpr const char* kPeopleSql =
    "INSERT OR REPLACE INTO meta(key, value) VALUES ('people', '1');"
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 8000)"
    " INSERT INTO person(id, name) SELECT i, CASE WHEN i % 4 = 0 THEN 'Person ' || i ELSE '' END FROM n WHERE i <= 2000;"
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 8000)"
    " INSERT INTO face(photo, person, box) SELECT 1 + (i * 7919) % 10000, 1 + i % 2000, '[0.3,0.3,0.2,0.2]' FROM n;";

// Builds the app on its library, adds the people and leaves the People view with one frame already
// run. On failure the frame comes back with error set, so callers test that before using app.
std::unique_ptr<LibraryFrame> people_frame() {
    auto f = std::make_unique<LibraryFrame>("people", testing::LibraryShape{});
    if (!f->error.empty()) return f;
    sqlite3* db = bench::open_bare(f->dir.path() / "catalog.sqlite");
    // Face i goes to photo 1 + 7919 i mod 10,000 and person 1 + i mod 2,000: face 1 to photo 7920
    // and person 2. 7919 shares no factor with 10,000, so the 8,000 faces fall on different
    // photos.
    bench::exec_sql(db, kPeopleSql);
    sqlite3_close(db);
    // The rows came in through a separate connection, so the app has to read its photos again
    // before the view is drawn.
    f->app->reload_photos();
    f->app->view = ui::ViewMode::People;
    f->pass();
    f->draw();
    // The visible cards' cover thumbnails made resident.
    const std::vector<std::uint8_t> rgba(64 * 64 * 4, 160);
    // Needs the pass above, which fills shown and covers: at() throws for a person without an
    // entry. An entry may be empty, and then no texture is made.
    for (const std::int64_t id : f->app->people_state.shown)
        if (const auto& cover = f->app->people_state.covers.at(id))
            f->app->thumb_cache.textures[cover->photo] =
                f->gui->textures().upload(ui::thumb_texture_name(cover->photo), 64, 64, rgba);
    return f;
}

// Measures the pass alone, with covers and textures already in place. Drawing runs in the loop
// too, so that each frame is completed, but after the time has been taken.
void BM_PeopleFrame(benchmark::State& state) {
    auto f = people_frame();
    if (!f->error.empty()) return state.SkipWithError(f->error.c_str());
    for (auto _ : state) {
        const double start = thread_cpu_ms();
        f->pass();
        // Milliseconds to the seconds SetIterationTime expects: 4 ms is passed as 0.004.
        state.SetIterationTime((thread_cpu_ms() - start) / 1e3);
        f->draw();
    }
    state.counters["cards"] = static_cast<double>(f->app->people_state.shown.size());
    state.counters["people"] = static_cast<double>(f->app->people_state.people.size());
}
// Manual time is what makes the value from SetIterationTime the reported one; otherwise the
// drawing would be counted.
BENCHMARK(BM_PeopleFrame)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_PeopleFirstFrame(benchmark::State& state) {
    auto f = people_frame();
    if (!f->error.empty()) return state.SkipWithError(f->error.c_str());
    for (auto _ : state) {
        // Cleared before the clock is read, so each measured pass has to look the covers up again
        // while the clearing itself is not counted.
        f->app->people_state.covers.clear();
        const double start = thread_cpu_ms();
        f->pass();
        state.SetIterationTime((thread_cpu_ms() - start) / 1e3);
        f->draw();
    }
    // The map is emptied before each pass, so its size here is what the last pass alone put back.
    state.counters["lookups"] = static_cast<double>(f->app->people_state.covers.size());
}
BENCHMARK(BM_PeopleFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond);

// ---- The face job ----

constexpr std::array kBackgrounds = {"nature/Garden.jpg",   "nature/Dune.jpg",     "nature/Wood.jpg",
                                     "nature/TwoWings.jpg", "nature/Storm.jpg",    "nature/RainDrops.jpg",
                                     "nature/Blinds.jpg",   "nature/LadyBird.jpg", "nature/YellowFlower.jpg"};

// The files the face job works on. An empty error after construction means that the photos were
// all copied.
struct JobBench {
    // Declared first because the two paths below are initialised from it, and members are
    // initialised in order of declaration.
    bench::ScratchDir dir{"people-job"};
    fs::path catalog = dir.path() / "catalog.sqlite";
    fs::path models = dir.path() / "models";
    std::vector<fs::path> photos;
    std::string error;

    JobBench() {
        fs::create_directories(dir.path() / "photos");
        for (int i = 0; i < 100; ++i) {
            // Goes round the nine photographs: files 0, 9, 18 and so on up to 99 are Garden,
            // twelve copies, and the other eight have eleven each.
            const fs::path from = fs::path("/usr/share/backgrounds/mate") / kBackgrounds[i % kBackgrounds.size()];
            const fs::path to = dir.path() / "photos" / fmt::format("p{:03}.jpg", i);
            std::error_code ec;
            // The overload with an error code lets a missing package end in a readable message
            // instead of an exception.
            fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
            if (ec) {
                error = from.string() + " not found (package mate-backgrounds)";
                return;
            }
            photos.push_back(fs::canonical(to));
        }
        fs::create_directories(models);
        // Copied under the file names the face code defines, so that it finds them in the models
        // directory.
        testing::copy_stand_in("face_detect_one.onnx", models, ai::faces::kFaceDetectModel);
        testing::copy_stand_in("face_embed_mean.onnx", models, ai::faces::kFaceEmbedModel);
    }
    // A fresh catalog of the 100 photos, grouping on.
    void fresh_catalog() {
        fs::remove(catalog);
        // SQLite's side files go with the database: a leftover write-ahead log beside a new file
        // of the same name belongs to the old one. Removing a file that is not there is no error,
        // so the first round passes too.
        fs::remove(fs::path(catalog.string() + "-wal"));
        fs::remove(fs::path(catalog.string() + "-shm"));
        auto cat = catalog::Catalog::open(catalog);
        if (!cat || !catalog::import::import_files(*cat, photos) || !cat->set_meta("people", "1"))
            error = "the catalog could not be made";
    }
};

double wall_ms(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}

// Times the job from call to return, then repeats its decodes and model runs alone; the difference
// is the job's own work.
void BM_PeopleJob(benchmark::State& state) {
    if (auto runtime = ai::init_onnx_runtime(); !runtime) return state.SkipWithError(runtime.error().text().c_str());
    JobBench b;
    if (!b.error.empty()) return state.SkipWithError(b.error.c_str());
    const ai::AiContext context = ai::AiContext::with_runtime(b.models);
    double job = 0, decode = 0, find = 0, runs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Made anew in each round, outside the timing, so that the job finds 100 ungrouped photos
        // and not the results of the round before.
        b.fresh_catalog();
        state.ResumeTiming();
        auto [tx, rx] = ui::channel<pu::PeopleMsg>();
        const auto start = std::chrono::steady_clock::now();
        pu::grouping_job(tx, b.catalog, b.models);
        job += wall_ms(start);
        state.PauseTiming();
        // The same decodes and model runs alone.
        for (const fs::path& photo : b.photos) {
            const auto t0 = std::chrono::steady_clock::now();
            // The size limit and the find_faces arguments below have to match what the job uses,
            // or the difference no longer stands for its own work.
            auto picture = codecs::open_picture(photo, 1600);
            decode += wall_ms(t0);
            if (!picture) continue;
            const auto t1 = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(ai::faces::find_faces(context, *picture, true));
            find += wall_ms(t1);
        }
        runs += 1;
        state.ResumeTiming();
    }
    const double n = 100 * runs;
    state.counters["job_ms_per_photo"] = job / n;
    state.counters["decode_ms_per_photo"] = decode / n;
    state.counters["faces_ms_per_photo"] = find / n;
    // With 52 ms for the job, 30 for decoding and 20 for the models, 2 ms are its own, or 3.8 %.
    // The parts are measured in separate runs, so noise can shift a small remainder, even below 0.
    state.counters["own_ms_per_photo"] = (job - decode - find) / n;
    state.counters["own_percent"] = 100 * (job - decode - find) / job;
}
BENCHMARK(BM_PeopleJob)->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace
