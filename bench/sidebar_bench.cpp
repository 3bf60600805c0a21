// Library reload speed: the sidebar's counts, folder tree, date tree, exposure ranges and album list
// on 100,000 photos in 500 folders over five years with 50 albums (10 smart), beside a bare SQLite
// loop that runs the same statements and reads the same columns.
// Then one headless frame of the whole library view at 1440 x 900 over 10,000 and 100,000 photos
// of that shape with every folder and date node open (about 1,800 day rows) and with every tree
// closed: the toolkit pass (thread CPU time) and the draw on llvmpipe apart.
// Targets: the pass under 8 ms at both sizes; with the trees open within 1.2x of them closed.

#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "bare_sqlite.hpp"
#include "library_frame.hpp"
#include "vantorel/catalog/catalog.hpp"
#include "vantorel/catalog/tree.hpp"
#include "vantorel/testing/library_catalog.hpp"
#include "vantorel/testing/temp_dir.hpp"
#include "vantorel/ui/views/library/sidebar_trees.hpp"

namespace {

using vantorel::catalog::Catalog;
using vantorel::catalog::SqlCondition;
using vantorel::catalog::SqlValue;
using vantorel::testing::LibraryShape;
using vantorel::testing::TempDir;

constexpr int kPhotos = 100'000;
constexpr std::int64_t kNow = 1'767'225'600'000;  // 2026-01-01 UTC; capture days span 2021 to 2025

// 100,000 photos in 500 folders over five years, 50 albums of which 10 smart, 50 keywords, one
// photo in a hundred in the trash.
std::filesystem::path make_catalog(const TempDir& dir) {
    const auto path = dir / "catalog.sqlite";
    { auto cat = Catalog::open(path); }
    LibraryShape shape;
    shape.photos = kPhotos;
    shape.folders = 500;
    shape.years = 5;
    shape.albums = 50;
    shape.keywords = 50;
    shape.now = kNow;
    if (auto filled = vantorel::testing::fill_library_catalog(path, shape); !filled)
        fmt::print(stderr, "{}\n", filled.error());
    return path;
}

// Everything the library view asks for on a reload.
void BM_SidebarReload(benchmark::State& state) {
    TempDir dir("vantorel-bench");
    auto cat = Catalog::open(make_catalog(dir));
    if (!cat) return state.SkipWithError(cat.error().text().c_str());
    cat->set_clock([] { return kNow; });
    std::size_t nodes = 0;
    for (auto _ : state) {
        auto counts = cat->sidebar_counts();
        auto folders = cat->folder_tree();
        auto days = cat->day_counts();
        if (!counts || !folders || !days) return state.SkipWithError("a sidebar query failed");
        const auto years = vantorel::catalog::tree::date_tree(days->days);
        const auto ranges = cat->exif_ranges();
        const auto albums = cat->albums();
        nodes = folders->size() + years.size() + albums.size();
        benchmark::DoNotOptimize(ranges);
    }
    state.counters["top_nodes"] = static_cast<double>(nodes);
}
BENCHMARK(BM_SidebarReload)->Unit(benchmark::kMillisecond)->MinTime(2.0)->Repetitions(3)->ReportAggregatesOnly(true);

struct BareStatement {
    std::string sql;
    std::vector<SqlValue> params;
};

// The statements the catalog runs for one reload, with the values it binds: the smart albums'
// conditions built once here, outside the timing.
std::vector<BareStatement> reload_statements(Catalog& cat) {
    std::vector<BareStatement> out = {
        {"SELECT COUNT(*) FROM photo WHERE trashed = 0", {}},
        {"SELECT COUNT(*) FROM photo WHERE trashed = 0 AND added >= ?1", {kNow - 604'800'000}},
        {"SELECT COUNT(*) FROM photo WHERE trashed = 0 AND batch = (SELECT COALESCE(MAX(batch), 0) FROM photo WHERE "
         "trashed = 0)",
         {}},
        {"SELECT COUNT(*) FROM photo WHERE trashed = 0 AND favorite = 1", {}},
        {"SELECT COUNT(*) FROM photo WHERE trashed = 0 AND edited = 1", {}},
        {"SELECT COUNT(*) FROM photo WHERE trashed = 0 AND day LIKE '%' || ?1", {std::string("-01-01")}},
        {"SELECT COUNT(*) FROM photo WHERE trashed = 1", {}},
        {"SELECT path FROM root", {}},
        {"SELECT folder, COUNT(*) FROM photo WHERE trashed = 0 GROUP BY folder ORDER BY folder", {}},
        {"SELECT day, COUNT(*) FROM photo WHERE trashed = 0 AND day IS NOT NULL AND day != '' GROUP BY day ORDER BY "
         "day DESC",
         {}},
        {"SELECT COUNT(*) FROM photo WHERE trashed = 0 AND (day IS NULL OR day = '')", {}},
        {"SELECT MIN(iso), MAX(iso) FROM photo WHERE trashed = 0 AND iso > 0", {}},
        {"SELECT MIN(aperture), MAX(aperture) FROM photo WHERE trashed = 0 AND aperture > 0", {}},
        {"SELECT MIN(focal), MAX(focal) FROM photo WHERE trashed = 0 AND focal > 0", {}},
        {"SELECT a.id, a.name, CASE WHEN a.kind = 'smart' THEN a.filter END, (SELECT COUNT(*) FROM album_photo ap "
         "WHERE ap.album = a.id) FROM album a ORDER BY a.name COLLATE NOCASE, a.id",
         {}},
    };
    for (const auto& album : cat.albums()) {
        if (!album.filter) continue;
        auto condition = Catalog::album_sql(cat.conn(), album.id);
        if (!condition) continue;
        out.push_back({"SELECT COUNT(*) FROM photo p WHERE p.trashed = 0 AND (" + condition->sql + ")", condition->params});
    }
    return out;
}

void BM_SidebarBareSqliteLoop(benchmark::State& state) {
    TempDir dir("vantorel-bench");
    const auto path = make_catalog(dir);
    std::vector<BareStatement> statements;
    {
        auto cat = Catalog::open(path);
        if (!cat) return state.SkipWithError(cat.error().text().c_str());
        statements = reload_statements(*cat);
    }
    sqlite3* db = vantorel::bench::open_bare(path);
    std::size_t rows = 0;
    for (auto _ : state) {
        rows = 0;
        for (const BareStatement& s : statements) {
            sqlite3_stmt* stmt = nullptr;
            sqlite3_prepare_v2(db, s.sql.c_str(), -1, &stmt, nullptr);
            int index = 0;
            for (const SqlValue& v : s.params) {
                ++index;
                if (const auto* i = std::get_if<std::int64_t>(&v)) sqlite3_bind_int64(stmt, index, *i);
                if (const auto* d = std::get_if<double>(&v)) sqlite3_bind_double(stmt, index, *d);
                if (const auto* t = std::get_if<std::string>(&v))
                    sqlite3_bind_text(stmt, index, t->c_str(), static_cast<int>(t->size()), SQLITE_TRANSIENT);
            }
            rows += vantorel::bench::read_all_rows(stmt);
            sqlite3_finalize(stmt);
        }
    }
    sqlite3_close(db);
    state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_SidebarBareSqliteLoop)->Unit(benchmark::kMillisecond)->MinTime(2.0)->Repetitions(3)->ReportAggregatesOnly(true);

// The library view over the shape's catalog, made once per size.
vantorel::bench::LibraryFrame& panels_app(int photos) {
    static std::map<int, std::unique_ptr<vantorel::bench::LibraryFrame>> made;
    auto& entry = made[photos];
    if (!entry) {
        LibraryShape shape;
        shape.photos = photos;
        shape.folders = 500;
        shape.years = 5;
        shape.albums = 50;
        entry = std::make_unique<vantorel::bench::LibraryFrame>("vantorel-panels-bench-" + std::to_string(photos), shape);
        if (entry->error.empty()) {
            // Thumbnails are not this benchmark's: the grid's cells stay on their placeholder.
            entry->app->thumb_cache.pool_options.decode =
                [](const std::filesystem::path&) -> std::expected<vantorel::codecs::Rgba8Image, std::string> {
                return std::unexpected(std::string("not in this benchmark"));
            };
        }
    }
    return *entry;
}

// Every date and folder node with children open, or none.
void open_trees(vantorel::ui::App& app, bool open) {
    namespace views = vantorel::ui::views;
    app.tree_open.clear();
    if (!open) return;
    app.tree_open.insert(std::string(views::kDatesKey));
    const auto dates = [&](const auto& self, const std::vector<vantorel::catalog::DateNode>& nodes) -> void {
        for (const auto& n : nodes)
            if (!n.children.empty()) {
                app.tree_open.insert(views::date_node_key(n.key));
                self(self, n.children);
            }
    };
    const auto folders = [&](const auto& self, const std::vector<vantorel::catalog::FolderNode>& nodes) -> void {
        for (const auto& n : nodes)
            if (!n.children.empty()) {
                app.tree_open.insert(views::folder_node_key(n.path));
                self(self, n.children);
            }
    };
    dates(dates, app.date_tree);
    folders(folders, app.folder_tree);
}

std::size_t rows_of(const vantorel::ui::App& app) {
    std::size_t rows = 0;
    const auto count = [&](const auto& self, const auto& nodes, const std::string& prefix, auto key) -> void {
        for (const auto& n : nodes) {
            ++rows;
            if (app.tree_open.contains(prefix + key(n))) self(self, n.children, prefix, key);
        }
    };
    if (app.tree_open.contains("dates"))
        count(count, app.date_tree, "d:", [](const vantorel::catalog::DateNode& n) { return n.key; });
    count(count, app.folder_tree, "f:", [](const vantorel::catalog::FolderNode& n) { return n.path; });
    return rows;
}

void BM_LibraryPanelsToolkitPass(benchmark::State& state) {
    auto& f = panels_app(static_cast<int>(state.range(0)));
    if (!f.error.empty()) return state.SkipWithError(f.error.c_str());
    open_trees(*f.app, state.range(1) != 0);
    for (int i = 0; i < 3; ++i) {
        f.pass();
        f.draw();
    }
    // Each pass follows a draw, as in the window (the draw is timed below).
    for (auto _ : state) {
        const double start = vantorel::bench::thread_cpu_ms();
        f.pass();
        state.SetIterationTime((vantorel::bench::thread_cpu_ms() - start) / 1e3);
        state.PauseTiming();
        f.draw();
        state.ResumeTiming();
    }
    state.counters["tree_rows"] = static_cast<double>(rows_of(*f.app));
}
BENCHMARK(BM_LibraryPanelsToolkitPass)
    ->ArgNames({"photos", "open"})
    ->ArgsProduct({{10'000, 100'000}, {0, 1}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.2)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

void BM_LibraryPanelsDrawOnLlvmpipe(benchmark::State& state) {
    auto& f = panels_app(static_cast<int>(state.range(0)));
    if (!f.error.empty()) return state.SkipWithError(f.error.c_str());
    open_trees(*f.app, state.range(1) != 0);
    for (auto _ : state) {
        state.PauseTiming();
        f.pass();
        state.ResumeTiming();
        f.draw();
    }
}
BENCHMARK(BM_LibraryPanelsDrawOnLlvmpipe)
    ->ArgNames({"photos", "open"})
    ->ArgsProduct({{10'000}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.5);

}  // namespace
