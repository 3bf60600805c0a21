// The edit view's left panel with the History tab chosen: one toolkit pass of the edits region and
// the tab for a recipe of 200 edits with 80 undo steps, 100 catalog history rows and 100 snapshots;
// and App::save_snapshot on a photo holding 100 snapshots of that recipe. Targets: the pass under
// 1 ms; a snapshot under 5 ms.

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <imgui.h>

#include "bare_sqlite.hpp"
#include "headless_app.hpp"
#include "scratch.hpp"
#include "vantorel/catalog/catalog.hpp"
#include "vantorel/contract/tools.hpp"
#include "vantorel/testing/library_catalog.hpp"
#include "vantorel/ui/app/layout.hpp"
#include "vantorel/ui/gui/layout.hpp"
#include "vantorel/ui/views/edit/edit_view.hpp"

namespace {

using namespace vantorel;

// Builds one photo with long edit, history, undo and snapshot lists, then times the drawing of the
// left panel and the saving of one more snapshot on it. Panel::make writes the stored rows
// straight through the catalog, closes it, and opens an App on the same file, so those lists come
// in by the App's own loading. The undo steps live in memory and are pushed afterwards. Both
// benchmarks take their Panel from bench::made_once and return early when it gives null.
constexpr int kEdits = 200, kSteps = 80, kRows = 100, kSnapshots = 100;
constexpr float kWidth = 1440, kHeight = 900;

// Every tool of the table in turn, the first number of each moved three steps off its default.
Recipe many_edits(int count) {
    Recipe r;
    const auto table = tools::table();
    for (int i = 0; i < count; ++i) {
        // The index wraps round the table, so count may exceed the number of tools and a tool then
        // appears more than once.
        const ToolSpec& spec = table[static_cast<std::size_t>(i) % table.size()];
        json::Object params = tools::default_params(spec.id);
        for (const ToolParam& p : spec.params)
            if (const auto* n = p.value.as_number()) {
                // A step below 0.01 counts as 0.01, so a parameter without a usable step still
                // moves: default 0 and step 0 give 0.03, default 0 and step 1 give 3. The result
                // is capped at the maximum.
                params.insert_or_assign(std::string(p.key), std::min(n->max, n->default_ + 3 * std::max(n->step, 0.01)));
                break;
            }
        r.edits.push_back(Edit::new_(spec.id, std::move(params), r));
    }
    return r;
}

// One step: the exposure of the first light edit moved a little.
Recipe nudged(Recipe r, int k) {
    for (Edit& e : r.edits)
        if (e.tool == "light") {
            // k + 1 keeps the first value off zero: k = 0 gives 0.01 and k = 99 gives 1.00, so
            // successive recipes differ. A recipe with no "light" edit comes back unchanged.
            e.params.insert_or_assign("exposure", 0.01 * (k + 1));
            break;
        }
    return r;
}

// The scratch directory is declared before the App, so it is destroyed after it.
struct Panel {
    bench::ScratchDir dir{"vantorel-bench-history-panel"};
    bench::HeadlessApp headless;
    std::filesystem::path catalog_path;
    double time = 0;

