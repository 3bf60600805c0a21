// The library's state: App::reload_photos (which the search field runs on every typed character) on
// 10,000 and 100,000 photos beside the same catalog reads made directly, apart and in turn with the
// reads' split (grid query, stack sizes, counts, trees, albums and people, facets); a star change
// (write and reload, sidecars on) of 1, 1,000 and 10,000 selected photos in a catalog of 10,000;
// App::selected_ids with half of 10,000 photos selected.
// Targets: the reload at most 1.2 times its reads; one star change at 10,000 photos under 100 ms and
// 1,000 under 1 s; App::selected_ids under 1 ms.

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include <fmt/format.h>

#include "headless_app.hpp"
#include "in_turn.hpp"
#include "scratch.hpp"
#include "vantorel/catalog/catalog.hpp"
#include "vantorel/catalog/tree.hpp"
#include "vantorel/testing/library_catalog.hpp"
#include "vantorel/ui/app/app.hpp"

namespace {

using namespace vantorel;
using bench::median;
using bench::wall_ms;

// An App without an engine over a catalog of the shape, made once per shape for the whole run.
struct LibraryApp {
    bench::ScratchDir dir;
    std::unique_ptr<ui::gui::Gui> gui;
    std::unique_ptr<ui::App> app;
    std::string error;

