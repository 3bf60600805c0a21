#pragma once

// An App on a headless engine over a catalog the test fills, with helpers to wait for its jobs.

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "vantorel/catalog/catalog.hpp"
#include "vantorel/catalog/import.hpp"
#include "vantorel/engine/engine.hpp"
#include "vantorel/testing/photo_files.hpp"
#include "vantorel/testing/temp_dir.hpp"
#include "vantorel/testing/ui_harness.hpp"
#include "vantorel/ui/app/actions.hpp"
#include "vantorel/ui/app/app.hpp"

namespace vantorel::ui_test {

using testing::exec_sql;

inline void write_jpeg(const std::filesystem::path& path) { testing::write_jpeg(path, 32, 24); }

inline std::int64_t count_rows(const std::filesystem::path& catalog, const std::string& sql) {
    sqlite3* db = nullptr;
    sqlite3_open(catalog.c_str(), &db);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr);
    std::int64_t n = -1;
    if (sqlite3_step(st) == SQLITE_ROW) n = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    sqlite3_close(db);
    return n;
}

struct Library {
    testing::TempDir dir{"vantorel-app"};
    std::filesystem::path catalog = dir / "cat" / "catalog.sqlite";
    std::filesystem::path photos = dir / "photos";

    Library() { std::filesystem::create_directories(photos); }

    // Writes the JPEGs and imports them; their ids in order.
    std::vector<std::int64_t> add_jpegs(const std::vector<std::string>& names) {
        std::vector<std::filesystem::path> paths;
        for (const std::string& n : names) {
            write_jpeg(photos / n);
            paths.push_back(std::filesystem::canonical(photos / n));
        }
        auto cat = catalog::Catalog::open(catalog);
        EXPECT_TRUE(cat);
        auto report = catalog::import::import_files(*cat, paths);
        EXPECT_TRUE(report);
        return report ? report->added : std::vector<std::int64_t>{};
    }

    ui::LaunchOptions options() const {
        ui::LaunchOptions o;
        o.catalog = catalog;
        o.models = dir / "models";
        return o;
    }
};

// The App of a harness, with an engine on the harness's device.
inline std::expected<std::unique_ptr<ui::App>, catalog::CatalogError> make_app(testing::UiHarness& harness,
                                                                               ui::LaunchOptions options) {
    auto& gui = harness.gui();
    return ui::App::new_(gui, engine::Engine::new_(gui.device_handle(), gui.device().queue()), std::move(options));
}

// An App over a catalog of the JPEGs named, the first of them open (in the Library view).
struct OpenApp {
    Library lib;
    std::vector<std::int64_t> ids;
    std::unique_ptr<ui::App> app;
    std::int64_t photo = 0;

    explicit OpenApp(testing::UiHarness& harness, const std::vector<std::string>& names = {"a.jpg"}) {
        ids = lib.add_jpegs(names);
        photo = ids.at(0);
        auto made = make_app(harness, lib.options());
        EXPECT_TRUE(made);
        app = std::move(*made);
    }
    std::int64_t history_rows() const { return count_rows(lib.catalog, "SELECT COUNT(*) FROM history"); }
};

// Drains the job channel until `done` holds or five seconds pass.
template <class Done>
bool drain_until(ui::App& app, ui::gui::Gui& gui, Done done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < end) {
        ui::actions::drain_jobs(app, gui);
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

}  // namespace vantorel::ui_test
