/*
 * Checks the Tools tab at two levels: pure rules for search, groups, card state, row visibility
 * and stored values, called with plain data, and whole frames in which items are found by id,
 * clicked or dragged. A frame test scans the list for the positions of ids, acts on those points
 * and reads the recipe, the open cards and the history back. Positions from a scan hold only while
 * the rows stay where they were, so opening a card or changing the recipe calls for a new scan.
 * The last test draws one card with its own table of editors, which log their calls in a shared
 * list.
 */
#include "vantorel/ui/views/edit/tools_tab.hpp"

#include <chrono>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include "tool_card_fixture.hpp"
#include "ui_shots.hpp"
#include "vantorel/contract/tools.hpp"
#include "vantorel/testing/app_fixture.hpp"
#include "vantorel/testing/dng_fixture.hpp"
#include "vantorel/ui/app/layout.hpp"
#include "vantorel/ui/app/tool_cards.hpp"
#include "vantorel/ui/gui/icons.hpp"
#include "vantorel/ui/gui/widgets.hpp"
#include "vantorel/ui/views/edit/param_rows.hpp"
#include "vantorel/ui/views/edit/tool_editor.hpp"
#include "vantorel/ui/views/edit/tool_list.hpp"

namespace vantorel::ui_test {
namespace {

namespace panel = ui::views::edit_panel;
using testing::pixel_of;
using ui::theme::Palette;
using ui::theme::TextStyle;
using Icon = ui::icons::Icon;

constexpr std::uint32_t kW = 1440, kH = 900;

// The order is kept, so comparing the result checks the order of the tools as well as which ones
// are there.
std::vector<std::string> ids_of(const std::vector<const ToolSpec*>& specs) {
    std::vector<std::string> out;
    for (const ToolSpec* s : specs) out.emplace_back(s->id);
    return out;
}

// ---- Search and groups ----

TEST(ToolSearch, QueriesFindToolsByIdLabelAndCodeOnly) {
    struct Case {
        const char* typed;
        std::vector<std::string> tools;  // empty: count only
        std::size_t count;
        bool enlarge;
    };
    // A query is trimmed, put in lower case and looked for as a substring. "light" therefore finds
    // twilight, and also studio, whose id lacks the word, and a code such as "dev-19" can find two
    // tools. The enlarge block has words of its own: "ai enl" finds it while "enlarge photos"
    // doesn't.
    const Case cases[] = {
        {"  LIGHT  ", {"light", "twilight", "relight", "starlight", "depthlight", "studio"}, 6, false},
        {"dev-01", {"light"}, 1, false},
        {"DEV-07", {}, 2, false},
        {"dev-19", {"erase", "clone"}, 2, false},
        {"cre-09", {}, 8, false},
        {"blur", {"blur", "bokeh"}, 2, false},
        {"a", {}, 29, true},
        {"enlarge", {}, 0, true},
        {"ai enl", {}, 0, true},
        {"enlarge photos", {}, 0, false},
        {"exposure", {}, 0, false},  // a slider's label is not searched
        {"\u00c9CLAIR", {}, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        const std::string query = panel::search_query(c.typed);
        // Group 0 is passed with every query but must not narrow the result: "a" finds 29 tools,
        // more than the 19 that the group holds.
        const auto shown = ids_of(panel::shown_tools(query, 0));
        EXPECT_EQ(shown.size(), c.count);
        if (!c.tools.empty()) {
            EXPECT_EQ(shown, c.tools);
        }
        EXPECT_EQ(panel::shows_enlarge_block(query, 0), c.enlarge);
    }
    // The two tools sharing a code both carry it.
    for (const std::string& id : ids_of(panel::shown_tools("dev-07", 0)))
        EXPECT_EQ(tools::find(id)->code, "DEV-07");
    for (const std::string& id : ids_of(panel::shown_tools("cre-09", 0)))
        EXPECT_EQ(tools::find(id)->code, "CRE-09");
    // Trimming and lower case reach letters beyond ASCII, so the accented capital is folded too.
    EXPECT_EQ(panel::search_query(" \u00c9T\u00c9 "), "\u00e9t\u00e9");
}

TEST(ToolSearch, WithoutAQueryTheGroupDecidesAndQualityShowsTheEnlargeBlock) {
    // The expected sizes by group number. They add up to 19 + 8 + 7 + 13 + 4 = 51, and the sum is
    // compared with the table's size, so that no tool is left out of the groups.
    const std::size_t sizes[] = {19, 8, 7, 13, 4};
    std::size_t all = 0;
    for (std::uint8_t g = 0; g < 5; ++g) {
        const auto shown = panel::shown_tools("", g);
        EXPECT_EQ(shown.size(), sizes[g]) << int(g);
        for (const ToolSpec* s : shown) EXPECT_EQ(static_cast<std::uint8_t>(s->group), g);
        EXPECT_EQ(panel::shows_enlarge_block("", g), g == 4);
        all += shown.size();
    }
    EXPECT_EQ(all, tools::table().size());
    EXPECT_EQ(ids_of(panel::shown_tools("", 0)).front(), "enhance");
    // The searched text is the id, the label and the code in lower case, joined by spaces. This is
    // why "blur" also finds bokeh.
    EXPECT_EQ(panel::search_text(*tools::find("bokeh")), "bokeh background blur por-04");
    // Favorites comes first and carries no group, so group g is found at entry g + 1.
    const auto entries = panel::group_entries();
    EXPECT_EQ(entries[0].label, "Favorites");
    EXPECT_FALSE(entries[0].group);
    for (std::uint8_t g = 0; g < 5; ++g) {
        EXPECT_EQ(entries[g + 1].label, tools::group_label(static_cast<ToolGroup>(g)));
        EXPECT_EQ(entries[g + 1].group, g);
    }
    EXPECT_EQ(panel::selected_group_text("Essentials"), "Essentials \u2022");
}

// ---- Derived card values ----

TEST(ToolCardOf, FirstEditOfTheToolWithItsFlagAndWhetherItChangesAnything) {
    // The edits end up as color at 0, a neutral switched-off light at 1 and a changed light at 2.
    // The light card has to describe index 1 alone, so the exposure of the second light must not
    // make it edited or enabled.
    Recipe r;
    r.edits.push_back(Edit::new_("color", tools::default_params("color")));
    json::Object bright = tools::default_params("light");
    bright.insert_or_assign("exposure", 1.0);
    r.edits.push_back(Edit::new_("light", tools::default_params("light")));
    r.edits.back().enabled = false;
    r.edits.push_back(Edit::new_("light", bright));
    const std::set<std::string> open{"light"};
    const panel::ToolCard light = panel::card_of(*tools::find("light"), r.edits, open, 5000.0);
    EXPECT_EQ(light.edit, 1u);
    EXPECT_FALSE(light.enabled);
    EXPECT_FALSE(light.edited) << "the first edit is neutral";
    EXPECT_TRUE(light.open);
    EXPECT_EQ(light.as_shot_kelvin, 5000.0);
    const panel::ToolCard color = panel::card_of(*tools::find("color"), r.edits, open, std::nullopt);
    EXPECT_EQ(color.edit, 0u);
    EXPECT_TRUE(color.enabled);
    EXPECT_FALSE(color.open);
    // A tool with no edit gives an empty index and a card that is neither enabled nor edited; it
    // is closed because its id isn't in the open set.
    const panel::ToolCard sky = panel::card_of(*tools::find("sky"), r.edits, open, std::nullopt);
    EXPECT_FALSE(sky.edit);
    EXPECT_FALSE(sky.enabled || sky.edited || sky.open);
    // The same first edit, moved off its default, now counts as edited, although it is still
    // switched off.
    r.edits[1].params.insert_or_assign("exposure", 0.5);
    EXPECT_TRUE(panel::card_of(*tools::find("light"), r.edits, open, std::nullopt).edited);
    // An integer where the table has a float default is a change under JSON equality.
    r.edits[1].params.insert_or_assign("exposure", 0);
    EXPECT_TRUE(panel::card_of(*tools::find("light"), r.edits, open, std::nullopt).edited);
}

// ---- Rows: pure rules ----

TEST(ParamRows, ParamVisibleFollowsTheBackgroundModeAndTheBlurType) {
    struct Case {
        const char* tool;
        std::optional<json::Value> selector;  // "mode" or "type"
        std::vector<std::string> shown;
    };
    // Lists the visible keys in the table's order, so each expected list checks both which rows
    // show and how they follow each other.
    const auto keys = [](const char* tool, const json::Object& params) {
        std::vector<std::string> out;
        for (const ToolParam& p : tools::find(tool)->params)
            if (panel::param_visible(tool, params, p.key)) out.emplace_back(p.key);
        return out;
    };
    // A selector that is missing or of the wrong type falls back to a fixed set of rows: the
    // background shows just its mode, and the blur shows the rows of gaussian. The selector's own
    // row stays visible in each case, or the choice could not be changed again.
    const Case cases[] = {
        {"background", std::nullopt, {"mode"}},
        {"background", json::Value("none"), {"mode"}},
        {"background", json::Value(3.0), {"mode"}},
        {"background", json::Value("color"), {"mode", "color", "edge", "feather", "refine"}},
        {"background", json::Value("transparent"), {"mode", "edge", "feather", "refine"}},
        {"background", json::Value("image"),
         {"mode", "asset", "imgX", "imgY", "imgScale", "edge", "feather", "bgBlur", "match", "refine"}},
        {"blur", std::nullopt, {"type", "amount", "protect"}},
        {"blur", json::Value("gaussian"), {"type", "amount", "protect"}},
        {"blur", json::Value(true), {"type", "amount", "protect"}},
        {"blur", json::Value("tilt"), {"type", "amount", "angle", "focus", "center"}},
        {"blur", json::Value("twist"), {"type", "amount", "focus", "center", "protect"}},
        {"blur", json::Value("motion"), {"type", "amount", "angle", "protect"}},
    };
    for (const Case& c : cases) {
        json::Object params;
        if (c.selector) params.insert_or_assign(std::string_view(c.tool) == "blur" ? "type" : "mode", *c.selector);
        SCOPED_TRACE(std::string(c.tool) + " " + (c.selector ? json::to_string(*c.selector) : "none"));
        EXPECT_EQ(keys(c.tool, params), c.shown);
    }
    // A tool without such a rule shows every row, even when no parameter is stored.
    for (const ToolParam& p : tools::find("light")->params) EXPECT_TRUE(panel::param_visible("light", {}, p.key));
}

TEST(ParamRows, HexColoursParseWithSpacesAndHashesAndPrintInLowerCase) {
    struct Case {
        const char* text;
        std::optional<panel::Rgb8> rgb;
    };
    // Spaces and tabs are trimmed at the ends, then leading hashes are dropped, and exactly six
    // hex digits must remain. "###FF3D81" gives ff = 255, 3d = 61, 81 = 129. "# ff3d81" fails
    // because the space after the hash isn't at an end, and "+ff3d81" because a sign is no digit.
    const Case cases[] = {
        {"#ff3d81", panel::Rgb8{255, 61, 129}}, {"ff3d81", panel::Rgb8{255, 61, 129}},
        {"###FF3D81", panel::Rgb8{255, 61, 129}}, {"  #19D3fF \t", panel::Rgb8{25, 211, 255}},
        {"#000000", panel::Rgb8{0, 0, 0}},       {"#fff", std::nullopt},
        {"#ff3d8", std::nullopt},                {"#ff3d811", std::nullopt},
        {"#ff 3d81", std::nullopt},              {"#gg3d81", std::nullopt},
        {"", std::nullopt},                      {"# ff3d81", std::nullopt},
        {"+ff3d81", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(panel::parse_hex_colour(c.text), c.rgb) << c.text;
    EXPECT_EQ(panel::hex_colour_text({255, 61, 129}), "#ff3d81");
    // Each channel takes two digits, with a zero in front where needed: 0, 10 and 171 become 00,
    // 0a and ab.
    EXPECT_EQ(panel::hex_colour_text({0, 10, 171}), "#000aab");
}

TEST(ParamRows, ValuesOfTheWrongTypeShowTheDefault) {
    const ToolSpec& neon = *tools::find("neon");
    const ToolSpec& blur = *tools::find("blur");
    struct Case {
        std::string_view key;
        json::Value stored;
        std::string shown;
    };
    // A string that is no colour and a value that is no string both give the default of colorA,
    // while a valid colour comes back without its spaces and in lower case.
    const Case colours[] = {
        {"colorA", json::Value("#00FF00"), "#00ff00"},
        {"colorA", json::Value("green"), "#ff3d81"},
        {"colorA", json::Value(12.0), "#ff3d81"},
        {"colorB", json::Value(" #0a0b0c "), "#0a0b0c"},
    };
    for (const Case& c : colours) {
        json::Object params;
        params.insert_or_assign(std::string(c.key), c.stored);
        EXPECT_EQ(panel::hex_colour_text(panel::colour_value(params, *neon.param(c.key))), c.shown) << c.shown;
    }
    // A colour parameter whose default does not parse shows white.
    const ToolParam odd{"tone", "Tone", {ParamValue::Color{"nope"}}};
    EXPECT_EQ(panel::colour_value({}, odd), (panel::Rgb8{255, 255, 255}));

    // Each value has the wrong type for its row: text for a number, a number for a choice, an
    // integer for a switch. The readers return 0, "gaussian" and on, instead of failing or
    // converting.
    json::Object params;
    params.insert_or_assign("amount", "lots");
    params.insert_or_assign("type", 4.0);
    params.insert_or_assign("protect", 1);
    EXPECT_EQ(panel::number_value(params, *blur.param("amount")), 0.0);
    EXPECT_EQ(panel::choice_value(params, *blur.param("type")), "gaussian");
    EXPECT_TRUE(panel::switch_value(params, *blur.param("protect")));
    // An integer is accepted where a number is expected, so a stored 40 reads as 40.0. It isn't
    // taken for a wrong type.
    params.insert_or_assign("amount", 40);
    params.insert_or_assign("protect", false);
    EXPECT_EQ(panel::number_value(params, *blur.param("amount")), 40.0);
    EXPECT_FALSE(panel::switch_value(params, *blur.param("protect")));
}

TEST(ParamRows, TracksAndTheCameraLine) {
    using Track = ui::widgets::SliderTrack;
    // Coloured tracks belong to the balance tool's temp and tint alone; the same keys in light or
    // toning get a plain one. Whether the as-shot temperature is known changes just the
    // temperature track.
    EXPECT_EQ(panel::track_for("balance", "temp", 5400.0), Track::temperature(true));
    EXPECT_EQ(panel::track_for("balance", "temp", std::nullopt), Track::temperature(false));
    EXPECT_EQ(panel::track_for("balance", "tint", 5400.0), Track::tint());
    EXPECT_EQ(panel::track_for("light", "temp", 5400.0), Track::plain());
    EXPECT_EQ(panel::track_for("toning", "tint", std::nullopt), Track::plain());
    EXPECT_EQ(panel::track_for("balance", "amount", 5400.0), Track::plain());
    // The temperature is rounded to the nearest ten: 5432.6 gives 5430, 5435.0 goes up to 5440 and
    // 2851.2 down to 2850.
    EXPECT_EQ(panel::camera_temperature_text(5432.6), "Camera: 5430 K");
    EXPECT_EQ(panel::camera_temperature_text(5435.0), "Camera: 5440 K");
    EXPECT_EQ(panel::camera_temperature_text(2851.2), "Camera: 2850 K");
}

TEST(ToolEditorSlots, CustomRowsOnlyWhereTheirToolTakesThem) {
    struct Case {
        const char* tool;
        CustomKind kind;
        bool applies;
    };
    // The kind alone doesn't decide. Strokes rows apply to erase, dodgeburn and background but not
    // to face, and the curve and data parameters of curves and aidenoise get no such row.
    const Case cases[] = {
        {"erase", CustomKind::Strokes, true},     {"dodgeburn", CustomKind::Strokes, true},
        {"background", CustomKind::Strokes, true}, {"face", CustomKind::Strokes, false},
        {"sky", CustomKind::Asset, true},         {"blur", CustomKind::Point, true},
        {"clone", CustomKind::Spots, true},       {"curves", CustomKind::Curve, false},
        {"aidenoise", CustomKind::Data, false},
    };
    for (const Case& c : cases) EXPECT_EQ(panel::custom_row_applies(c.tool, c.kind), c.applies) << c.tool;
}


// ---- Frames ----

using tools_fixture::first;
using tools_fixture::hash;
using tools_fixture::scan;
using tools_fixture::Spans;
using tools_fixture::ToolsApp;

TEST(ToolsTab, ShotsOfTheTabWithCardsOpenInBothThemes) {
    for (const bool dark : {true, false}) {
        VANTOREL_UI_HARNESS(harness, kW, kH);
        ToolsApp t(harness);
        t.app.dark = dark;
        // Light gets a changed edit while color is merely opened without one, so a single shot
        // holds both states of a card.
        json::Object light = tools::default_params("light");
        light.insert_or_assign("exposure", 0.6);
        light.insert_or_assign("shadows", 35.0);
        Recipe r;
        r.edits.push_back(Edit::new_("light", light));
        t.app.open_tool_sections.insert("color");
        t.set_recipe(r);
        harness.frames(2);
        testing::keep_shot(harness, dark ? "tools_tab_dark" : "tools_tab_light");
        // Setting the field on the app takes the place of typing; the frames after it let the list
        // change to the results.
        t.app.tool_search = "DEV-07";
        harness.frames(3);
        testing::keep_shot(harness, dark ? "tools_tab_search_dark" : "tools_tab_search_light");
    }
}

TEST(ToolsTab, TypedSearchShowsItsCardsInTableOrderKeepingGroupAndOpenStates) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    ToolsApp t(harness);
    t.app.open_tool_sections = {"twilight"};
    harness.frames(2);
    // The search field above the group row, right of its magnifier.
    const ImGuiID field = hash(panel::kToolSearchField, t.list()->ParentWindow->ID);
    // The search box lies outside the scrolling list, so its id is hashed from the parent window.
    // The scan starts 110 points above the list and goes down in 36 steps of 3, ending 5 points
    // short of it.
    const Spans top = scan(harness, ImVec2(t.left() + 60, t.top() - 110), ImVec2(0, 3), 36);
    ASSERT_TRUE(top.has(field));
    harness.click(top.centre(field));
    harness.type("  LIGHT  ");
    harness.frames(2);
    // The text is kept as typed, with its spaces and capitals; it is normalised only for the
    // matching, which the cards found below show.
    EXPECT_EQ(t.app.tool_search, "  LIGHT  ");
    const Spans found = t.labels();
    EXPECT_EQ(t.cards(found),
              (std::vector<std::string>{"light", "twilight", "relight", "starlight", "depthlight", "studio"}));
    EXPECT_EQ(t.app.tool_group, 0) << "the group row keeps its selection";
    EXPECT_EQ(t.app.open_tool_sections, (std::set<std::string>{"twilight"})) << "searching opens no card";
    // Twilight's open card shows its rows; Light's closed one none.
    EXPECT_TRUE(found.has(t.row("twilight", tools::find("twilight")->params[0].key)));
    EXPECT_FALSE(found.has(t.row("light", "exposure")));
    testing::keep_shot(harness, "tools_tab_search_light_query");
}

TEST(ToolsTab, GroupRowShowsTheClickedGroupAndFavoritesKeepsIt) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    ToolsApp t(harness);
    // The group row's entries along its middle, under the search box.
    const float row_y = t.top() - panel::kTabGap - ui::theme::Metrics::button_height - panel::kTabGap -
                        ui::theme::Metrics::button_height / 2;
    ImGuiWindow* panel_window = t.list()->ParentWindow;
    ASSERT_NE(panel_window, nullptr);
    // An entry's id depends on whether it is drawn selected: the selected one is hashed from its
    // text with the bullet, the others from "entry", both within the label's scope. Finding one of
    // the two ids therefore also proves the state.
    const auto entry_id = [&](std::string_view label, bool selected) {
        const ImGuiID scope = hash(label, panel_window->ID);
        return selected ? hash(panel::selected_group_text(label), scope) : hash("entry", scope);
    };
    const Spans row = scan(harness, ImVec2(t.left() + 1, row_y), ImVec2(2, 0), 140);
    ASSERT_TRUE(row.has(entry_id("Essentials", true)));
    ASSERT_TRUE(row.has(entry_id("Favorites", false)));
    const ImVec2 landscape = row.centre(entry_id("Landscape", false));
    harness.click(landscape);
    harness.frames(2);
    EXPECT_EQ(t.app.tool_group, 1);
    // Clicking an entry must both store the group's number and change the cards, which are
    // compared with the pure rule for that group.
    EXPECT_EQ(t.cards(t.labels()), ids_of(panel::shown_tools("", 1)));
    harness.click(row.centre(entry_id("Favorites", false)));
    harness.frames(2);
    EXPECT_EQ(t.app.tool_group, 1) << "Favorites keeps the group";
    harness.move_to(row.centre(entry_id("Favorites", false)));
    EXPECT_EQ(GImGui->HoveredId, entry_id("Favorites", false)) << "never drawn selected";
}

TEST(ToolCards, OpeningAndClosingWithoutAnEditLeavesTheRecipeAndHistoryAlone) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    ToolsApp t(harness);
    // Taken before the first click: opening is a matter of the app's open set, and neither the
    // recipe nor the history may notice it.
    const Recipe before = t.app.recipe;
    const std::size_t steps = t.steps();
    const Spans s = t.labels();
    const ImVec2 color = s.centre(t.label("color"));
    t.click(color, t.label("color"));
    EXPECT_TRUE(t.app.open_tool_sections.contains("color"));
    // Open: its rows show; closed again with the chevron.
    const Spans open = t.labels();
    EXPECT_TRUE(open.has(t.row("color", "vibrance")));
    // The id of an icon button includes the icon it shows, so expecting ChevronDown here also
    // checks that the card is drawn open. The position comes from the scan made after opening.
    t.click(t.header_button(open.centre(t.label("color")), 0), t.icon("color", Icon::ChevronDown));
    EXPECT_FALSE(t.app.open_tool_sections.contains("color"));
    EXPECT_EQ(t.app.recipe, before);
    EXPECT_EQ(t.steps(), steps);
}

TEST(ToolCards, ALongDragMakesOneEditAndOneStepNamedByTheToolAndSavesOnce) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    ToolsApp t(harness);
    // The test is about the drag creating the edit, so there must be none to begin with.
    ASSERT_FALSE(first(t.app, "light"));
    const std::size_t steps = t.steps();
    const std::int64_t stored = t.stored_steps();
    const Spans s = t.labels();
    // The light card is open in a fresh app, so its rows are found without a click on the header.
    const ImVec2 row = s.centre(t.row("light", "exposure"));
    // Pressed near the rail's start, then a pixel further on every frame.
    const float rail_start = t.left() + panel::kCardMarginX + ui::theme::Metrics::slider_label_min;
    // The press lands a little way into the rail, so the value jumps well off the default and the
    // 60 points of movement stay to the right of the start.
    const float from = rail_start + 20;
    int dirty_frames = 0, frames = 0;
    // Runs after each frame and adds 1 when the preview is marked dirty in it. It refers to this
    // test's locals and is taken off again once the drag is over.
    t.f.after = [&] {
        ++frames;
        dirty_frames += t.app.preview_dirty;
    };
    harness.move_to(ImVec2(from, row.y));
    harness.press(ImVec2(from, row.y));
    // Moving and pressing have drawn frames of their own; the counters are set to zero so that
    // they cover just the 60 moves.
    frames = dirty_frames = 0;
    for (int i = 1; i <= 60; ++i) harness.move_to(ImVec2(from + i, row.y));
    EXPECT_EQ(frames, 60);
    EXPECT_EQ(dirty_frames, 60) << "the preview follows every frame of the drag";
    EXPECT_EQ(t.steps(), steps) << "no step while the button is held";
    EXPECT_EQ(t.stored_steps(), stored);
    // The release ends the change. Until then the edit follows the pointer in the recipe while the
    // history and the stored steps stand still; afterwards both grow by exactly one.
    harness.release(ImVec2(from + 60, row.y));
    harness.frames(2);
    t.f.after = {};
    ASSERT_EQ(t.steps(), steps + 1);
    EXPECT_EQ(t.app.history_rows.front().label, "Light");
    EXPECT_EQ(t.stored_steps(), stored + 1) << "saved once";
    // The drag changes the value in many frames, but the edit may be added just once; later frames
    // have to find and reuse it.
    ASSERT_EQ(std::ranges::count(t.app.recipe.edits, std::string("light"), &Edit::tool), 1);
    const Edit& light = *first(t.app, "light");
    EXPECT_TRUE(light.enabled);
    json::Object want = tools::default_params("light");
    const double exposure = light.params.find("exposure")->as_number()->to_f64();
    EXPECT_GT(exposure, -4.0);
    EXPECT_NE(exposure, 0.0);
    // The value has to be stored as a float. Equality here tells integers from floats, so a whole
    // number written as an integer would count as a change even at the default.
    EXPECT_EQ(light.params.find("exposure")->as_number()->kind(), json::Number::Kind::Float);
    want.insert_or_assign("exposure", exposure);
    EXPECT_EQ(light.params, want) << "the defaults and the moved value";
}

TEST(ToolCards, ADragOnASwitchedOffEditSwitchesItOnAndATargetLayerTakesTheChange) {
    // The two rounds differ in where the edit goes. With the photo as target, a switched-off light
    // edit is already there and has to be reused; with a layer selected, the layer has no edits
    // and gets a new one.
    for (const bool layer : {false, true}) {
        SCOPED_TRACE(layer ? "layer" : "photo");
        VANTOREL_UI_HARNESS(harness, kW, kH);
        ToolsApp t(harness);
        Recipe r;
        r.edits.push_back(Edit::new_("color", tools::default_params("color")));
        if (layer) {
            Layer l;
            l.id = "L1";
            l.name = "Layer";
            r.layers.push_back(l);
            t.app.edit.selected_layer = "L1";
        } else {
            r.edits.push_back(Edit::new_("light", tools::default_params("light")));
            r.edits.back().enabled = false;
        }
        t.set_recipe(r);
        const std::size_t steps = t.steps();
        const Spans s = t.labels();
        const ImVec2 row = s.centre(t.row("light", "exposure"));
        // The rail ends before the column with the value. Dragging from 30 to 10 points short of
        // that end leaves the exposure near its top, which the check above 2.0 relies on.
        const float rail_end = t.right() - panel::kCardMarginX - ui::theme::Metrics::slider_value_width;
        harness.drag(ImVec2(rail_end - 30, row.y), ImVec2(rail_end - 10, row.y), 6);
        harness.frames(2);
        EXPECT_EQ(t.steps(), steps + 1);
        EXPECT_EQ(t.app.history_rows.front().label, "Light");
        const std::vector<Edit>& edits = layer ? t.app.recipe.layers.at(0).edits : t.app.recipe.edits;
        const auto i = ui::first_edit_of(edits, "light");
        ASSERT_TRUE(i);
        EXPECT_TRUE(edits[*i].enabled);
        EXPECT_GT(edits[*i].params.find("exposure")->as_number()->to_f64(), 2.0);
        if (layer) {
            // The photo holds just the color edit from the setup, so a light edit written to it
            // would make two. The swap flag must be down once the drag is over.
            EXPECT_EQ(t.app.recipe.edits.size(), 1u) << "the photo's own edits stay";
            EXPECT_FALSE(t.app.layer_edits_swapped);
        }
    }
}

TEST(ToolCards, TheSwitchAddsAnEditAtTheDefaultsOpensTheCardAndOffKeepsIt) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    ToolsApp t(harness);
    const std::size_t steps = t.steps();
    const Spans s = t.labels();
    const ImVec2 label = s.centre(t.label("dehaze"));
    // The switch has no label to scan for, so its centre is worked out: the card's margin plus
    // half the switch's width, at the height of the label.
    const ImVec2 flip(t.left() + panel::kCardMarginX + ui::theme::Metrics::switch_width / 2, label.y);
    t.click(flip, t.enable("dehaze"));
    ASSERT_TRUE(first(t.app, "dehaze"));
    EXPECT_EQ(first(t.app, "dehaze")->params, tools::default_params("dehaze"));
    EXPECT_TRUE(first(t.app, "dehaze")->enabled);
    EXPECT_TRUE(t.app.open_tool_sections.contains("dehaze"));
    ASSERT_EQ(t.steps(), steps + 1);
    EXPECT_EQ(t.app.history_rows.front().label, "Dehaze");
    // The card has opened below its header since the first click, so the header, and the switch in
    // it, is still at the same point.
    t.click(flip, t.enable("dehaze"));
    ASSERT_TRUE(first(t.app, "dehaze"));
    EXPECT_FALSE(first(t.app, "dehaze")->enabled);
    // Switching off disables the edit and keeps it, so its parameters aren't lost. Each flip
    // records a step of its own, hence two in all.
    EXPECT_EQ(t.app.recipe.edits.size(), 1u);
    EXPECT_EQ(t.steps(), steps + 2);
}

