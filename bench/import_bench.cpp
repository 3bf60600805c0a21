// Folder import speed: 10,000 JPEGs with EXIF made from one real photograph under different
// names, imported into a fresh catalog, beside `exiftool -fast2` reading the same folder.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "vantorel/catalog/catalog.hpp"
#include "vantorel/catalog/import.hpp"
#include "vantorel/testing/temp_dir.hpp"
#include "exif_photos.hpp"

// Times two readers of one folder of JPEGs: the catalog import inside this process, and exiftool
// as a child process. Both fetch the folder before their loop, so preparing it is not timed. The
// import covers the directory walk and the catalog writes, while the peer covers process start,
// reading and exit. The environment declared here is passed on to that child.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using vantorel::catalog::Catalog;
using vantorel::testing::TempDir;

using bench_photos::kPhotograph;
using bench_photos::photo_folder;

void BM_ImportFolder10000Jpegs(benchmark::State& state) {
    const fs::path& folder = photo_folder();
    if (!fs::exists(kPhotograph)) return state.SkipWithError("the photograph is missing");
    std::size_t added = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // A new directory for each iteration, so no photo is already in the catalog from the run
        // before.
        TempDir dir("vantorel-bench");
        auto cat = Catalog::open(dir / "catalog.sqlite");
        if (!cat) return state.SkipWithError(cat.error().text().c_str());
        state.ResumeTiming();
        // The timed part begins with the walk, which passes over directories it may not read
        // instead of failing.
        fs::recursive_directory_iterator walk(folder, fs::directory_options::skip_permission_denied);
        std::vector<fs::path> files;
        while (auto next = vantorel::catalog::next_picture_file(walk)) files.push_back(std::move(*next));
        auto report = vantorel::catalog::import::import_files(*cat, files);
        if (!report) return state.SkipWithError(report.error().text().c_str());
        added = report->added.size();
        state.PauseTiming();
        // Assigning an error destroys the Catalog held in cat, so closing it falls within the
        // paused time.
        cat = std::unexpected(vantorel::catalog::CatalogError::io("closed"));
        state.ResumeTiming();
    }
    // The count comes from the last iteration and shows whether the whole folder went in.
    state.counters["photos"] = static_cast<double>(added);
}
BENCHMARK(BM_ImportFolder10000Jpegs)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The peer: exiftool's fast read of the same folder, output discarded.
void BM_ExiftoolFast2SameFolder(benchmark::State& state) {
    const fs::path& folder = photo_folder();
    for (auto _ : state) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        // argv needs writable char pointers, so the path is copied into a string that outlives the
        // spawn call.
        std::string dir = folder.native();
        std::array<char*, 6> argv{const_cast<char*>("exiftool"), const_cast<char*>("-fast2"), const_cast<char*>("-q"),
                                  const_cast<char*>("-r"), dir.data(), nullptr};
        pid_t pid = 0;
        // posix_spawnp searches PATH and returns the error number itself. The file actions are
        // destroyed before rc is checked, so the early return leaves nothing behind.
        const int rc = posix_spawnp(&pid, "exiftool", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) return state.SkipWithError("exiftool is not installed (libimage-exiftool-perl)");
        int status = 0;
        waitpid(pid, &status, 0);
        // The exit code has meaning only after a normal exit, so death by a signal counts as
        // failure too.
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return state.SkipWithError("exiftool failed");
    }
}
// Real time is needed because the work happens in the child, outside this process's own CPU time.
BENCHMARK(BM_ExiftoolFast2SameFolder)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
