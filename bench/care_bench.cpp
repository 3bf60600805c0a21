// Catalog care on a 100,000-photo catalog, each beside the sqlite3 shell doing the same on the
// same files: a backup ("VACUUM INTO"), the integrity check, and a restore (the shell's check of
// the backup, "VACUUM INTO" of the catalog and ".restore" together).

#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <string>

#include <fmt/format.h>

#include "vantorel/catalog/catalog.hpp"
#include "vantorel/testing/process.hpp"
#include "vantorel/testing/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using vantorel::catalog::Catalog;
using vantorel::testing::TempDir;

// Passed as the first element of each argv, ahead of the database file and the commands.
constexpr const char* kShell = "/usr/bin/sqlite3";

// On failure it prints SQLite's message and returns nothing, so the caller goes on to its next
// statement. The message can be null even then, hence the fallback text; sqlite3_free accepts
// null.
void exec(sqlite3* db, const char* sql) {
    char* err = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
        fmt::print(stderr, "{}\n", err ? err : "sqlite failed");
        sqlite3_free(err);
    }
}

// 100,000 photos with the capture facts import writes, their search texts, keywords on every
// tenth, and a backup of it all to restore from.
struct CareCatalog {
    // Stays the first member: path and backup are initialised from it, in declaration order.
    TempDir dir{"vantorel-bench-care"};
    fs::path path = dir / "catalog.sqlite";
    fs::path backup = dir / "backup.sqlite";

    // Catalog::open runs in a scope of its own, so its object is gone before the plain connection
    // fills the tables the inserts rely on.
    CareCatalog() {
        { auto cat = Catalog::open(path); }
        sqlite3* db = nullptr;
        sqlite3_open(path.c_str(), &db);
        // One transaction around all the inserts, so they are committed once and not statement by
        // statement.
        exec(db, "BEGIN");
        // The recursion stops after i = 100000, and every value is computed from i, so each run
        // gets the same rows. For i = 1 the path is /home/user/Pictures/2001/02/IMG_000001.JPG.
        // Taken is in milliseconds and day comes from the same moment in seconds: 1500000060 gives
        // 2017-07-14. Photos lie a minute apart, so a full day holds 1440. The zero-padded
        // name_key sorts as text in the order of i.
        exec(db, R"sql(
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000)
INSERT INTO photo(path, name, name_key, ext, folder, kind, width, height, bytes, mtime, hash, dhash, taken, day,
                  added, camera, lens, iso, aperture, shutter, focal, rating)
SELECT printf('/home/user/Pictures/%04d/%02d/IMG_%06d.JPG', 2000 + i % 25, 1 + i % 12, i),
       printf('IMG_%06d.JPG', i), printf('img_%012d.jpg', i), 'jpg',
       printf('/home/user/Pictures/%04d/%02d', 2000 + i % 25, 1 + i % 12), 'image', 6000, 4000, 8000000 + i,
       1600000000000 + i, printf('%032x', i * 2654435761), printf('%016x', i * 11400714819323198485),
       1500000000000 + i * 60000, date(1500000000 + i * 60, 'unixepoch'), 1700000000000 + i,
       'Camera ' || (i % 7), 'Lens ' || (i % 11), 100 * (1 + i % 32), 1.4 + (i % 20) / 2.0, 1.0 / (1 + i % 4000),
       24 + i % 100, i % 6
FROM n;
INSERT INTO photo_text(id, text) SELECT id, name || ' ' || camera || ' ' || lens || ' ' || folder FROM photo;
INSERT INTO keyword(name) VALUES ('family'), ('travel'), ('work'), ('garden'), ('city');
INSERT INTO photo_keyword(photo, keyword) SELECT id, 1 + id % 5 FROM photo WHERE id % 10 = 0;
)sql");
        exec(db, "COMMIT");
        // Has to follow COMMIT, since SQLite refuses VACUUM inside a transaction.
        exec(db, fmt::format("VACUUM INTO '{}'", backup.string()).c_str());
        sqlite3_close(db);
    }
};

// Built on the first call and then shared by every benchmark here, including the repeated calls
// the library makes to settle on an iteration count. Callers fetch it before their timed loop, so
// filling it is not measured.
CareCatalog& care_catalog() {
    static CareCatalog catalog;
    return catalog;
}

