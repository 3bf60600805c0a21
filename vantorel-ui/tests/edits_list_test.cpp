/*
 * Checks how the edits list words, compares and moves edits, first through its plain functions and
 * then by driving the application in 1440 by 900 frames. The frame tests use no known widget ids:
 * they sweep the pointer, take each stretch over one hovered id as an item, and pick items by
 * their place in the row. A vertical sweep finds the rows first, since the sweep across needs a
 * row's height. Results are read back from the recipe, the in-memory history, the catalog's tables
 * and the pixels of the header. Positions go stale once the list changes, so rows are swept again
 * after such steps.
 */
#include "vantorel/ui/views/edit/edits_list.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include "ui_shots.hpp"
#include "vantorel/testing/app_fixture.hpp"
#include "vantorel/ui/views/edit/history_panel.hpp"

namespace vantorel::ui_test {
namespace {

using testing::pixel_of;
namespace list = ui::views::edits_list;

// Builds a curve's value, an array of two-element arrays.
json::Value points(std::initializer_list<std::pair<double, double>> ps) {
    json::Array a;
    for (auto [x, y] : ps) a.push_back(json::Array{x, y});
    return a;
}

// Gives every edit the same id, so a test that needs distinct ids must set its own.
Edit edit_of(std::string tool, json::Object params) {
    Edit e;
    e.id = "n000001";
    e.tool = std::move(tool);
    e.params = std::move(params);
    return e;
}

TEST(EditsListSummary, FollowsTheRulesForEveryKindOfChange) {
    using M = std::vector<json::Object::Member>;
    struct Case {
        const char* name;
        std::string tool;
        M params;
        std::string summary;
    };
    // Only the number of strokes reaches the summary, so empty objects will do.
    const json::Value strokes = json::Array{json::Object{}, json::Object{}, json::Object{}};
    const Case cases[] = {
        {"light, three changes", "light", {{"exposure", 0.8}, {"contrast", 10.0}, {"shadows", -5.0}}, "+0.80 EV \u00b7 3"},
        {"nothing changed", "light", {{"exposure", 0.0}}, ""},
        {"step 0.01, half away from zero", "light", {{"exposure", 0.125}}, "+0.13 EV"},
        {"negative half away from zero", "light", {{"exposure", -0.125}}, "-0.13 EV"},
        {"negative rounding to zero has no sign", "light", {{"exposure", -0.004}}, "0.00 EV"},
        {"step 0.1 and px", "sharpen", {{"radius", 1.55}}, "1.6 px"},
        {"step 1 on a bipolar slider", "light", {{"contrast", 12.0}}, "+12"},
        {"percent directly after", "overlay", {{"scale", 125.0}}, "125%"},
        {"degrees directly after", "grade", {{"shadowHue", 12.0}}, "12\u00b0"},
        {"integers against float defaults", "light", {{"exposure", 1}, {"contrast", 0}}, "+1.00 EV"},
        {"wrong type counts as the default", "light", {{"exposure", "bright"}}, ""},
        {"wrong type beside a change", "light", {{"exposure", "bright"}, {"contrast", 12.0}}, "+12"},
        {"one curve", "curves", {{"rgb", points({{0, 0}, {0.5, 0.6}, {1, 1}})}}, "1 curve"},
        {"curve and zones", "curves",
         {{"rgb", points({{0, 0}, {0.5, 0.6}, {1, 1}})},
          {"zones", json::Object::from_members({{"rgb", json::Array{10, 0, 0, 0}}})}},
         "2 curves"},
        {"strokes only", "erase", {{"strokes", strokes}}, "3"},
        {"asset left out", "erase", {{"result", "patch.png"}}, ""},
        {"switch only", "bw", {{"enabled", false}}, "On"},
        {"not in the table", "warp-drive", {{"exposure", 2.0}}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(list::summary(edit_of(c.tool, json::Object::from_members(c.params))), c.summary);
    }
}

// The tolerance must lie between 1e-10, which counts as unchanged, and 1e-8, which does not. The
// string "0" counts as changed here, although summary leaves a value of the wrong type out.
TEST(EditsListSummary, ParamChangedComparesNumbersWithinAToleranceAndOtherValuesExactly) {
    const ToolSpec* light = tools::find("light");
    const ToolSpec* curves = tools::find("curves");
    ASSERT_TRUE(light && curves);
    const json::Object light_defaults = tools::default_params("light");
    const json::Object curve_defaults = tools::default_params("curves");
    struct Case {
        const ToolSpec* spec;
        const char* key;
        std::optional<json::Value> value;
        bool changed;
    };
    const Case cases[] = {
        {light, "exposure", std::nullopt, false},
        {light, "exposure", json::Value(1e-10), false},
        {light, "exposure", json::Value(1e-8), true},
        {light, "exposure", json::Value(0), false},
        {light, "exposure", json::Value("0"), true},
        {curves, "rgb", points({{0, 0}, {1, 1}}), false},
        {curves, "rgb", points({{0, 0}, {1, 0.9}}), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        json::Object params;
        // Without a value the key stays absent, which has to read as the default.
        if (c.value) params.insert_or_assign(c.key, *c.value);
        const json::Object& defaults = c.spec == light ? light_defaults : curve_defaults;
        // The lookup is dereferenced unchecked, so each key in the cases must exist in its tool's
        // table.
        EXPECT_EQ(list::param_changed(params, defaults, *c.spec->param(c.key)), c.changed);
    }
}

// The second index is the place the edit ends up at, counted after its removal: moving 0 to 2
// turns "abc" into "bca". Equal or out-of-range indices return false and leave the order alone.
TEST(EditsList, MoveEditMovesOnlyWithinTheList) {
    const auto tools_of = [](const std::vector<Edit>& edits) {
        std::string s;
        // One letter per edit is enough, as the tools here are named a, b and c.
        for (const Edit& e : edits) s += e.tool.substr(0, 1);
        return s;
    };
    struct Case {
        std::size_t from, to;
        bool moved;
        std::string order;
    };
    const Case cases[] = {{0, 2, true, "bca"}, {2, 0, true, "cab"}, {1, 1, false, "abc"},
                          {3, 0, false, "abc"}, {0, 3, false, "abc"}};
    for (const Case& c : cases) {
        std::vector<Edit> edits{edit_of("a", {}), edit_of("b", {}), edit_of("c", {})};
        EXPECT_EQ(list::move_edit(edits, c.from, c.to), c.moved) << c.from << "->" << c.to;
        EXPECT_EQ(tools_of(edits), c.order);
    }
}

TEST(EditsList, TitleCountsTheEditsAndNamesTheLayerInUpperCase) {
    const std::string sky = "Sky copy";
    // A null layer name leaves the layer part out of the title.
    EXPECT_EQ(list::title(0, nullptr), "EDITS (0)");
    EXPECT_EQ(list::title(2, &sky), "EDITS \u00b7 SKY COPY (2)");
}

// ---- Frames ----

constexpr std::uint32_t kW = 1440, kH = 900;
// The edits region: the bottom 116 points of the 248-wide left panel.
constexpr float kRegionTop = kH - 116;
constexpr float kPanelRight = 248;

// One item met by a sweep, with its first and last sampled coordinate along the direction of
// movement. Hovered at 20, 22 and 24, it has its middle at 22.
struct Run {
    ImGuiID id;
    float from, to;
    float mid() const { return (from + to) / 2; }
};

// The stretches over which the pointer hovers one toolkit item, moving from `from` by `step`.
std::vector<Run> hover_runs(testing::UiHarness& harness, ImVec2 from, ImVec2 step, int steps) {
    // GImGui points to the current context, so this harness's own must be made current before the
    // hover is read.
    ImGui::SetCurrentContext(harness.gui().context());
    std::vector<Run> runs;
    for (int i = 0; i < steps; ++i) {
        const ImVec2 at(from.x + step.x * i, from.y + step.y * i);
        harness.move_to(at);
        const ImGuiID id = GImGui->HoveredId;
        // Callers move along one axis at a time, and the coordinate kept is the one that changes.
        const float t = step.x != 0 ? at.x : at.y;
        // The list's scroll bar is no item of a row.
        ImGuiWindow* window = GImGui->HoveredWindow;
        // Skipped samples do not close a run, so an item with a gap inside it still counts as one.
        if (id == 0 || (window && id == ImGui::GetWindowScrollbarID(window, ImGuiAxis_Y))) continue;
        // Only the latest run is extended: an id met again after another item starts a new run,
        // which keeps the number of runs equal to the items passed.
        if (!runs.empty() && runs.back().id == id) runs.back().to = t;
        else runs.push_back({id, t, t});
    }
    return runs;
}

// The centre heights of the list's rows: the runs of their switches.
std::vector<float> row_heights(testing::UiHarness& harness) {
    std::vector<float> ys;
    // x = 23 lies in the switch column. The 46 samples run from 804 to 894, just short of the
    // window's bottom at 900, so only rows scrolled into view are found.
    for (const Run& r : hover_runs(harness, ImVec2(23, kRegionTop + 20), ImVec2(0, 2), 46)) ys.push_back(r.mid());
    return ys;
}

// A row's items from left to right: the switch, the name, then Move up, Move down, Delete as shown.
std::vector<float> row_items(testing::UiHarness& harness, float y) {
    std::vector<float> xs;
    // The 115 samples run from x = 10 to 238, short of the panel's right edge at 248. Buttons that
    // are not shown leave no run, so indices past the name depend on the row's position.
    for (const Run& r : hover_runs(harness, ImVec2(10, y), ImVec2(2, 0), 115)) xs.push_back(r.mid());
    return xs;
}

// The application in the Edit view with a photo open, which the tests need before they set a
// recipe and record steps.
struct ListApp : Framed {
    ListApp(testing::UiHarness& harness) : Framed(harness, ui::ViewMode::Edit, false) {
        harness.frame();
        // A photo may already be open after the first frame; opening another is then left out.
        if (!app->open_photo_id) app->open_photo(ids.at(0));
        harness.frame();
    }
    std::vector<std::string> order() const {
        std::vector<std::string> t;
        for (const Edit& e : app->recipe.edits) t.push_back(e.tool);
        return t;
    }
    // Counts the rows in the catalog's table, not those held in app.history_rows.
    std::int64_t history_count() const { return count_rows(lib.catalog, "SELECT COUNT(*) FROM history"); }
};

TEST(EditsListFrames, RowsShowTheirButtonsAndEachActionIsOneStep) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    ListApp l(harness);
    ui::App& app = *l.app;
    app.recipe.edits = {Edit::new_("light", json::Object::from_members({{"exposure", 0.5}})),
                        Edit::new_("color", json::Object::from_members({{"vibrance", 20.0}})),
                        edit_of("warp-drive", {})};
    // Replaces the fixed id that edit_of gives, so this edit has one of its own.
    app.recipe.edits[2].id = "n0000ff";
    // Records the recipe set directly above as a step, which the undo position further down
    // includes.
    app.edit_changed("Setup");
    harness.frame();
    testing::keep_shot(harness, "edits_list_dark");
    const std::vector<float> ys = row_heights(harness);
    ASSERT_EQ(ys.size(), 3u);
    // Switch, name, [up], [down], delete.
    EXPECT_EQ(row_items(harness, ys[0]).size(), 4u) << "no Move up on the first";
    EXPECT_EQ(row_items(harness, ys[1]).size(), 5u);
    EXPECT_EQ(row_items(harness, ys[2]).size(), 4u) << "no Move down on the last";
    // Indices in a middle row: 0 switch, 1 name, 2 Move up, 3 Move down, 4 Delete.
    const std::vector<float> middle = row_items(harness, ys[1]);

    // Switching off records "Edit toggle" and keeps the row.
    const std::int64_t rows0 = l.history_count();
    harness.click(ImVec2(middle[0], ys[1]));
    EXPECT_FALSE(app.recipe.edits[1].enabled);
    EXPECT_EQ(app.history_rows.at(0).label, "Edit toggle");
    EXPECT_EQ(row_heights(harness).size(), 3u);

    // Down, then up again: two reorder steps, undone back to the first order.
    harness.click(ImVec2(middle[3], ys[1]));
    EXPECT_EQ(l.order(), (std::vector<std::string>{"light", "warp-drive", "color"}));
    // Index 2 is Move up here as well; the last row lacks Move down, so Delete follows at 3.
    harness.click(ImVec2(row_items(harness, ys[2])[2], ys[2]));  // the last row's Move up
    EXPECT_EQ(l.order(), (std::vector<std::string>{"light", "color", "warp-drive"}));
    EXPECT_EQ(app.history_rows.at(0).label, "Reorder edits");
    EXPECT_EQ(app.history_rows.at(1).label, "Reorder edits");
    // The toggle and the two moves, one row each.
    EXPECT_EQ(l.history_count(), rows0 + 3);
    app.undo();
    app.undo();
    EXPECT_EQ(l.order(), (std::vector<std::string>{"light", "color", "warp-drive"}));
    // Four steps were recorded, Setup, the toggle and two moves; with the moves undone, the first
    // two remain.
    EXPECT_EQ(app.undo_list.position(), 2u);

    // Delete: the tool's label, or "edit" for a tool not in the table.
    harness.frame();
    const std::vector<float> last = row_items(harness, ys[2]);
    // Delete is the rightmost item in any row, so back() finds it whichever move buttons are
    // shown.
    harness.click(ImVec2(last.back(), ys[2]));
    EXPECT_EQ(l.order(), (std::vector<std::string>{"light", "color"}));
    EXPECT_EQ(app.history_rows.at(0).label, "Delete edit");
    harness.frame();
    harness.click(ImVec2(row_items(harness, ys[0]).back(), ys[0]));
    EXPECT_EQ(l.order(), (std::vector<std::string>{"color"}));
    EXPECT_EQ(app.history_rows.at(0).label, "Delete Light");
    EXPECT_EQ(count_rows(l.lib.catalog, "SELECT COUNT(*) FROM history WHERE label = 'Delete Light'"), 1);

    // Opening the tool: its group, the Tools tab and its card; no step.
    app.edit.coach_panel = true;
    app.tool_group = 3;
    app.open_tool_sections.erase("color");
    const std::int64_t rows1 = l.history_count();
    harness.frame();
    // Index 1 is the name. With one row left, neither move button is expected, but the name's
    // index stays the same.
    harness.click(ImVec2(row_items(harness, ys[0])[1], ys[0]));
    EXPECT_EQ(app.tool_group, static_cast<std::uint8_t>(ToolGroup::Essentials));
    EXPECT_FALSE(app.edit.coach_panel);
    EXPECT_TRUE(app.open_tool_sections.contains("color"));
    // Opening a tool changes no edit, so the history must not grow.
    EXPECT_EQ(l.history_count(), rows1);
}

TEST(EditsListFrames, ALongListScrollsToItsLastRowsWhichActAsTheFirstOnesDo) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    ListApp l(harness);
    ui::App& app = *l.app;
    // Forty rows are far more than the region holds; the Color edit after them marks the end of
    // the list.
    for (int i = 0; i < 40; ++i)
        app.recipe.edits.push_back(Edit::new_("light", json::Object::from_members({{"exposure", 0.01 * i}})));
    app.recipe.edits.push_back(Edit::new_("color", json::Object::from_members({{"vibrance", 20.0}})));
    app.edit_changed("Setup");
    harness.frame();
    const std::size_t shown = row_heights(harness).size();
    EXPECT_GE(shown, 3u);
    EXPECT_LT(shown, 10u) << "the region shows a few rows";
    // Scrolled to the end: the last row has no Move down; its Delete takes the Color edit.
    harness.move_to(ImVec2(100, kRegionTop + 50));
    // Scrolls much further than needed, so the list comes to rest at its end whatever the exact
    // row height.
    for (int i = 0; i < 30; ++i) harness.scroll(0, -5);
    harness.move_to(ImVec2(700, 400));
    harness.frame();
    const std::vector<float> ys = row_heights(harness);
    ASSERT_FALSE(ys.empty());
    const std::vector<float> last = row_items(harness, ys.back());
    EXPECT_EQ(last.size(), 4u) << "switch, name, Move up, Delete";
    // Were the list not at its end, this would hit a Light row and the label below would differ.
    harness.click(ImVec2(last.back(), ys.back()));
    ASSERT_EQ(app.recipe.edits.size(), 40u);
    EXPECT_EQ(app.recipe.edits.back().tool, "light");
    EXPECT_EQ(app.history_rows.at(0).label, "Delete Color");
}

TEST(EditsListFrames, TheLayerSwapShowsTheLayersEdits) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    ListApp l(harness);
    ui::App& app = *l.app;
    Layer sky;
    sky.id = "layer-sky";
    sky.name = "Sky copy";
    sky.edits = {Edit::new_("color", json::Object::from_members({{"vibrance", 10.0}})),
                 Edit::new_("light", json::Object::from_members({{"exposure", 0.5}}))};
    // One edit here against two in the layer, so the number of rows tells which list is on show.
    app.recipe.edits = {Edit::new_("light", {})};
    app.recipe.layers = {sky};
    app.edit.selected_layer = "layer-sky";
    harness.frame();
    ASSERT_EQ(row_heights(harness).size(), 2u);
    // Deleting the layer's first edit changes the layer, recorded once after the swap back.
    const float y = row_heights(harness)[0];
    harness.click(ImVec2(row_items(harness, y).back(), y));
    // The photo's own edits must come through the swap untouched.
    EXPECT_EQ(app.recipe.edits.size(), 1u);
    ASSERT_EQ(app.recipe.layers.at(0).edits.size(), 1u);
    EXPECT_EQ(app.recipe.layers[0].edits[0].tool, "light");
    EXPECT_EQ(app.history_rows.at(0).label, "Delete Color");
}

// The leftmost column of the header's right-hand text and whether it is drawn in red.
struct HeaderState {
    float left = 0;
    bool red = false;
};
HeaderState header_state(testing::UiHarness& harness, const ui::theme::Palette& p) {
    // With nothing drawn, left stays at the panel's edge, 248.
    HeaderState s{kPanelRight, false};
    // Covers y from 790 to 805 and x from 150 to 237, which keeps clear of the title on the left.
    for (std::uint32_t y = std::uint32_t(kRegionTop) + 6; y < std::uint32_t(kRegionTop) + 22; ++y)
        for (std::uint32_t x = 150; x < std::uint32_t(kPanelRight) - 10; ++x) {
            const testing::Pixel px = harness.pixel(x, y);
            // Any pixel that differs from the plain panel colour counts as text, blended edges
            // included.
            if (px == pixel_of(p.panel)) continue;
            s.left = std::min(s.left, float(x));
            // One pixel close to red is enough; the tolerance of 40 allows for blending at the
            // glyph edges.
            s.red = s.red || px.near(pixel_of(p.red), 40);
        }
    return s;
}

TEST(EditsListFrames, HeaderSaysSavingDuringADragAndNotSavedUntilASaveSucceeds) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    ListApp l(harness);
    ui::App& app = *l.app;
    const auto& p = ui::theme::dark_palette();
    // Keeps the pointer off the panel, so no hover effect reaches the pixels that are compared.
    harness.move_to(ImVec2(700, 400));
    harness.frame();
    const HeaderState saved = header_state(harness, p);
    EXPECT_FALSE(saved.red);

