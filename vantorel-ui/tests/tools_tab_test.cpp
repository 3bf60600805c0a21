#include "vantorel/ui/views/edit/tools_tab.hpp"

#include <chrono>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <imgui_internal.h>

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
    EXPECT_EQ(panel::search_query(" \u00c9T\u00c9 "), "\u00e9t\u00e9");
}

TEST(ToolSearch, WithoutAQueryTheGroupDecidesAndQualityShowsTheEnlargeBlock) {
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
    EXPECT_EQ(panel::search_text(*tools::find("bokeh")), "bokeh background blur por-04");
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
    const panel::ToolCard sky = panel::card_of(*tools::find("sky"), r.edits, open, std::nullopt);
    EXPECT_FALSE(sky.edit);
    EXPECT_FALSE(sky.enabled || sky.edited || sky.open);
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
    const auto keys = [](const char* tool, const json::Object& params) {
        std::vector<std::string> out;
        for (const ToolParam& p : tools::find(tool)->params)
            if (panel::param_visible(tool, params, p.key)) out.emplace_back(p.key);
        return out;
    };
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
    for (const ToolParam& p : tools::find("light")->params) EXPECT_TRUE(panel::param_visible("light", {}, p.key));
}

TEST(ParamRows, HexColoursParseWithSpacesAndHashesAndPrintInLowerCase) {
    struct Case {
        const char* text;
        std::optional<panel::Rgb8> rgb;
    };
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

    json::Object params;
    params.insert_or_assign("amount", "lots");
    params.insert_or_assign("type", 4.0);
    params.insert_or_assign("protect", 1);
    EXPECT_EQ(panel::number_value(params, *blur.param("amount")), 0.0);
    EXPECT_EQ(panel::choice_value(params, *blur.param("type")), "gaussian");
    EXPECT_TRUE(panel::switch_value(params, *blur.param("protect")));
    params.insert_or_assign("amount", 40);
    params.insert_or_assign("protect", false);
    EXPECT_EQ(panel::number_value(params, *blur.param("amount")), 40.0);
    EXPECT_FALSE(panel::switch_value(params, *blur.param("protect")));
}

TEST(ParamRows, TracksAndTheCameraLine) {
    using Track = ui::widgets::SliderTrack;
    EXPECT_EQ(panel::track_for("balance", "temp", 5400.0), Track::temperature(true));
    EXPECT_EQ(panel::track_for("balance", "temp", std::nullopt), Track::temperature(false));
    EXPECT_EQ(panel::track_for("balance", "tint", 5400.0), Track::tint());
    EXPECT_EQ(panel::track_for("light", "temp", 5400.0), Track::plain());
    EXPECT_EQ(panel::track_for("toning", "tint", std::nullopt), Track::plain());
    EXPECT_EQ(panel::track_for("balance", "amount", 5400.0), Track::plain());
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
    const Case cases[] = {
        {"erase", CustomKind::Strokes, true},     {"dodgeburn", CustomKind::Strokes, true},
        {"background", CustomKind::Strokes, true}, {"face", CustomKind::Strokes, false},
        {"sky", CustomKind::Asset, true},         {"blur", CustomKind::Point, true},
        {"clone", CustomKind::Spots, true},       {"curves", CustomKind::Curve, false},
        {"aidenoise", CustomKind::Data, false},
    };
    for (const Case& c : cases) EXPECT_EQ(panel::custom_row_applies(c.tool, c.kind), c.applies) << c.tool;
}

}  // namespace
}  // namespace vantorel::ui_test