TEST(ToolCards, TheMaskButtonAddsTheEditTargetsItAndRecordsNoStep) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    ToolsApp t(harness);
    // The left panel is set to another tab first, so that the button's change to tab 0 can be
    // seen.
    t.app.edit.left_tab = 1;
    t.app.open_tool_sections.insert("color");
    harness.frames(2);
    const std::size_t steps = t.steps();
    const Spans s = t.labels();
    t.click(t.header_button(s.centre(t.label("color")), 2), t.icon("color", Icon::Mask));
    const Edit* color = first(t.app, "color");
    ASSERT_TRUE(color);
    EXPECT_EQ(color->params, tools::default_params("color"));
    EXPECT_EQ(t.app.mask_target, (MaskTarget{MaskTarget::Kind::Edit, color->id}));
    // The new edit has no mask yet, so there is no part to select. Unlike the switch, the button
    // adds its edit without a history step.
    EXPECT_FALSE(t.app.mask_part);
    EXPECT_EQ(t.app.edit.left_tab, 0);
    EXPECT_EQ(t.app.status_text, "Masks now go on Color");
    EXPECT_EQ(t.steps(), steps);
    // A masked edit: its last part is selected.
    Recipe r;
    // The second half uses an edit whose mask has two parts, p1 and p2. The click has to target
    // that edit by its id and select p2, the last one.
    r.edits.push_back(Edit::new_("light", tools::default_params("light")));
    Mask m;
    for (const char* id : {"p1", "p2"}) {
        MaskNode n;
        n.id = id;
        n.name = id;
        n.shape = MaskShape{MaskShape::Linear{{0.5f, 0}, {0.5f, 1}}};
        m.nodes.push_back(n);
    }
    r.edits.back().mask = m;
    t.set_recipe(r);
    const Spans again = t.labels();
    t.click(t.header_button(again.centre(t.label("light")), 2), t.icon("light", Icon::Mask));
    EXPECT_EQ(t.app.mask_target, (MaskTarget{MaskTarget::Kind::Edit, r.edits[0].id}));
    EXPECT_EQ(t.app.mask_part, "p2");
    EXPECT_EQ(t.app.status_text, "Masks now go on Light");
}

