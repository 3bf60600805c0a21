// Renaming 1,000 photo files with their sidecars, and emptying a Trash of 1,000 photos into the
// recycle bin, beside the peers exiftool (one run renaming the same files) and `gio trash`.

#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bare_sqlite.hpp"
#include "vantorel/catalog/catalog.hpp"
#include "vantorel/catalog/organize.hpp"
#include "vantorel/catalog/rename.hpp"
#include "vantorel/testing/process.hpp"
#include "vantorel/testing/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using vantorel::catalog::Catalog;
using vantorel::testing::TempDir;

// Fixes the file names, row ids and result checks together: photo id i is the file IMG_<i>.CR2,
// for i from 1 to this count.
constexpr int kPhotos = 1000;

// A home folder with its own recycle bin on the photos' file system, for this process and the peer.
const TempDir& home() {
    static const TempDir dir{"vantorel-bench-home"};
    // Runs once, on the first call, and after dir is built because it reads dir's path. Child
    // processes started later inherit both variables.
    static const bool set = [] {
        setenv("HOME", dir.path().c_str(), 1);
        setenv("XDG_DATA_HOME", (dir.path() / "data").c_str(), 1);
        return true;
    }();
    (void)set;
    return dir;
}

// Removing a folder that does not exist is no error, so this also works before anything has been
// trashed.
void empty_recycle_bin() { fs::remove_all(home().path() / "data" / "Trash"); }

// dir/pics with IMG_<i>.CR2 for i = 1 .. 1,000, and with sidecars IMG_<i>.xmp.
void make_files(const fs::path& pics, bool sidecars) {
    // Clears whatever an earlier iteration left, including files under new names, so each call
    // yields exactly the IMG_ set.
    fs::remove_all(pics);
    fs::create_directories(pics);
    for (int i = 1; i <= kPhotos; ++i) {
        std::ofstream(pics / fmt::format("IMG_{}.CR2", i)) << "raw " << i;
        if (sidecars) std::ofstream(pics / fmt::format("IMG_{}.xmp", i)) << "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>";
    }
}

// A catalog of the 1,000 files of dir/pics with their search texts.
struct Library {
    TempDir dir{"vantorel-bench"};
    // Initialised from dir, so it must stay declared after it. The catalog, declared later still,
    // is destroyed before the folder.
    fs::path pics = dir / "pics";
    std::optional<Catalog> cat;
    std::vector<std::int64_t> ids;

    explicit Library(bool sidecars) {
        make_files(pics, sidecars);
        const auto path = dir / "catalog.sqlite";
        { auto made = Catalog::open(path); }
        auto opened = Catalog::open(path);
        // Leaves cat empty and ids unfilled; each benchmark tests cat before using the library.
        if (!opened) return;
        cat.emplace(std::move(*opened));
        fill_rows(false);
        for (std::int64_t id = 1; id <= kPhotos; ++id) ids.push_back(id);
    }

    // Replaces all photo rows through a second connection while cat stays open. The ids restart at
    // 1, so the ids vector stays valid after a refill.
    void fill_rows(bool trashed) {
        sqlite3* db = vantorel::bench::open_bare(dir / "catalog.sqlite");
        // name_key pads the number to twelve digits so that text order is number order: i = 7
        // gives img_000000000007.cr2, which sorts before img_000000000010.cr2.
        vantorel::bench::exec_sql(db, fmt::format(
            "DELETE FROM photo;"
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {0}) "
            "INSERT INTO photo(id, path, name, name_key, ext, folder, kind, added, trashed) "
            "SELECT i, '{1}/IMG_' || i || '.CR2', 'IMG_' || i || '.CR2', printf('img_%012d.cr2', i), 'cr2', '{1}', "
            "'raw', 0, {2} FROM n;"
            "INSERT INTO photo_text(id, text) SELECT id, lower(name) || ' canon eos r5' FROM photo;",
            kPhotos, pics.native(), trashed ? 1 : 0));
        sqlite3_close(db);
    }
};

