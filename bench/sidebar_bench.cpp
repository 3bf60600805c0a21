// Library reload speed: the sidebar's counts, folder tree, date tree, exposure ranges and album list
// on 100,000 photos in 500 folders over five years with 50 albums (10 smart), beside a bare SQLite
// loop that runs the same statements and reads the same columns.

#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <string>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "bare_sqlite.hpp"
#include "vantorel/catalog/catalog.hpp"
#include "vantorel/catalog/tree.hpp"
#include "vantorel/testing/library_catalog.hpp"
#include "vantorel/testing/temp_dir.hpp"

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

}  // namespace