TEST(ToolCards, ResetRemovesTheFirstOfTwoEditsAndTheCardShowsTheSecond) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    ToolsApp t(harness);
    // Both copies start from the defaults and are then changed in different parameters, so the two
    // light edits can be told apart after the reset.
    json::Object one = tools::default_params("light"), two = one;
    one.insert_or_assign("exposure", 1.0);
    two.insert_or_assign("contrast", 30.0);
    Recipe r;
    r.edits.push_back(Edit::new_("light", one));
    r.edits.push_back(Edit::new_("color", tools::default_params("color")));
    r.edits.push_back(Edit::new_("light", two));
    t.set_recipe(r);
    const std::size_t steps = t.steps();
    const Spans s = t.labels();
    EXPECT_TRUE(s.has(t.row("light", "exposure")));
    // The list is light, color, light. Removing the first light shifts the others down to 0 and 1,
    // and they are compared whole, so a value written back into either would show up.
    t.click(t.header_button(s.centre(t.label("light")), 3), t.icon("light", Icon::Reset));
    ASSERT_EQ(t.app.recipe.edits.size(), 2u);
    EXPECT_EQ(t.app.recipe.edits[0], r.edits[1]);
    EXPECT_EQ(t.app.recipe.edits[1], r.edits[2]) << "nothing written back";
    ASSERT_EQ(t.steps(), steps + 1);
    EXPECT_EQ(t.app.history_rows.front().label, "Reset Light");
    // The second is edited: the reset button stays; reset again and the tool has no edit.
    const Spans after = t.labels();
    // The card now stands for the remaining light edit, whose contrast of 30 differs from the
    // default. That is why a reset button is there to click again.
    t.click(t.header_button(after.centre(t.label("light")), 3), t.icon("light", Icon::Reset));
    EXPECT_FALSE(first(t.app, "light"));
    EXPECT_EQ(t.steps(), steps + 2);
    // A neutral edit has no reset button: the menu is the leftmost icon.
    Recipe neutral;
    neutral.edits.push_back(Edit::new_("light", tools::default_params("light")));
    t.set_recipe(neutral);
    const Spans n = t.labels();
    const ImVec2 header = n.centre(t.label("light"));
    // Buttons are counted from the right, so a missing reset moves none of the others: slot 3 must
    // not be Reset while slot 2 still is the mask button. Hovering is enough to read the ids and
    // changes nothing.
    harness.move_to(t.header_button(header, 3));
    EXPECT_NE(GImGui->HoveredId, t.icon("light", Icon::Reset));
    harness.move_to(t.header_button(header, 2));
    EXPECT_EQ(GImGui->HoveredId, t.icon("light", Icon::Mask));
}

