// The Duplicates view over the shared 10,000-photo library with 250 groups of three: one frame
// with the first screen's thumbnails resident (toolkit pass, thread CPU time; target 8 ms, 200
// boxes laid out). Then the duplicate scan of 1,000 JPEGs (distinct names of Debian's gnome- and
// mate-backgrounds pictures) on four hashing threads, beside `xargs -P 4 vipsthumbnail -s 64` of the
// same files (wall time; target at most 1.0x the peer).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bare_sqlite.hpp"
#include "library_frame.hpp"
#include "vantorel/codecs/decode/dhash.hpp"
#include "vantorel/codecs/process.hpp"
#include "vantorel/ui/app/channel.hpp"
#include "vantorel/ui/app/thumb_pool.hpp"
#include "vantorel/ui/views/review/dup_ui.hpp"

namespace {

namespace fs = std::filesystem;
namespace du = vantorel::ui::views::dup_ui;
using namespace vantorel;
using bench::LibraryFrame;
using bench::thread_cpu_ms;

// Builds the view from a made-up scan result, so no hashing runs before the frames are measured.
// The pointer returned is not null on any path; a failure is told through f->error, which the
// caller must test before it touches the rest.
std::unique_ptr<LibraryFrame> duplicates_frame() {
    auto f = std::make_unique<LibraryFrame>("duplicates-view", testing::LibraryShape{});
    if (!f->error.empty()) return f;
    auto listed = f->app->catalog.query_photos(catalog::GridQuery{});
    // 250 groups of three distinct photos take 750 rows, and the indexing below relies on that
    // many being listed.
    if (!listed || listed->size() < 750) {
        f->error = "the library has fewer than 750 photos";
        return f;
    }
    du::DupScanFound found;
    for (std::size_t g = 0; g < 250; ++g) {
        // Even groups are Exact and odd ones Near, 125 of each. The keeper stays 0 until the ids
        // are known.
        catalog::DuplicateGroup group{g % 2 == 0 ? catalog::DuplicateKind::Exact : catalog::DuplicateKind::Near, {}, 0};
        for (std::size_t k = 0; k < 3; ++k) {
            // Group g takes rows 3g to 3g + 2: group 0 has rows 0 to 2, group 249 has rows 747 to
            // 749. No row lands in two groups.
            found.photos.push_back((*listed)[g * 3 + k]);
            group.ids.push_back((*listed)[g * 3 + k].id);
        }
        // Sorting comes first because the keeper is read from the front: the lowest id of the
        // three.
        std::ranges::sort(group.ids);
        group.keeper = group.ids.front();
        found.groups.push_back(std::move(group));
    }
    du::DuplicatesState& st = f->app->duplicates_state;
    du::take_result(st, std::move(found));
    st.library_count = static_cast<std::size_t>(f->app->sidebar_counts.all);
    f->app->view = ui::ViewMode::Duplicates;
    // One frame of the Duplicates view runs before st.shown is read, since the uploads below go by
    // that list.
    f->pass();
    f->draw();
    // The first screen's thumbnails made resident.
    const std::vector<std::uint8_t> rgba(64 * 48 * 4, 160);
    for (const std::int64_t id : st.shown)
        f->app->thumb_cache.textures[id] = f->gui->textures().upload(ui::thumb_texture_name(id), 64, 48, rgba);
    return f;
}

// Times the toolkit pass alone. Drawing happens in each iteration too, but after the measured span
// has been closed.
void BM_DuplicatesFrame(benchmark::State& state) {
    auto f = duplicates_frame();
    if (!f->error.empty()) return state.SkipWithError(f->error.c_str());
    for (auto _ : state) {
        const double start = thread_cpu_ms();
        f->pass();
        // The library wants seconds and the clock gives milliseconds, so a pass of 8 ms is
        // reported as 0.008.
        state.SetIterationTime((thread_cpu_ms() - start) / 1e3);
        f->draw();
    }
    // A receiver here means that a scan began while frames were being measured, so the figures
    // would not be those of a settled view.
    if (f->app->duplicates_state.receiver) state.SkipWithError("a scan started");
    state.counters["cards"] = static_cast<double>(f->app->duplicates_state.shown.size());
    state.counters["groups"] = static_cast<double>(f->app->duplicates_state.groups->size());
}
BENCHMARK(BM_DuplicatesFrame)->UseManualTime()->Unit(benchmark::kMillisecond);

// ---- The scan of 1,000 photographs ----

constexpr int kPhotos = 1000;

// Collects regular files whose extension is exactly ".jpg" under both roots. A root that is absent
// sets ec, which ends its loop without an exception, and the other root is still walked because ec
// is made anew for each.
std::vector<fs::path> background_jpegs() {
    std::vector<fs::path> out;
    for (const char* root : {"/usr/share/backgrounds/gnome", "/usr/share/backgrounds/mate"}) {
        std::error_code ec;
        for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
            if (it->is_regular_file() && it->path().extension() == ".jpg") out.push_back(it->path());
    }
    // Directory order is unspecified; sorting keeps the same picture behind the same photo number
    // from run to run.
    std::ranges::sort(out);
    return out;
}

// 1,000 distinct names (symbolic links) over the pictures, and a catalog of them without hashes.
struct ScanLibrary {
    // Declared before catalog, whose initialiser calls dir.path(); members are initialised in the
    // order of declaration.
    bench::ScratchDir dir{"duplicates-scan"};
    std::vector<fs::path> files;
    fs::path catalog = dir.path() / "catalog.sqlite";
    std::string error;