    // A drag elsewhere: the label waits while the button is held.
    app.recipe.edits = {Edit::new_("light", {})};
    int frame = 0;
    // Acts like a slider being dragged: while the button is down, it sets the next exposure, 0.01,
    // 0.02 and so on, and reports the change.
    l.after = [&] {
        if (!app.pointer_down) return;
        app.recipe.edits[0].params.insert_or_assign("exposure", 0.01 * ++frame);
        app.edit_changed("Exposure");
    };
    harness.press(ImVec2(700, 400));
    for (int i = 0; i < 60; ++i) harness.move_to(ImVec2(700.0f + i, 400));
    // The label is held back during the drag, which is what the single history row after the
    // release depends on.
    EXPECT_TRUE(app.pending_history_label);
    const HeaderState saving = header_state(harness, p);
    EXPECT_LT(saving.left, saved.left) << "\"Saving\u2026\" is wider than \"Saved\"";
    EXPECT_FALSE(saving.red);
    // Read while the button is still down, so the difference below is what the release wrote.
    const std::int64_t before = l.history_count();
    harness.release(ImVec2(760, 400));
    l.after = {};
    harness.frame();
    EXPECT_EQ(l.history_count(), before + 1);
    EXPECT_EQ(header_state(harness, p).left, saved.left);