TEST(ToolCards, TheEditedDotShowsInTheAccentUntilADoubleClickPutsTheSliderBack) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    ToolsApp t(harness);
    json::Object light = tools::default_params("light");
    light.insert_or_assign("contrast", 20.0);
    Recipe r;
    r.edits.push_back(Edit::new_("light", light));
    t.set_recipe(r);
    const Palette& p = ui::theme::dark_palette();
    const Spans s = t.labels();
    const ImVec2 header = s.centre(t.label("light"));
    // Measuring text needs a current context with its fonts, so it is set before the label's width
    // is taken.
    ImGui::SetCurrentContext(harness.gui().context());
    const float label_w = ui::theme::measure(TextStyle::Strong, "Light").x;
    // The dot follows the label, so its centre is the sum of what stands before it: margin,
    // switch, gap, label and second gap, plus half the dot.
    const float dot_x = t.left() + panel::kCardMarginX + ui::theme::Metrics::switch_width + panel::kHeaderGap +
                        label_w + panel::kHeaderGap + panel::kEditedDot / 2;
    // The pointer is parked in the list's lower left corner before the pixel is read, so that no
    // hover colour on the header gets into the result.
    const auto dot = [&] {
        harness.move_to(ImVec2(t.left() + 2, t.bottom() - 2));
        return harness.pixel(std::uint32_t(dot_x), std::uint32_t(std::round(header.y)));
    };
    // The card's header row is centred on the label; the dot's centre pixel is the accent.
    bool accent = false;
    // The label's centre comes from a scan in 5-point steps and may be slightly off, so the pixels
    // one above and one below are tried as well.
    for (int dy = -1; dy <= 1 && !accent; ++dy)
        accent = harness.pixel(std::uint32_t(dot_x), std::uint32_t(std::round(header.y) + dy)).near(pixel_of(p.accent), 24);
    EXPECT_TRUE(accent) << dot();
    const ImVec2 contrast = s.centre(t.row("light", "contrast"));
    const float rail_start = t.left() + panel::kCardMarginX + ui::theme::Metrics::slider_label_min;
    // The point is 20 points into the rail, far from the default's place. A double click must put
    // the default back and not leave the value under the pointer.
    harness.double_click(ImVec2(rail_start + 20, contrast.y));
    harness.frames(2);
    EXPECT_EQ(first(t.app, "light")->params, tools::default_params("light")) << "the default is a float again";
    EXPECT_EQ(t.app.history_rows.front().label, "Light");
    EXPECT_EQ(dot(), pixel_of(p.surface)) << "no dot on a neutral edit";
}

