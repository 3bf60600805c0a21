// Metadata panel speed: a title and a keyword set confirmed for 1,000 selected photos, each change
// followed by the search texts and the XMP sidecars, beside exiftool writing the same title and
// keywords into 1,000 copies of the same sidecars in one run. The split benchmarks give the shares
// of the transaction, the search texts and the sidecar writes.

#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bare_sqlite.hpp"
#include "vantorel/catalog/catalog.hpp"
#include "vantorel/testing/process.hpp"
#include "vantorel/testing/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using vantorel::catalog::Catalog;
using vantorel::catalog::PhotoMetadata;
using vantorel::testing::TempDir;

constexpr int kPhotos = 1000;

// A catalog of 1,000 photos in dir/pics, each with its sidecar written once, and the ids.
struct Library {
    TempDir dir{"vantorel-bench"};
    std::optional<Catalog> cat;
    std::vector<std::int64_t> ids;

    Library() {
        const auto path = dir / "catalog.sqlite";
        { auto made = Catalog::open(path); }
        fs::create_directories(dir / "pics");
        sqlite3* db = vantorel::bench::open_bare(path);
        const std::string fill = fmt::format(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {0}) "
            "INSERT INTO photo(id, path, name, name_key, ext, folder, kind, added, camera, lens, rating) "
            "SELECT i, '{1}/IMG_' || i || '.JPG', 'IMG_' || i || '.JPG', printf('img_%012d.jpg', i), 'jpg', '{1}', "
            "'image', 0, 'Canon EOS R5', 'RF 24-70mm', i % 6 FROM n;",
            kPhotos, (dir / "pics").native());
        vantorel::bench::exec_sql(db, fill);
        sqlite3_close(db);
        auto opened = Catalog::open(path);
        if (!opened) return;
        cat.emplace(std::move(*opened));
        for (std::int64_t id = 1; id <= kPhotos; ++id) ids.push_back(id);
        (void)cat->refresh_text_and_sidecars(ids);
    }
};

const std::vector<std::string> kKeywords[2] = {{"Places|Europe|France", "sea", "Sunset"},
                                               {"Places|Europe|Italy", "harbour", "Evening"}};

// With argument 0 sidecar writing is switched off: the transaction and the search texts alone.
void BM_SetMetadata(benchmark::State& state) {
    Library lib;
    if (!lib.cat) return state.SkipWithError("catalog did not open");
    if (state.range(0) == 0) {
        sqlite3* db = vantorel::bench::open_bare(lib.dir / "catalog.sqlite");
        vantorel::bench::exec_sql(db, "INSERT INTO meta(key, value) VALUES ('xmp', '0')");
        sqlite3_close(db);
    }
    int n = 0;
    for (auto _ : state) {
        auto set = lib.cat->set_metadata(lib.ids, PhotoMetadata{fmt::format("Evening walk {}", ++n), "", "Me", ""});
        if (!set) return state.SkipWithError(set.error().text().c_str());
    }
}
BENCHMARK(BM_SetMetadata)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SetKeywords(benchmark::State& state) {
    Library lib;
    if (!lib.cat) return state.SkipWithError("catalog did not open");
    int n = 0;
    for (auto _ : state) {
        auto set = lib.cat->set_keywords(lib.ids, kKeywords[++n % 2]);
        if (!set) return state.SkipWithError(set.error().text().c_str());
    }
}
BENCHMARK(BM_SetKeywords)->Unit(benchmark::kMillisecond)->UseRealTime();

// The search texts alone, each of them changed.
void BM_RefreshSearchText(benchmark::State& state) {
    Library lib;
    if (!lib.cat) return state.SkipWithError("catalog did not open");
    sqlite3* db = vantorel::bench::open_bare(lib.dir / "catalog.sqlite");
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        vantorel::bench::exec_sql(db, fmt::format("UPDATE photo SET title = 'Walk {}'", ++n));
        state.ResumeTiming();
        auto refreshed = lib.cat->refresh_search_text(lib.ids);
        if (!refreshed) return state.SkipWithError(refreshed.error().text().c_str());
    }
    sqlite3_close(db);
}
BENCHMARK(BM_RefreshSearchText)->Unit(benchmark::kMillisecond)->UseRealTime();

// The sidecar step alone: fields read, 1,000 sidecars merged and written.
void BM_SyncSidecars(benchmark::State& state) {
    Library lib;
    if (!lib.cat) return state.SkipWithError("catalog did not open");
    for (auto _ : state) lib.cat->sync_sidecars(lib.ids);
}
BENCHMARK(BM_SyncSidecars)->Unit(benchmark::kMillisecond)->UseRealTime();

// exiftool writing the title and the keywords into copies of the same 1,000 sidecars in one run.
void BM_ExiftoolPeer(benchmark::State& state) {
    Library lib;
    if (!lib.cat) return state.SkipWithError("catalog did not open");
    const fs::path peer = lib.dir / "peer";
    fs::create_directories(peer);
    for (const auto& entry : fs::directory_iterator(lib.dir / "pics"))
        fs::copy_file(entry.path(), peer / entry.path().filename());
    int n = 0;
    for (auto _ : state) {
        const auto& keywords = kKeywords[++n % 2];
        auto run = vantorel::testing::run_process(
            {"/usr/bin/exiftool", "-q", "-overwrite_original", fmt::format("-XMP-dc:Title=Evening walk {}", n),
             "-XMP-dc:Subject=" + keywords[1], "-XMP-dc:Subject=" + keywords[2],
             "-XMP-lr:HierarchicalSubject=" + keywords[0], "-ext", "xmp", peer.native()});
        if (run.status != 0) return state.SkipWithError(("exiftool failed: " + run.err).c_str());
    }
}
BENCHMARK(BM_ExiftoolPeer)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
