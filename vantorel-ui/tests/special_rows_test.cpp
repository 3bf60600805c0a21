/*
 * Checks the edit panel's rows that are not plain sliders: the colour balance split by zone, a
 * point with Pick and Reset, painted strokes with Paint and Clear, and the flags of an AI tool's
 * run. The first tests call pure functions with good and malformed parameters; the frame tests
 * drive an App through a harness. A card test builds a CardApp, scans lines of the list into Spans
 * of item ids, and clicks at the centres found. Spans describe the moment of their scan, so a test
 * scans again once a click has changed the rows.
 */
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include "tool_card_fixture.hpp"
#include "ui_shots.hpp"
#include "vantorel/contract/tools.hpp"
#include "vantorel/testing/app_fixture.hpp"
#include "vantorel/ui/app/tool_cards.hpp"
#include "vantorel/ui/views/edit/ai_run_section.hpp"
#include "vantorel/ui/views/edit/param_rows.hpp"
#include "vantorel/ui/views/edit/tools_tab.hpp"

namespace vantorel::ui_test {
namespace {

namespace panel = ui::views::edit_panel;
using testing::pixel_of;
using ui::theme::Palette;

// Room for the whole edit view in the card tests; the tests of a single row or of the run flags
// use smaller harnesses.
constexpr std::uint32_t kW = 1440, kH = 900;

// ---- Pure rules ----

TEST(HarmonyAxis, TheNineColourBalanceKeysByZoneAndAxis) {
    struct Case {
        const char* key;
        std::optional<panel::HarmonyAxis> axis;
    };
    // The zone counts 0 for shadow, 1 for mid and 2 for high, and the colour picks the axis label,
    // so "midGreen" gives zone 1 with "Magenta-green". The whole key has to match, case included:
    // "shadow" alone, "ShadowRed" and the empty key have no axis.
    const Case cases[] = {
        {"shadowRed", panel::HarmonyAxis{0, "Cyan-red"}},     {"shadowGreen", panel::HarmonyAxis{0, "Magenta-green"}},
        {"shadowBlue", panel::HarmonyAxis{0, "Yellow-blue"}}, {"midRed", panel::HarmonyAxis{1, "Cyan-red"}},
        {"midGreen", panel::HarmonyAxis{1, "Magenta-green"}}, {"midBlue", panel::HarmonyAxis{1, "Yellow-blue"}},
        {"highRed", panel::HarmonyAxis{2, "Cyan-red"}},       {"highGreen", panel::HarmonyAxis{2, "Magenta-green"}},
        {"highBlue", panel::HarmonyAxis{2, "Yellow-blue"}},   {"brilliance", std::nullopt},
        {"splitWarm", std::nullopt},                          {"shadow", std::nullopt},
        {"ShadowRed", std::nullopt},                          {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(panel::harmony_axis(c.key), c.axis) << c.key;
}

TEST(PointRow, ValuesOfTheWrongFormShowTheDefaultAndThePositionInPercent) {
    // Two defaults that differ, so that a fallback to the given default can be told from a fixed
    // 0.5, 0.5.
    const json::Value centre = json::Array{0.5, 0.5}, sun = json::Array{0.5, 0.2};
    struct Case {
        const char* name;
        std::optional<json::Value> stored;
        const json::Value* default_value;
        std::array<float, 2> shown;
    };
    // A default that is itself no point: with a bad stored value as well, the row falls back to
    // the middle.
    const json::Value bad_default("middle");
    // A stored value counts only when its first two entries are numbers, and it is taken or
    // refused as a whole: 0.3 followed by a text shows 0.5, 0.2 from the default, not 0.3, 0.2.
    // Entries after the second are ignored, so 0.1, 0.9, 7.0 shows 0.1, 0.9.
    const Case cases[] = {
        {"nothing stored", std::nullopt, &sun, {0.5f, 0.2f}},
        {"a string", json::Value("0.3,0.4"), &centre, {0.5f, 0.5f}},
        {"one number", json::Array{0.3}, &sun, {0.5f, 0.2f}},
        {"two strings", json::Array{"0.3", "0.4"}, &sun, {0.5f, 0.2f}},
        {"a number then a string", json::Array{0.3, "0.4"}, &sun, {0.5f, 0.2f}},
        {"two numbers", json::Array{0.25, 1}, &sun, {0.25f, 1.0f}},
        {"three numbers", json::Array{0.1, 0.9, 7.0}, &centre, {0.1f, 0.9f}},
        {"neither is a point", json::Value(3.0), &bad_default, {0.5f, 0.5f}},
    };
    for (const Case& c : cases) {
        json::Object params;
        // Left out altogether in the first case, which is about a missing key and not a wrong
        // value.
        if (c.stored) params.insert_or_assign("center", *c.stored);
        EXPECT_EQ(panel::point_value(params, "center", *c.default_value), c.shown) << c.name;
    }
    EXPECT_EQ(panel::point_text({0.5f, 0.5f}), "50 \u00b7 50");
    EXPECT_EQ(panel::point_text({0.5f, 0.2f}), "50 \u00b7 20");
    EXPECT_EQ(panel::point_text({0.0f, 1.0f}), "0 \u00b7 100");
    // Rounded, not cut: 0.876 is 87.6 percent and shows as 88, while 0.123 shows as 12.
    EXPECT_EQ(panel::point_text({0.123f, 0.876f}), "12 \u00b7 88");
}

TEST(StrokesRow, CountsAndTexts) {
    json::Object params;
    // A missing key and a value that is not a list both count as no strokes.
    EXPECT_EQ(panel::stroke_count(params, "strokes"), 0u);
    params.insert_or_assign("strokes", json::Value("three"));
    EXPECT_EQ(panel::stroke_count(params, "strokes"), 0u);
    params.insert_or_assign("strokes", json::Array{json::Object{}, json::Object{}, json::Object{}});
    EXPECT_EQ(panel::stroke_count(params, "strokes"), 3u);
    // Only a count of one takes the singular; zero is written with the plural.
    EXPECT_EQ(panel::strokes_text(1), "1 stroke");
    EXPECT_EQ(panel::strokes_text(3), "3 strokes");
    EXPECT_EQ(panel::strokes_text(0), "0 strokes");
    EXPECT_EQ(panel::paint_text("Lighten"), "Paint: Lighten");
}

// ---- Frames ----

using tools_fixture::first;
using tools_fixture::hash;
using tools_fixture::scan;
using tools_fixture::Spans;

// The edit view with one tool's card alone in the Tools tab, found by its search and open.
struct CardApp : tools_fixture::ToolsApp {
    std::string tool;

    // The search text and the open section are set before the frames run, so the scans that follow
    // meet the card already filtered and unfolded.
    CardApp(testing::UiHarness& harness, std::string tool_id) : ToolsApp(harness), tool(std::move(tool_id)) {
        app.tool_search = tool;
        app.open_tool_sections = {tool};
        h.frames(3);
    }
    // An item made under `text` inside the parameter's scope.
    ImGuiID item(std::string_view key, std::string_view text) const { return hash(text, hash(key, scope(tool))); }
    // The key is hashed in before the label, so the "Cyan-red" sliders of the three harmony zones
    // have three different ids.
    ImGuiID slider(std::string_view key, std::string_view label) const { return item(key, label); }
    // Down the list 12 points inside its right edge, where the row's buttons end.
    Spans right_column() { return column(right() - left() - 12); }
    // Along the row through `y`, across the list.
    Spans across(float y) { return scan(h, ImVec2(left() + 1, y), ImVec2(2, 0), int((right() - left()) / 2)); }
    // Pixels of the accent colour over the button's span: a selected theme button's label.
    int accent_pixels(const Spans& s, ImGuiID id) {
        const auto it = s.by_id.find(id);
        // Minus one for a button the scan did not meet, so a check for 0 accent pixels fails on a
        // missing button instead of passing.
        if (it == s.by_id.end()) return -1;
        // The pointer leaves the button first, so the pixels are read from a button that is not
        // hovered.
        h.move_to(ImVec2(right() - 2, bottom() - 2));
        const Palette& p = app.dark ? ui::theme::dark_palette() : ui::theme::light_palette();
        int n = 0;
        // A band of nine pixel rows about the middle, over the button's scanned width. The
        // tolerance of 40 lets pixels count that are close to the accent but blended with what is
        // behind them.
        const ImVec2 c = s.centre(id);
        for (float y = c.y - 4; y <= c.y + 4; ++y)
            for (float x = it->second.first.x; x <= it->second.second.x; ++x)
                n += h.pixel(std::uint32_t(x), std::uint32_t(y)).near(pixel_of(p.accent), 40);
        return n;
    }
};

// The zone is view state kept by the list window, not a parameter: switching it shows other
// sliders but leaves the recipe and the history alone. Only the slider's reset at the end makes a
// step.
TEST(HarmonyRows, ShadowsShowFirstAndAZoneSwitchChangesNoParameter) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    CardApp t(harness, "harmony");
    json::Object params = tools::default_params("harmony");
    // Off its default, so the double click at the end has something to put back.
    params.insert_or_assign("midRed", 12.0);
    Recipe r;
    r.edits.push_back(Edit::new_("harmony", params));
    t.set_recipe(r);
    const std::size_t steps = t.steps();
    const ImGuiID zone_id = panel::harmony_zone_id("harmony");
    // Minus one is the fallback passed to the lookup, so getting it back means no zone is stored.
    // The panel then draws zone 0, the shadows.
    EXPECT_EQ(t.list()->StateStorage.GetInt(zone_id, -1), -1) << "nothing stored yet";
    // The zone buttons sit in a scope named "harmony_zone", where a parameter's key would stand,
    // so the helper for parameter items gives their ids too.
    const auto zone_button = [&](std::string_view text) { return t.item("harmony_zone", text); };

    // Two scans down the list: one 40 points in, which crosses the slider labels, and one near the
    // right edge, which crosses the last zone button.
    const Spans labels = t.column(40);
    const Spans right = t.right_column();
    // The zone row's last button at the right edge, just above the first shadow slider.
    ASSERT_TRUE(right.has(zone_button("Highlights")));
    for (const char* key : {"shadowRed", "shadowGreen", "shadowBlue"})
        EXPECT_TRUE(labels.has(t.slider(key, panel::harmony_axis(key)->label))) << key;
    for (const char* key : {"midRed", "midGreen", "midBlue", "highRed", "highGreen", "highBlue"})
        EXPECT_FALSE(labels.has(t.slider(key, panel::harmony_axis(key)->label))) << key;
    // The other sliders keep their own labels; the zone row comes after them.
    const ImGuiID cool = t.slider("splitCool", "Cool areas");
    ASSERT_TRUE(labels.has(t.slider("brilliance", "Brilliance")));
    ASSERT_TRUE(labels.has(cool));
    // The zone row's height comes from its last button; the scan across at that height then finds
    // the others.
    const float zone_y = right.centre(zone_button("Highlights")).y;
    EXPECT_LT(labels.centre(cool).y, zone_y);
    EXPECT_LT(zone_y, labels.centre(t.slider("shadowRed", "Cyan-red")).y);
    EXPECT_LT(labels.centre(t.slider("shadowRed", "Cyan-red")).y, labels.centre(t.slider("shadowGreen", "Magenta-green")).y);

    // "Shadows" drawn selected, "Midtones" not.
    const Spans zones = t.across(zone_y);
    ASSERT_TRUE(zones.has(zone_button("Shadows")));
    ASSERT_TRUE(zones.has(zone_button("Midtones")));
    EXPECT_LT(zones.centre(zone_button("Shadows")).x, zones.centre(zone_button("Midtones")).x);
    EXPECT_GT(t.accent_pixels(zones, zone_button("Shadows")), 4);
    EXPECT_EQ(t.accent_pixels(zones, zone_button("Midtones")), 0);
    testing::keep_shot(harness, "special_rows_harmony_shadows");

    const Recipe before = t.app.recipe;
    t.click(zones.centre(zone_button("Midtones")), zone_button("Midtones"));
    // The stored number is the zone of HarmonyAxis, 1 for the midtones.
    EXPECT_EQ(t.list()->StateStorage.GetInt(zone_id, -1), 1);
    EXPECT_EQ(t.app.recipe, before);
    EXPECT_EQ(t.steps(), steps) << "no step for a zone";
    // Scanned anew, because the spans from before the click still hold the shadow sliders.
    const Spans mid = t.column(40);
    EXPECT_TRUE(mid.has(t.slider("midRed", "Cyan-red")));
    EXPECT_TRUE(mid.has(t.slider("midBlue", "Yellow-blue")));
    EXPECT_FALSE(mid.has(t.slider("shadowRed", "Cyan-red")));
    EXPECT_TRUE(mid.has(t.slider("brilliance", "Brilliance")));
    testing::keep_shot(harness, "special_rows_harmony_midtones");

    // A midtone slider's double click puts its default back: one step under the tool's label.
    const ImVec2 mid_red = mid.centre(t.slider("midRed", "Cyan-red"));
    // Only the height comes from the scanned label. The x lies 40 points past the smallest label
    // width, on the slider itself.
    harness.double_click(ImVec2(t.left() + ui::theme::Metrics::slider_label_min + 40, mid_red.y));
    harness.frames(2);
    // midRed was the one value off its default, so its reset gives back the whole default set.
    EXPECT_EQ(first(t.app, "harmony")->params, tools::default_params("harmony"));
    ASSERT_EQ(t.steps(), steps + 1);
    // The newest step stands at the front of the history rows.
    EXPECT_EQ(t.app.history_rows.front().label, "Color harmony");
}

// Pick only notes which parameter waits for a point and records nothing. The recipe changes when
// Reset stores the default.
TEST(PointRowFrames, PickTogglesAndMovesThePickAndResetStoresTheDefault) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    CardApp t(harness, "vignette");
    json::Object params = tools::default_params("vignette");
    // Two texts are no point, so the row already shows the default. Reset still has to write the
    // numbers, and the check on the stored value at the end proves that it does.
    params.insert_or_assign("center", json::Array{"0.2", "0.3"});
    Recipe r;
    r.edits.push_back(Edit::new_("vignette", params));
    t.set_recipe(r);
    const std::size_t steps = t.steps();
    const ImGuiID pick = t.item("center", panel::kPick), reset = t.item("center", panel::kReset);
    const Spans right = t.right_column();
    ASSERT_TRUE(right.has(reset));
    // Reset ends the row at the right edge, so its height gives the line on which Pick is found.
    const Spans row = t.across(right.centre(reset).y);
    ASSERT_TRUE(row.has(pick));
    EXPECT_LT(row.centre(pick).x, row.centre(reset).x);
    EXPECT_EQ(t.accent_pixels(row, pick), 0) << "not picking";

    // Another point is the target: "Pick" takes it over, a second click ends picking.
    t.app.edit.pending_point = ui::ToolParamRef{"sunrays", "center"};
    // pending_point holds a single target, so the click replaces the sunrays one instead of adding
    // to it.
    t.click(row.centre(pick), pick);
    // The outer parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    EXPECT_EQ(t.app.edit.pending_point, (ui::ToolParamRef{"vignette", "center"}));
    EXPECT_GT(t.accent_pixels(row, pick), 4) << "drawn selected while picking";
    testing::keep_shot(harness, "special_rows_point_picking");
    // The row is the target by now, which turns the same click into a stop.
    t.click(row.centre(pick), pick);
    EXPECT_FALSE(t.app.edit.pending_point);
    EXPECT_EQ(t.steps(), steps) << "picking records nothing";

    t.click(row.centre(reset), reset);
    ASSERT_TRUE(first(t.app, "vignette"));
    EXPECT_EQ(*first(t.app, "vignette")->params.find("center"), (json::Value(json::Array{0.5, 0.5})));
    ASSERT_EQ(t.steps(), steps + 1);
    EXPECT_EQ(t.app.history_rows.front().label, "Vignette");
}

// One brush serves both parameters: Paint points it at its own row, or puts it away when it is
// there already. Neither makes a step; Clear does, since it changes the recipe.
TEST(StrokesRowFrames, PaintSwitchesTheBrushToTheParameterAndClearEmptiesIt) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    CardApp t(harness, "dodgeburn");
    // Both rows use the same text for Clear; the parameter's key in the id tells the two buttons
    // apart.
    const ImGuiID paint_light = t.item("light", "Paint: Lighten"), clear_light = t.item("light", panel::kClear);
    const ImGuiID paint_dark = t.item("dark", "Paint: Darken"), clear_dark = t.item("dark", panel::kClear);
    const Spans none = t.column(20);
    ASSERT_TRUE(none.has(paint_light));
    ASSERT_TRUE(none.has(paint_dark));
    EXPECT_FALSE(t.right_column().has(clear_light)) << "no Clear without strokes";
    const Recipe before = t.app.recipe;
    const std::size_t steps = t.steps();