TEST(ParamRowFrames, AChoiceClickedWhileChosenCountsAndTheRowsFollowTheType) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    ToolsApp t(harness);
    t.app.tool_group = static_cast<std::uint8_t>(ToolGroup::Creative);
    t.app.open_tool_sections = {"blur"};
    harness.frames(2);
    const std::size_t steps = t.steps();
    // The type's options end at the card's right edge: "tilt" last.
    const Spans right = t.column(t.right() - t.left() - panel::kCardMarginX - 8);
    ASSERT_TRUE(right.has(t.option("blur", "type", "tilt")));
    // The column scan near the right edge gives the height of the options' row; the next scan runs
    // along that height to find the options beside each other.
    const float type_y = right.centre(t.option("blur", "type", "tilt")).y;
    const Spans options = scan(harness, ImVec2(t.left() + 100, type_y), ImVec2(3, 0), int((t.right() - t.left() - 100) / 3));
    ASSERT_TRUE(options.has(t.option("blur", "type", "gaussian")));
    // Gaussian is already the default, so the click changes no value. It still has to add the edit
    // with its defaults and record a step.
    t.click(options.centre(t.option("blur", "type", "gaussian")), t.option("blur", "type", "gaussian"));
    ASSERT_TRUE(first(t.app, "blur"));
    EXPECT_EQ(first(t.app, "blur")->params, tools::default_params("blur"));
    ASSERT_EQ(t.steps(), steps + 1) << "a click on the chosen option is a change";
    EXPECT_EQ(t.app.history_rows.front().label, "Blur");
    // Gaussian: the amount and the subject switch; no angle or focus.
    const ImGuiID protect = hash("protect", hash("protect", t.scope("blur")));
    // The column close to the right edge crosses the switch as well as the slider rows, so one
    // scan tells which rows are there.
    const Spans gaussian = t.column(t.right() - t.left() - panel::kCardMarginX - 8);
    EXPECT_TRUE(gaussian.has(protect));
    EXPECT_TRUE(gaussian.has(t.row("blur", "amount")));
    EXPECT_FALSE(gaussian.has(t.row("blur", "angle")));
    EXPECT_FALSE(gaussian.has(t.row("blur", "focus")));
    // The switch row writes its boolean.
    t.click(gaussian.centre(protect), protect);
    // The subject switch is on by default, so the first click stores false.
    EXPECT_EQ(*first(t.app, "blur")->params.find("protect"), json::Value(false));
    EXPECT_EQ(t.steps(), steps + 2);
    // Tilt: the angle and the sharp band; the subject switch hidden.
    t.click(options.centre(t.option("blur", "type", "tilt")), t.option("blur", "type", "tilt"));
    // The type row comes first in the card, above the rows that come and go, so the option's
    // earlier position was still good for the click. The rows below it have changed and need a new
    // scan.
    const Spans tilt = t.column(t.right() - t.left() - panel::kCardMarginX - 8);
    EXPECT_FALSE(tilt.has(protect));
    EXPECT_TRUE(tilt.has(t.row("blur", "angle")));
    EXPECT_TRUE(tilt.has(t.row("blur", "focus")));
    EXPECT_EQ(*first(t.app, "blur")->params.find("type"), json::Value("tilt"));
    testing::keep_shot(harness, "tools_tab_blur_tilt");
}