    // Returns an empty string on success, otherwise the reason. The steps depend on their order:
    // rows first, then the App, then the undo list.
    std::string make() {
        // The last argument 0 keeps a thread count already set in the environment. llvmpipe reads
        // the variable, so it has to be set before the headless App is made.
        setenv("LP_NUM_THREADS", "2", 0);
        catalog_path = dir.path() / "catalog.sqlite";
        // The opened catalog is a temporary that is gone before fill_library_catalog works on the
        // same path.
        if (!catalog::Catalog::open(catalog_path)) return "the catalog did not open";
        testing::LibraryShape shape;
        shape.photos = 1;
        shape.folders = 1;
        shape.albums = 0;
        shape.keywords = 0;
        shape.trash_every = 0;
        if (auto filled = testing::fill_library_catalog(catalog_path, shape); !filled) return filled.error();
        const Recipe recipe = many_edits(kEdits);
        {
            // The block ends this connection before the App opens the file.
            auto cat = catalog::Catalog::open(catalog_path);
            if (!cat) return cat.error().text();
            auto listed = cat->query_photos(catalog::GridQuery{});
            if (!listed || listed->empty()) return "the catalog lists no photo";
            const std::int64_t photo = listed->front().id;
            // The saves differ in exposure, from 0.01 to 1.00, and run from "Step 0" to "Step 99".
            for (int i = 0; i < kRows; ++i)
                if (auto saved = cat->save_recipe(photo, nudged(recipe, i), fmt::format("Step {}", i)); !saved)
                    return saved.error().text();
            for (int i = 0; i < kSnapshots; ++i)
                if (auto saved = cat->save_snapshot(photo, fmt::format("Version {}", i + 1), nudged(recipe, i)); !saved)
                    return saved.error().text();
        }
        ui::LaunchOptions options;
        options.catalog = catalog_path;
        options.models = dir.path() / "models";
        options.view = ui::ViewMode::Edit;
        auto made = bench::headless_app("bench-history-panel", options);
        if (!made) return made.error();
        headless = std::move(*made);
        ui::theme::install_fonts(headless.gui->context());
        ui::App& app = *headless.app;
        if (app.photos.empty()) return "the library lists no photos";
        app.open_photo(app.photos.front().id);
        // Guards the measurement: with shorter lists the pass would look faster than it is.
        if (app.history_rows.size() != kRows || app.snapshots.size() != kSnapshots)
            return "the photo's history rows or snapshots did not load";
        app.recipe = recipe;
        app.undo_list = ui::UndoList(recipe);
        for (int k = 0; k < kSteps; ++k) app.undo_list.push(fmt::format("Step {}", k), nudged(recipe, k));
        // Position 78 after 80 pushes puts the list short of its newest step. The recipe is then
        // read back from the list so that the two agree.
        app.undo_list.set_position(kSteps - 2);
        app.recipe = app.undo_list.current();
        app.edit.left_tab = 1;
        // Two untimed frames keep first-use work, such as the initial layout, out of the measured
        // loop.
        frame();
        frame();
        return {};
    }

    // The left panel alone: the edits region above the History tab.
    void frame() {
        ui::gui::Gui& gui = *headless.gui;
        ui::App& app = *headless.app;
        const ui::theme::Palette& p = ui::theme::dark_palette();
        bench::headless_frame(gui, time, ImVec2(kWidth, kHeight), [&] {
            ui::gui::side_panel_left(gui, ui::views::kEditLeftId, ui::views::kEditLeftWidth,
                                     {p.panel, p.line, {0, 0}}, [&] { ui::views::edit_left_panel(app, p); });
        });
    }
};

void BM_EditsRegionAndHistoryTabToolkitPass(benchmark::State& state) {
    Panel* f = bench::made_once<Panel>(state);
    if (!f) return;
    for (auto _ : state) f->frame();
    // GetDrawData reads the current ImGui context, so the panel's own is selected first. The
    // vertex count is that of the last frame, and zero would show that nothing was drawn.
    ImGui::SetCurrentContext(f->headless.gui->context());
    const ImDrawData* data = ImGui::GetDrawData();
    state.counters["vertices"] = data ? data->TotalVtxCount : 0;
    state.counters["edits"] = static_cast<double>(f->headless.app->recipe.edits.size());
    state.counters["steps"] = static_cast<double>(f->headless.app->undo_list.steps().size());
    state.counters["snapshots"] = static_cast<double>(f->headless.app->snapshots.size());
}
BENCHMARK(BM_EditsRegionAndHistoryTabToolkitPass)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

// Each saved snapshot is taken out again between the timed saves, so every save meets 100.
void BM_SaveSnapshotWithHundredListed(benchmark::State& state) {
    Panel* f = bench::made_once<Panel>(state);
    if (!f) return;
    ui::App& app = *f->headless.app;
    // A second connection to the App's catalog file, used for deleting rows without going through
    // the App.
    sqlite3* db = bench::open_bare(f->catalog_path);
    for (auto _ : state) {
        app.save_snapshot();
        state.PauseTiming();
        // The save must bring the list from 100 to 101; otherwise the App's status text becomes
        // the error.
        if (app.snapshots.size() != kSnapshots + 1) state.SkipWithError(app.status_text.c_str());
        // The front entry is taken as the new snapshot. Its row and its list entry are removed
        // separately, because the bare connection does not touch the App's in-memory list.
        bench::exec_sql(db, fmt::format("DELETE FROM snapshot WHERE id = {}", app.snapshots.front().id));
        app.snapshots.erase(app.snapshots.begin());
        state.ResumeTiming();
    }
    sqlite3_close(db);
    state.counters["snapshots"] = static_cast<double>(app.snapshots.size());
}
BENCHMARK(BM_SaveSnapshotWithHundredListed)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