    // Painting starts here: the object click goes.
    t.app.edit.erasing_object = true;
    t.click(none.centre(paint_light), paint_light);
    EXPECT_TRUE(t.app.brush_active);
    EXPECT_EQ(t.app.edit.brush_target, (ui::BrushTarget{"dodgeburn", "light"}));
    EXPECT_FALSE(t.app.edit.erasing_object);
    EXPECT_EQ(t.steps(), steps) << "no step";
    // The other parameter takes the brush; clicked again it stops.
    t.click(none.centre(paint_dark), paint_dark);
    // The brush stays active on the way from one row to the other; only its target changes.
    EXPECT_EQ(t.app.edit.brush_target, (ui::BrushTarget{"dodgeburn", "dark"}));
    EXPECT_TRUE(t.app.brush_active);
    t.click(none.centre(paint_dark), paint_dark);
    EXPECT_FALSE(t.app.brush_active);
    EXPECT_FALSE(t.app.edit.brush_target);
    EXPECT_EQ(t.app.recipe.edits, before.edits);

    // Three strokes under "dark": its Clear empties them as one step named by the tool.
    json::Object params = tools::default_params("dodgeburn");
    Stroke s;
    s.points = {{0.5f, 0.5f}};
    s.size = 0.1f;
    // The row counts the entries of the list, so the same stroke three times is as good as three
    // different ones.
    params.insert_or_assign("dark", json::Array{s.to_value(), s.to_value(), s.to_value()});
    Recipe r;
    r.edits.push_back(Edit::new_("dodgeburn", params));
    t.set_recipe(r);
    // Counted after set_recipe, so that the difference below is Clear's own step.
    const std::size_t with = t.steps();
    const Spans right = t.right_column();
    EXPECT_FALSE(right.has(clear_light));
    ASSERT_TRUE(right.has(clear_dark));
    testing::keep_shot(harness, "special_rows_strokes");
    t.click(right.centre(clear_dark), clear_dark);
    // The key stays, with an empty list; Clear does not remove it from the parameters.
    EXPECT_EQ(*first(t.app, "dodgeburn")->params.find("dark"), json::Value(json::Array{}));
    ASSERT_EQ(t.steps(), with + 1);
    EXPECT_EQ(t.app.history_rows.front().label, "Dodge and burn");
    EXPECT_FALSE(t.right_column().has(clear_dark)) << "gone with the strokes";
}

// The crop panel takes the Tools tab's place while cropping: the row drawn on its own.
TEST(StrokesRowFrames, PaintingWhileCroppingEndsTheCropKeepingItsGeometry) {
    VANTOREL_UI_HARNESS(harness, 420, 120);
    OpenApp o(harness);
    ui::App& app = *o.app;
    app.open_photo(o.photo);
    // The row works on these parameters and not on an edit of the recipe, so the checks on the
    // recipe below see only what starting the brush does to the App.
    json::Object params = tools::default_params("erase");
    bool changed = false;
    // The window sits in the corner without a title bar, so the point clicked below follows from
    // the window padding alone. `changed` gathers over the frames, since a plain assignment would
    // let a later frame overwrite a true.
    harness.set_body([&](ui::gui::Gui&) {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(420, 120));
        ImGui::Begin("row", nullptr, ImGuiWindowFlags_NoDecoration);
        changed |= panel::strokes_row(app, "erase", "strokes", "Strokes", params, ui::theme::dark_palette());
        ImGui::End();
    });
    app.start_crop();
    // Changed after start_crop, so the 3 is still there at the end only if the crop ends without
    // going back to the saved geometry.
    app.recipe.geometry.angle = 3.0f;
    // Cleared so that a true at the end comes from what follows and not from opening the photo or
    // starting the crop.
    app.preview_dirty = false;
    const std::size_t steps = app.history_rows.size();
    harness.frames(2);
    const ImVec2 paint(ImGui::GetStyle().WindowPadding.x + 20, ImGui::GetStyle().WindowPadding.y + 10);
    harness.move_to(paint);
    // Makes sure the point is on the button before it is clicked. The id is the text hashed
    // directly under the window; in the card the tool and the parameter's key come between.
    ASSERT_EQ(GImGui->HoveredId, hash("Paint: Strokes", ImGui::FindWindowByName("row")->ID));
    harness.click(paint);
    harness.frames(1);
    EXPECT_TRUE(app.brush_active);
    EXPECT_EQ(app.edit.brush_target, (ui::BrushTarget{"erase", "strokes"}));
    EXPECT_FALSE(app.crop_active);
    EXPECT_FALSE(app.crop_state.saved) << "the saved geometry goes";
    EXPECT_EQ(app.recipe.geometry.angle, 3.0f) << "the crop kept";
    EXPECT_TRUE(app.preview_dirty);
    EXPECT_EQ(app.history_rows.size(), steps) << "no step";
    // Starting to paint changes no parameter, so the row reports no change.
    EXPECT_FALSE(changed);
}