TEST(ParamRowFrames, TheRawDetailHintShowsWhileFittedAndItsButtonZoomsIn) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    ToolsApp t(harness);
    t.app.tool_group = static_cast<std::uint8_t>(ToolGroup::Quality);
    t.app.open_tool_sections = {"rawdetail"};
    harness.frames(2);
    const ImGuiID zoom = hash(panel::kZoomTo100, t.scope("rawdetail"));
    // Looks down a column near the left edge first and near the right edge if the button isn't
    // there, so the test doesn't depend on which side it is drawn.
    const auto find = [&] {
        Spans s = t.column(30, 4);
        if (!s.has(zoom)) s = t.column(t.right() - t.left() - 30, 4);
        return s;
    };
    const Spans s = find();
    ASSERT_TRUE(s.has(zoom));
    testing::keep_shot(harness, "tools_tab_raw_detail");
    const Recipe before = t.app.recipe;
    // The button changes the view alone: fitting is switched off and the zoom becomes 1, while the
    // recipe stays equal to the copy taken before.
    t.click(s.centre(zoom), zoom);
    EXPECT_FALSE(t.app.fit);
    EXPECT_EQ(t.app.zoom, 1.0f);
    EXPECT_EQ(t.app.recipe, before);
    EXPECT_FALSE(find().has(zoom)) << "gone once zoomed in";
}