    // Makes the links first, then the catalog, then its rows. A failure leaves its text in error
    // and stops there, so users of the struct check error before anything else.
    ScanLibrary() {
        const std::vector<fs::path> pictures = background_jpegs();
        if (pictures.empty()) {
            error = "no JPEG backgrounds (packages gnome-backgrounds, mate-backgrounds)";
            return;
        }
        fs::create_directories(dir.path() / "photos");
        for (int i = 0; i < kPhotos; ++i) {
            const fs::path link = dir.path() / "photos" / fmt::format("photo-{:04}.jpg", i);
            // The pictures repeat in turn: with 40 of them, photo-0000, photo-0040 and photo-0080
            // all lead to picture 0. Repeats are what gives the scan duplicates to group.
            fs::create_symlink(pictures[static_cast<std::size_t>(i) % pictures.size()], link);
            files.push_back(link);
        }
        // Opening the catalog provides the photo table that the inserts need. The object lives
        // only as long as this if statement, so it is gone before the bare connection is opened.
        if (auto cat = catalog::Catalog::open(catalog); !cat) {
            error = cat.error().text();
            return;
        }
        // A single transaction spares SQLite a commit for each of the 1,000 rows.
        std::string sql = "BEGIN;";
        for (int i = 0; i < kPhotos; ++i)
            sql += fmt::format(
                "INSERT INTO photo(path, name, name_key, ext, folder, kind, width, height, added) VALUES "
                "('{}', 'photo-{:04}.jpg', 'photo-{:04}', 'jpg', '{}', 'image', 1920, 1080, {});",
                files[static_cast<std::size_t>(i)].string(), i, i, (dir.path() / "photos").string(), 1000 + i);
        sql += "COMMIT;";
        sqlite3* db = bench::open_bare(catalog);
        bench::exec_sql(db, sql);
        sqlite3_close(db);
    }
    // Puts the catalog back to its unhashed state; without it a later iteration would start with
    // the hashes of the one before.
    void forget_hashes() {
        sqlite3* db = bench::open_bare(catalog);
        bench::exec_sql(db, "UPDATE photo SET dhash = NULL");
        sqlite3_close(db);
    }
};

void BM_DuplicateScan(benchmark::State& state) {
    ScanLibrary lib;
    if (!lib.error.empty()) return state.SkipWithError(lib.error.c_str());
    std::size_t groups = 0;
    for (auto _ : state) {
        state.PauseTiming();
        lib.forget_hashes();
        // The channel and both counters are new in each iteration, so done can be compared with
        // kPhotos exactly.
        auto [tx, rx] = ui::channel<du::DupScanResult>();
        auto done = std::make_shared<std::atomic<std::size_t>>(0);
        auto total = std::make_shared<std::atomic<std::size_t>>(0);
        state.ResumeTiming();
        // Called directly, not on a thread of its own, so the time runs until the worker returns.
        // The result is then fetched without waiting.
        du::scan_worker(tx, lib.catalog, done, total, codecs::dhash_file);
        state.PauseTiming();
        auto message = rx.try_recv();
        // Three outcomes count as failure: no message, a message holding an error, and a count of
        // hashed photos other than 1,000.
        if (!message || !*message || done->load() != kPhotos) return state.SkipWithError("the scan failed");
        groups = (*message)->groups.size();
        // The timer has to be running again when the loop takes its next step, as the library
        // stops it itself at the end.
        state.ResumeTiming();
    }
    state.counters["groups"] = static_cast<double>(groups);
}
BENCHMARK(BM_DuplicateScan)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

// The peer: vipsthumbnail of the same files at 64 px on four processes.
void BM_VipsThumbnails(benchmark::State& state) {
    ScanLibrary lib;
    if (!lib.error.empty()) return state.SkipWithError(lib.error.c_str());
    const fs::path vips = "/usr/bin/vipsthumbnail", xargs = "/usr/bin/xargs";
    if (!fs::exists(vips)) return state.SkipWithError("vipsthumbnail is missing (package libvips-tools)");
    const fs::path list = lib.dir.path() / "files.txt", out = lib.dir.path() / "thumbs";
    fs::create_directories(out);
    {
        // The inner scope closes the stream, and so flushes the list, before xargs reads it.
        std::ofstream names(list);
        for (const fs::path& f : lib.files) names << f.string() << '\n';
    }
    for (auto _ : state) {
        // At 25 names a call, 1,000 files make 40 vipsthumbnail processes, four at a time. %s
        // becomes the base name of the input; the link names differ, so the outputs of one round
        // do not overwrite each other.
        auto ran = codecs::process::run(xargs, {"-a", list.string(), "-P", "4", "-n", "25", vips.string(), "-s", "64",
                                                "-o", (out / "%s.jpg").string()});
        if (!ran) return state.SkipWithError("xargs did not run");
    }
}
BENCHMARK(BM_VipsThumbnails)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

}  // namespace