// Two independent flags: running comes from the App's set of running tools, the result from the
// parameters. Only a text that is not empty counts as a result, and it still counts during a new
// run, so both can be true.
TEST(AiRunSection, RunningAndResultFlags) {
    VANTOREL_UI_HARNESS(harness, 320, 240);
    OpenApp o(harness);
    struct Case {
        const char* name;
        bool in_flight;
        std::optional<json::Value> result;
        ui::ai_run::RunState state;
    };
    const Case cases[] = {
        {"nothing", false, std::nullopt, {false, false}},
        {"a result", false, json::Value("/tmp/r.png"), {false, true}},
        {"running with a result", true, json::Value("/tmp/r.png"), {true, true}},
        {"running", true, std::nullopt, {true, false}},
        {"an empty result", false, json::Value(""), {false, false}},
        {"a result that is not text", false, json::Value(1.0), {false, false}},
        {"a result list", false, json::Array{"/tmp/r.png"}, {false, false}},
    };
    for (const Case& c : cases) {
        // The cases share one App, so the set is emptied before the next case fills it.
        o.app->ai_tools_running.clear();
        if (c.in_flight) o.app->ai_tools_running.insert("aidenoise");
        // Another tool is in the set in every case; it must not make aidenoise look as if it were
        // running.
        o.app->ai_tools_running.insert("restore");
        json::Object params = tools::default_params("aidenoise");
        if (c.result) params.insert_or_assign("result", *c.result);
        EXPECT_EQ(ui::ai_run::run_state(*o.app, "aidenoise", params), c.state) << c.name;
    }
}

}  // namespace
}  // namespace vantorel::ui_test