// The card after White balance moves down by the camera line when the photo has an as-shot temperature.
TEST(ParamRowFrames, TheCameraLineShowsTheAsShotTemperatureOfARawPhoto) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    // The photo has to be a raw file imported before the app opens the library, so the test builds
    // its own library and app in place of the shared ToolsApp.
    Library lib;
    codecs::dng_fixture::Dng d;
    // The neutral written into the file is what the as-shot temperature is worked out from when
    // the picture is loaded.
    d.as_shot_neutral = {0.5, 1.0, 0.8};
    const auto bytes = codecs::dng_fixture::dng_bytes(d);
    const auto path = lib.photos / "c.dng";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    {
        // The block ends the catalog's lifetime before the app is made on the same file.
        auto cat = catalog::Catalog::open(lib.catalog);
        ASSERT_TRUE(cat);
        ASSERT_TRUE(catalog::import::import_files(*cat, std::vector{std::filesystem::canonical(path)}));
    }
    auto o = lib.options();
    o.view = ui::ViewMode::Edit;
    auto made = make_app(harness, o);
    ASSERT_TRUE(made);
    ui::App& app = **made;
    harness.set_body([&](ui::gui::Gui& gui) { app.ui_frame(gui, {true}); });
    // The temperature arrives with the loaded picture, so the cache may be read only once the open
    // photo has become the source.
    ASSERT_TRUE(drain_until(app, harness.gui(), [&] { return app.source_photo == app.open_photo_id; }));
    harness.frames(3);
    ASSERT_TRUE(panel::as_shot_kelvin(app)) << "the raw photo's picture carries its as-shot temperature";
    EXPECT_EQ(panel::as_shot_kelvin(app), double(*app.asset_cache.as_shot_temp));

    // The list window and the Curves card's label below White balance.
    const auto curves_y = [&] {
        ImGui::SetCurrentContext(harness.gui().context());
        ImGuiWindow* list = nullptr;
        for (ImGuiWindow* w : GImGui->Windows)
            if (w->Active && std::string_view(w->Name).find(panel::kToolListId) != std::string_view::npos) list = w;
        // A fatal assertion returns without a value, which this lambda can't do as it gives back a
        // height. The failure is recorded here and the next line leaves with 0.
        EXPECT_NE(list, nullptr);
        if (!list) return 0.0f;
        const ImGuiID label = hash("label", hash("curves", list->ID));
        const float x = list->DC.CursorStartPos.x + 44;
        const Spans s = scan(harness, ImVec2(x, list->InnerRect.Min.y + 1), ImVec2(0, 3), 120);
        // The height is 0 when the label isn't found, which the last check of the test rules out
        // for the run without the line.
        return s.has(label) ? s.centre(label).y : 0.0f;
    };
    // The cached value is set by hand, once to a known temperature and once to none, so the two
    // layouts differ by the camera line alone.
    app.asset_cache.as_shot_temp = 5432.6f;
    harness.frames(2);
    const float with_line = curves_y();
    app.asset_cache.as_shot_temp.reset();
    harness.frames(2);
    const float without = curves_y();
    ImGui::SetCurrentContext(harness.gui().context());
    const float line = ui::theme::measure(TextStyle::Caption, panel::camera_temperature_text(5432.6)).y;
    // The line adds its text height and a gap of 4. With steps of 3 points each measured centre
    // can be off by up to 1.5, so the difference of two can be off by 3, and 3.5 leaves a little
    // room.
    EXPECT_NEAR(with_line - without, 4 + line, 3.5f);
    EXPECT_GT(without, 0);
}