// Each run renames the 1,000 files and sidecars to Trip_<i>, the next one back to IMG_<i>.
void BM_RenameApply(benchmark::State& state) {
    Library lib(true);
    if (!lib.cat) return state.SkipWithError("catalog did not open");
    int run = 0;
    for (auto _ : state) {
        // The first run is odd and gives Trip_, the second gives IMG_. Every iteration therefore
        // has real renames to do without rebuilding the files.
        const char* prefix = ++run % 2 == 1 ? "Trip_" : "IMG_";
        std::vector<vantorel::catalog::rename::RenameItem> items;
        items.reserve(kPhotos);
        // The new name is given without an extension, and building the list is part of the
        // measured time.
        for (std::int64_t id : lib.ids) items.push_back({id, fmt::format("{}{}", prefix, id)});
        auto done = vantorel::catalog::rename::apply(*lib.cat, items);
        if (!done) return state.SkipWithError(done.error().error.text().c_str());
        // Counts photos, not files: 1,000 is expected although the sidecars are renamed too.
        if (done->size() != kPhotos) return state.SkipWithError("not every file was renamed");
    }
}
BENCHMARK(BM_RenameApply)->Unit(benchmark::kMillisecond)->UseRealTime();

// exiftool renaming the same 2,000 files (photos and sidecars) in one run.
void BM_ExiftoolRenamePeer(benchmark::State& state) {
    TempDir dir{"vantorel-bench"};
    const fs::path pics = dir / "pics";
    for (auto _ : state) {
        state.PauseTiming();
        // The files are rebuilt because the pattern prepends to the current name: IMG_7.CR2
        // becomes Trip_IMG_7.CR2, and a second run would give Trip_Trip_IMG_7.CR2.
        make_files(pics, true);
        state.ResumeTiming();
        auto run = vantorel::testing::run_process({"/usr/bin/exiftool", "-q", "-FileName=Trip_%f.%e", pics.native()});
        if (run.status != 0) return state.SkipWithError(("exiftool failed: " + run.err).c_str());
    }
}
// Wall time is reported because exiftool works in a child process, whose CPU time the default
// measure leaves out.
BENCHMARK(BM_ExiftoolRenamePeer)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EmptyTrash(benchmark::State& state) {
    // Called for its effect on the environment, which must point at the temporary recycle bin
    // before anything is trashed.
    home();
    Library lib(false);
    if (!lib.cat) return state.SkipWithError("catalog did not open");
    for (auto _ : state) {
        state.PauseTiming();
        empty_recycle_bin();
        make_files(lib.pics, false);
        // The timed call uses up both files and rows, so each iteration restores both, with every
        // row marked as trashed.
        lib.fill_rows(true);
        state.ResumeTiming();
        auto moved = vantorel::catalog::organize::empty_trash(*lib.cat, lib.ids);
        if (!moved) return state.SkipWithError(moved.error().text().c_str());
        // A partial move would look faster than it is, so it ends the benchmark with an error.
        if (*moved != kPhotos) return state.SkipWithError("not every file was moved");
    }
    empty_recycle_bin();
}
BENCHMARK(BM_EmptyTrash)->Unit(benchmark::kMillisecond)->UseRealTime();

// `gio trash` moving the same 1,000 files in one run.
void BM_GioTrashPeer(benchmark::State& state) {
    home();
    TempDir dir{"vantorel-bench"};
    const fs::path pics = dir / "pics";
    std::vector<std::string> argv{"/usr/bin/gio", "trash"};
    // Built once outside the timing; make_files recreates the same paths in every iteration.
    for (int i = 1; i <= kPhotos; ++i) argv.push_back((pics / fmt::format("IMG_{}.CR2", i)).native());
    for (auto _ : state) {
        state.PauseTiming();
        // Without this, files of the same names from the previous iteration would still be in the
        // bin and clash with the new ones.
        empty_recycle_bin();
        make_files(pics, false);
        state.ResumeTiming();
        auto run = vantorel::testing::run_process(argv);
        if (run.status != 0) return state.SkipWithError(("gio trash failed: " + run.err).c_str());
    }
    empty_recycle_bin();
}
BENCHMARK(BM_GioTrashPeer)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