// With the error_code overload a missing folder is no error, and nothing is thrown into the
// benchmark loop.
void remove_backups(const fs::path& folder) {
    std::error_code ec;
    fs::remove_all(folder, ec);
}

// Starts a new process per call, so its start and the opening of the database are part of the
// measured time. On false the state is already marked as skipped and the caller must leave its
// loop.
bool shell(benchmark::State& state, const std::vector<std::string>& argv) {
    auto result = vantorel::testing::run_process(argv);
    if (result.status != 0) state.SkipWithError(("sqlite3 shell failed: " + result.err).c_str());
    return result.status == 0;
}

void BM_MakeBackup(benchmark::State& state) {
    CareCatalog& fixture = care_catalog();
    auto cat = Catalog::open(fixture.path);
    if (!cat) return state.SkipWithError(cat.error().text().c_str());
    for (auto _ : state) {
        auto made = cat->make_backup("manual");
        if (!made) return state.SkipWithError(made.error().text().c_str());
        state.PauseTiming();
        // Deleted with the clock paused, so that each iteration starts without the backups of the
        // one before.
        remove_backups(cat->backups_dir());
        state.ResumeTiming();
    }
}
BENCHMARK(BM_MakeBackup)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ShellVacuumInto(benchmark::State& state) {
    CareCatalog& fixture = care_catalog();
    const fs::path out = fixture.dir / "shell-copy.sqlite";
    for (auto _ : state) {
        if (!shell(state, {kShell, fixture.path.string(), fmt::format("VACUUM INTO '{}'", out.string())})) return;
        state.PauseTiming();
        // VACUUM INTO fails when its target already holds data, so the copy has to go before the
        // next iteration.
        fs::remove(out);
        state.ResumeTiming();
    }
}
// Wall time, because the shell works in a child process whose CPU time is not counted for the
// benchmark's thread. The catalog's own benchmarks use it too, so that the pairs compare.
BENCHMARK(BM_ShellVacuumInto)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_IntegrityCheck(benchmark::State& state) {
    // Opened once outside the loop, so only the check is timed, while the shell's counterpart
    // opens the file in every iteration.
    auto cat = Catalog::open(care_catalog().path);
    if (!cat) return state.SkipWithError(cat.error().text().c_str());
    for (auto _ : state) {
        auto checked = Catalog::integrity_check(cat->conn());
        if (!checked) return state.SkipWithError(checked.error().c_str());
    }
}
BENCHMARK(BM_IntegrityCheck)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ShellIntegrityCheck(benchmark::State& state) {
    const std::string path = care_catalog().path.string();
    for (auto _ : state)
        if (!shell(state, {kShell, path, "PRAGMA integrity_check"})) return;
}
BENCHMARK(BM_ShellIntegrityCheck)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RestoreBackup(benchmark::State& state) {
    CareCatalog& fixture = care_catalog();
    auto cat = Catalog::open(fixture.path);
    if (!cat) return state.SkipWithError(cat.error().text().c_str());
    for (auto _ : state) {
        // The backup was taken from this catalog right after it was filled, so repeated restores
        // bring back the same photos and the later benchmarks still find them.
        auto restored = cat->restore_backup(fixture.backup);
        if (!restored) return state.SkipWithError(restored.error().text().c_str());
        state.PauseTiming();
        remove_backups(cat->backups_dir());
        state.ResumeTiming();
    }
}
BENCHMARK(BM_RestoreBackup)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ShellCheckVacuumRestore(benchmark::State& state) {
    CareCatalog& fixture = care_catalog();
    const fs::path safety = fixture.dir / "shell-safety.sqlite";
    for (auto _ : state) {
        if (!shell(state, {kShell, fixture.backup.string(), "PRAGMA integrity_check"})) return;
        // The shell runs its arguments in order within one process: the catalog is copied to the
        // safety file before .restore overwrites it.
        if (!shell(state, {kShell, fixture.path.string(), fmt::format("VACUUM INTO '{}'", safety.string()),
                           fmt::format(".restore '{}'", fixture.backup.string())}))
            return;
        state.PauseTiming();
        fs::remove(safety);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ShellCheckVacuumRestore)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