// ---- The editor table ----

std::vector<std::string> g_calls;

// Logs whether it was handed parameters. An editor placed above gets a null pointer, so it must
// test it before use; the log line "above without light" expects exactly that.
bool above(ui::App&, const panel::ToolCard& card, json::Object* params, const Palette&) {
    g_calls.push_back(std::string("above ") + (params ? "with" : "without") + " " + std::string(card.spec->id));
    return false;
}
bool before_rows(ui::App&, const panel::ToolCard&, json::Object* params, const Palette&) {
    g_calls.push_back("before");
    params->insert_or_assign("contrast", 40.0);
    return false;  // a change not reported is dropped with the copy
}
// Reads the contrast that before_rows has just set, which shows that the editors of one card work
// on the same copy of the parameters. Returning true reports a change.
bool instead(ui::App&, const panel::ToolCard&, json::Object* params, const Palette&) {
    g_calls.push_back("instead sees contrast " + json::to_string(*params->find("contrast")));
    params->insert_or_assign("exposure", 1.0);
    return true;
}
bool point_row(ui::App&, const panel::ToolCard&, const ToolParam& param, json::Object&, const Palette&) {
    g_calls.push_back("point " + std::string(param.key));
    return false;
}

TEST(ToolEditorSlots, EditorsDrawAtTheirPlacesAndAReportedChangeIsWrittenBackUnderTheLabel) {
    VANTOREL_UI_HARNESS(harness, 320, 700);
    OpenApp o(harness);
    ui::App& app = *o.app;
    // The slots are deliberately listed in another order than they are drawn in: the expected log
    // is above, before, instead, so the place decides and not the position in the table. The slot
    // for color must stay silent on a light card.
    const panel::ToolEditorSlot slots[] = {
        {"light", panel::ToolEditorSlot::Place::Instead, instead},
        {"light", panel::ToolEditorSlot::Place::Above, above},
        {"light", panel::ToolEditorSlot::Place::BeforeRows, before_rows},
        {"color", panel::ToolEditorSlot::Place::Above, above},
    };
    const panel::CustomRowSlot rows[] = {{CustomKind::Point, point_row}};
    const panel::ToolEditors editors{slots, rows};
    // The body refers to this variable, so assigning another id later switches the card drawn by
    // the next frame.
    std::string tool = "light";
    float body = 0;
    harness.set_body([&](ui::gui::Gui&) {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(320, 700));
        ImGui::Begin("cards", nullptr, ImGuiWindowFlags_NoDecoration);
        const float top = ImGui::GetCursorScreenPos().y;
        const panel::ToolCard card = panel::card_of(*tools::find(tool), app.recipe.edits, {tool}, std::nullopt);
        panel::tool_editor(app, card, ui::theme::dark_palette(), editors);
        body = ImGui::GetCursorScreenPos().y - top;
        ImGui::End();
        // Runs after the card has been drawn, so that the change it reported can become a step;
        // the undo list is compared with the recipe below.
        app.pending_label_step(false);
    });
    g_calls.clear();
    harness.frame();
    EXPECT_EQ(g_calls, (std::vector<std::string>{"above without light", "before", "instead sees contrast 40.0"}));
    const Edit* light = first(app, "light");
    ASSERT_TRUE(light);
    json::Object want = tools::default_params("light");
    want.insert_or_assign("contrast", 40.0);
    want.insert_or_assign("exposure", 1.0);
    // The defaults, the 40 from before_rows and the 1.0 from instead all arrive. The contrast is
    // kept although its editor returned false, because the later true writes back the shared copy.
    EXPECT_EQ(light->params, want) << "the whole copy, once one editor reported a change";
    EXPECT_EQ(app.undo_list.current(), app.recipe);
    // In place of the rows: the card is no taller than its header and a little space.
    EXPECT_LT(body, panel::header_height() + 30);

    // A computed parameter's row by its kind, where its row shows: the blur's centre with a tilt.
    tool = "blur";
    g_calls.clear();
    harness.frame();
    // With no blur edit the type is the default gaussian, whose rows don't include the centre. The
    // light slots don't run either, as the card now belongs to blur.
    EXPECT_TRUE(g_calls.empty()) << "no centre with the gaussian type";
    Recipe r = app.recipe;
    json::Object tilt = tools::default_params("blur");
    tilt.insert_or_assign("type", "tilt");
    // The edit is put straight into the recipe; the card is built anew in each frame, so the next
    // one sees the tilt type and asks for the centre's row.
    app.recipe.edits.push_back(Edit::new_("blur", tilt));
    g_calls.clear();
    harness.frame();
    EXPECT_EQ(g_calls, (std::vector<std::string>{"point center"}));
    // Blur has no editor in place of its rows, so they are drawn: the card must be taller than its
    // header by more than 4 * 24 = 96 points.
    EXPECT_GT(body, panel::header_height() + 4 * 24) << "the blur's own rows";
}

}  // namespace
}  // namespace vantorel::ui_test