    LibraryApp(const std::string& name, const testing::LibraryShape& given) : dir("vantorel-library-bench-" + name) {
        ui::LaunchOptions options;
        options.catalog = dir.path() / "catalog.sqlite";
        options.models = dir.path() / "models";
        testing::LibraryShape shape = given;
        shape.root = dir.path() / "photos";
        auto made = bench::library_headless_app("library-bench", options, shape);
        if (!made) {
            error = made.error();
            return;
        }
        gui = std::move(made->gui);
        app = std::move(made->app);
    }
};

LibraryApp& library_app(int photos) {
    static std::map<int, std::unique_ptr<LibraryApp>> made;
    auto& entry = made[photos];
    testing::LibraryShape shape;
    shape.photos = photos;
    if (!entry) entry = std::make_unique<LibraryApp>(std::to_string(photos), shape);
    return *entry;
}

// 10,000 photos, none in the trash, every folder on disk for the sidecars; stacks open, so every
// photo is listed and can be selected.
LibraryApp& writable_app() {
    static std::unique_ptr<LibraryApp> made;
    if (!made) {
        testing::LibraryShape shape;
        shape.photos = 10'000;
        shape.trash_every = 0;
        shape.make_folders = true;
        made = std::make_unique<LibraryApp>("writes", shape);
        if (made->app) {
            made->app->query.stacks_open = true;
            made->app->reload_photos();
        }
    }
    return *made;
}

// The wall time of each part of the direct reads, in ms.
struct Split {
    double grid = 0, stacks = 0, counts = 0, trees = 0, albums_people = 0, facets = 0;
    double total() const { return grid + stacks + counts + trees + albums_people + facets; }
};

// The catalog reads App::reload_photos makes, in its order, made directly; the photos listed.
std::size_t direct_reads(catalog::Catalog& cat, const catalog::GridQuery& query, Split& split) {
    double t = wall_ms();
    const auto lap = [&t](double& part) {
        const double now = wall_ms();
        part = now - t;
        t = now;
    };
    auto rows = cat.query_photos(query);
    lap(split.grid);
    std::vector<std::int64_t> stacks;
    std::unordered_set<std::int64_t> seen;
    if (rows)
        for (const auto& p : *rows)
            if (p.stack && seen.insert(*p.stack).second) stacks.push_back(*p.stack);
    auto sizes = cat.stack_sizes(stacks);
    lap(split.stacks);
    auto counts = cat.sidebar_counts();
    auto folders = cat.folder_counts();
    lap(split.counts);
    auto days = cat.day_counts();
    auto years = days ? catalog::tree::date_tree(days->days) : std::vector<catalog::DateNode>{};
    auto tree = cat.folder_tree();
    lap(split.trees);
    auto albums = cat.albums();
    auto people = cat.people();
    lap(split.albums_people);
    auto cameras = cat.query_texts("SELECT DISTINCT camera FROM photo WHERE trashed = 0 AND camera != '' ORDER BY camera");
    auto lenses = cat.query_texts("SELECT DISTINCT lens FROM photo WHERE trashed = 0 AND lens != '' ORDER BY lens");
    auto recent = cat.query_texts(
        "SELECT DISTINCT day FROM photo WHERE trashed = 0 AND day != '' ORDER BY day DESC LIMIT 60");
    auto keywords = cat.query_texts("SELECT name FROM keyword ORDER BY name");
    lap(split.facets);
    benchmark::DoNotOptimize(sizes);
    benchmark::DoNotOptimize(counts);
    benchmark::DoNotOptimize(folders);
    benchmark::DoNotOptimize(tree);
    benchmark::DoNotOptimize(albums);
    benchmark::DoNotOptimize(people);
    benchmark::DoNotOptimize(cameras);
    benchmark::DoNotOptimize(lenses);
    benchmark::DoNotOptimize(recent);
    benchmark::DoNotOptimize(keywords);
    return rows ? rows->size() : 0;
}

void BM_ReloadPhotos(benchmark::State& state) {
    LibraryApp& b = library_app(static_cast<int>(state.range(0)));
    if (!b.app) return state.SkipWithError(b.error.c_str());
    for (auto _ : state) {
        b.app->reload_photos();
        benchmark::DoNotOptimize(b.app->photos.data());
    }
    state.counters["photos"] = static_cast<double>(b.app->photos.size());
    state.counters["stacks"] = static_cast<double>(b.app->library.stack_sizes.size());
}
BENCHMARK(BM_ReloadPhotos)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

void BM_ReloadReadsDirect(benchmark::State& state) {
    LibraryApp& b = library_app(static_cast<int>(state.range(0)));
    if (!b.app) return state.SkipWithError(b.error.c_str());
    std::size_t listed = 0;
    Split split;
    for (auto _ : state) listed = direct_reads(b.app->catalog, b.app->query, split);
    state.counters["photos"] = static_cast<double>(listed);
}
BENCHMARK(BM_ReloadReadsDirect)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

// The two in turn on a loaded machine: each iteration runs the direct reads and then one reload;
// the counters are medians over the iterations (ms): the reads' split, the reads, the reload and
// the per-iteration ratio of the reload to its reads.
void BM_ReloadBesideItsReads(benchmark::State& state) {
    LibraryApp& b = library_app(static_cast<int>(state.range(0)));
    if (!b.app) return state.SkipWithError(b.error.c_str());
    std::vector<double> grid, stacks, counts, trees, albums_people, facets, reads, reload, ratio;
    for (auto _ : state) {
        Split split;
        benchmark::DoNotOptimize(direct_reads(b.app->catalog, b.app->query, split));
        const double t0 = wall_ms();
        b.app->reload_photos();
        const double t1 = wall_ms();
        grid.push_back(split.grid);
        stacks.push_back(split.stacks);
        counts.push_back(split.counts);
        trees.push_back(split.trees);
        albums_people.push_back(split.albums_people);
        facets.push_back(split.facets);
        reads.push_back(split.total());
        reload.push_back(t1 - t0);
        ratio.push_back((t1 - t0) / split.total());
    }
    state.counters["grid_ms"] = median(grid);
    state.counters["stacks_ms"] = median(stacks);
    state.counters["counts_ms"] = median(counts);
    state.counters["trees_ms"] = median(trees);
    state.counters["albums_people_ms"] = median(albums_people);
    state.counters["facets_ms"] = median(facets);
    state.counters["reads_ms"] = median(reads);
    state.counters["reload_ms"] = median(reload);
    state.counters["ratio"] = median(ratio);
}
BENCHMARK(BM_ReloadBesideItsReads)->Arg(10'000)->Iterations(41)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReloadBesideItsReads)->Arg(100'000)->Iterations(15)->Unit(benchmark::kMillisecond);

// A star change of the first `n` listed photos with sidecars on: the catalog writes, the sidecars
// (each flushed, as every single write is) and the reload; the stars change every iteration.
void BM_StarChange(benchmark::State& state) {
    LibraryApp& b = writable_app();
    if (!b.app) return state.SkipWithError(b.error.c_str());
    ui::App& app = *b.app;
    const auto n = static_cast<std::size_t>(state.range(0));
    if (app.photos.size() < n) return state.SkipWithError("too few photos listed");
    if (!app.catalog.xmp_sync_enabled()) return state.SkipWithError("sidecars are off");
    app.selection.clear();
    for (std::size_t i = 0; i < n; ++i) app.selection.insert(app.photos[i].id);
    std::uint8_t stars = 0;
    for (auto _ : state) {
        stars = static_cast<std::uint8_t>(stars % 5 + 1);
        app.set_rating_selected(stars);
    }
    const auto* first = app.photo_row(*app.selection.begin());
    if (!first || first->rating != stars) return state.SkipWithError("the rating did not reach the list");
    // The reload's share: the median of a few reloads alone, after the timing.
    std::vector<double> reloads;
    for (int i = 0; i < 5; ++i) {
        const double t0 = wall_ms();
        app.reload_photos();
        reloads.push_back(wall_ms() - t0);
    }
    state.counters["photos"] = static_cast<double>(app.photos.size());
    state.counters["reload_ms"] = median(reloads);
}
BENCHMARK(BM_StarChange)->Arg(1)->Arg(1'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StarChange)->Arg(10'000)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_SelectedIds(benchmark::State& state) {
    LibraryApp& b = writable_app();
    if (!b.app) return state.SkipWithError(b.error.c_str());
    ui::App& app = *b.app;
    app.selection.clear();
    for (std::size_t i = 0; i < app.photos.size(); i += 2) app.selection.insert(app.photos[i].id);
    std::size_t selected = 0;
    for (auto _ : state) {
        auto ids = app.selected_ids();
        selected = ids.size();
        benchmark::DoNotOptimize(ids.data());
    }
    state.counters["photos"] = static_cast<double>(app.photos.size());
    state.counters["selected"] = static_cast<double>(selected);
}
BENCHMARK(BM_SelectedIds)->Unit(benchmark::kMicrosecond);

}  // namespace