    // A refused save: "Not saved" in red and the status; the next release writes the same recipe.
    exec_sql(l.lib.catalog, "CREATE TRIGGER refuse BEFORE INSERT ON recipe BEGIN SELECT RAISE(ABORT, 'disk says no'); END");
    exec_sql(l.lib.catalog, "CREATE TRIGGER refuse_update BEFORE UPDATE ON recipe BEGIN SELECT RAISE(ABORT, 'disk says no'); END");
    app.recipe.edits[0].params.insert_or_assign("exposure", 1.5);
    app.edit_changed("Exposure");
    EXPECT_FALSE(app.recipe_saved);
    EXPECT_TRUE(app.status_text.starts_with("The edits could not be saved: ")) << app.status_text;
    EXPECT_NE(app.status_text.find("disk says no"), std::string::npos) << app.status_text;
    harness.frame();
    EXPECT_TRUE(header_state(harness, p).red);
    exec_sql(l.lib.catalog, "DROP TRIGGER refuse");
    exec_sql(l.lib.catalog, "DROP TRIGGER refuse_update");
    app.edit_changed("Exposure");  // the recipe is unchanged: no step, but the save is retried
    EXPECT_TRUE(app.recipe_saved);
    // Compares what the catalog holds with the recipe in memory, so the flag alone is not relied
    // on.
    EXPECT_EQ(*app.catalog.load_recipe(*app.open_photo_id), app.recipe);
    harness.frame();
    EXPECT_EQ(header_state(harness, p).left, saved.left);
    EXPECT_FALSE(header_state(harness, p).red);
}

TEST(EditsListFrames, TheHeaderTitleIsTheSemiboldTenAndAHalfPointStyleInTheMutedColourInBothThemes) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    ListApp l(harness);
    ui::App& app = *l.app;
    // Two edits, so the title drawn has the same text as the one measured below.
    app.recipe.edits = {Edit::new_("light", json::Object::from_members({{"exposure", 0.5}})),
                        Edit::new_("grain", {})};
    app.edit_changed("Setup");
    harness.move_to(ImVec2(700, 400));
    // The same text is measured in both styles, so the width of the drawn ink can tell which face
    // was used.
    const float semibold = ui::theme::measure(ui::theme::TextStyle::Overline, "EDITS (2)").x;
    const float regular = ui::theme::measure(ui::theme::TextStyle::Fine, "EDITS (2)").x;
    for (const bool dark : {true, false}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        const auto& p = dark ? ui::theme::dark_palette() : ui::theme::light_palette();
        app.dark = dark;
        // Lets the new palette reach the screen before pixels are read.
        harness.frames(2);
        // Start values the wrong way round: if no ink is found, 150 < 0 fails in the assertion
        // below.
        std::uint32_t left = 150, right = 0;
        int muted = 0;
        // Stops at x = 149, so the saved state on the right side of the header is not counted as
        // part of the title.
        for (std::uint32_t y = std::uint32_t(kRegionTop) + 4; y < std::uint32_t(kRegionTop) + 24; ++y)
            for (std::uint32_t x = 10; x < 150; ++x) {
                const testing::Pixel px = harness.pixel(x, y);
                if (px == pixel_of(p.panel)) continue;
                left = std::min(left, x);
                // One past the last ink pixel, so the difference is a width: ink from 12 to 71
                // gives 60.
                right = std::max(right, x + 1);
                // An exact match, met where a glyph covers the whole pixel; blended edges do not
                // count.
                muted += px == pixel_of(p.text_muted);
            }
        ASSERT_LT(left, right) << "no title drawn";
        const float ink = float(right - left);
        EXPECT_NEAR(ink, semibold, 3.0f);
        // Needed beside the tolerance of 3, which might accept both faces if their widths are
        // close.
        EXPECT_LT(std::abs(ink - semibold), std::abs(ink - regular)) << "the semibold face, not the regular one";
        EXPECT_GT(muted, 0) << "drawn in the muted text colour";
    }
}

TEST(EditsListFrames, AnUnreadableStoredRecipeShowsNotSavedAndIsNeverWritten) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    Library lib;
    const auto ids = lib.add_jpegs({"a.jpg"});
    // Stored before the application is made, so the recipe is already there when the photo is
    // opened.
    exec_sql(lib.catalog, "INSERT INTO recipe(photo, json) VALUES (" + std::to_string(ids[0]) + ", X'7B7D')");
    auto o = lib.options();
    o.view = ui::ViewMode::Edit;
    auto made = make_app(harness, o);
    ASSERT_TRUE(made);
    ui::App& app = **made;
    // Captures the application by reference, so made and lib must outlive the frames drawn below.
    harness.set_body([&](ui::gui::Gui& gui) { app.ui_frame(gui, {false}); });
    if (!app.open_photo_id) app.open_photo(ids[0]);
    // The state is already "not saved" after opening, before any edit is made.
    EXPECT_FALSE(app.recipe_saved);
    app.recipe.edits = {Edit::new_("light", json::Object::from_members({{"exposure", 1.0}}))};
    // With a readable recipe this change would be saved and recorded; here it must leave both
    // tables as they were.
    app.edit_changed("Light");
    harness.move_to(ImVec2(700, 400));
    harness.frame();
    EXPECT_TRUE(header_state(harness, ui::theme::dark_palette()).red);
    // The comparison yields 1 only if the stored bytes are unchanged.
    EXPECT_EQ(count_rows(lib.catalog, "SELECT json = X'7B7D' FROM recipe"), 1);
    EXPECT_EQ(count_rows(lib.catalog, "SELECT COUNT(*) FROM history"), 0);
}

}  // namespace
}  // namespace vantorel::ui_test
