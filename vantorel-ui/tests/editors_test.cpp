/*
 * Finds the colour mixer's widgets by sweeping a simulated pointer and reading which ImGui id is
 * hovered, then clicks or drags at the positions found and checks the drag target, parameters,
 * stored view state and pixels. The expected ids are rebuilt by hashing labels in the same nesting
 * the editor uses, so a changed id scope breaks the lookups even if the picture stays the same.
 * MixerPanel runs the mixer alone over values the test owns, while the last test runs it inside
 * the application and checks recipe and history. Sweeps leave the pointer where they end, so it is
 * parked elsewhere before colours are read.
 */
#include "vantorel/ui/views/edit/editors.hpp"

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include "mixer_fixture.hpp"
#include "ui_shots.hpp"
#include "vantorel/testing/ui_harness.hpp"
#include "vantorel/ui/views/edit/hue_drag.hpp"
#include "vantorel/ui/views/edit/tool_editor.hpp"
#include "vantorel/ui/views/edit/tool_list.hpp"
#include "vantorel/ui/views/edit/tools_tab.hpp"

namespace vantorel::ui_test {
namespace {

namespace editors = ui::views::editors;
namespace drag = ui::views::hue_drag;
using testing::Pixel;
using testing::pixel_of;

// The seed is the id of the enclosing scope, so nested scopes are hashed from the outside in.
// ImHashStr takes a length of 0 to mean zero-terminated text.
ImGuiID hash(std::string_view text, ImGuiID seed) { return ImHashStr(text.data(), text.size(), seed); }

// The ids the pointer hovers along a line, in order, with the middle of each one's stretch.
struct Found {
    // An id is listed once, at its first hover, even if the sweep meets it again later.
    std::vector<ImGuiID> order;
    // First and last sampled points per id; a single sample makes the two equal.
    std::map<ImGuiID, std::pair<ImVec2, ImVec2>> spans;
    // Throws for an id the sweep did not meet, so assert its presence first. The result is only as
    // exact as the sweep's step.
    ImVec2 centre(ImGuiID id) const {
        const auto& [a, b] = spans.at(id);
        return {(a.x + b.x) / 2, (a.y + b.y) / 2};
    }
    bool has(ImGuiID id) const { return spans.contains(id); }
};
Found scan(testing::UiHarness& h, ImVec2 from, ImVec2 step, int steps) {
    Found f;
    for (int i = 0; i < steps; ++i) {
        const ImVec2 at(from.x + step.x * i, from.y + step.y * i);
        // HoveredId is read straight after this, without a frame call here, so the loop relies on
        // move_to to bring the hover up to date.
        h.move_to(at);
        const ImGuiID id = GImGui->HoveredId;
        // Gaps between widgets are skipped and do not end a span.
        if (!id) continue;
        const auto [it, fresh] = f.spans.try_emplace(id, at, at);
        if (fresh) f.order.push_back(id);
        else it->second.second = at;
    }
    return f;
}

// The mixer alone in a window, over its own copy and target.
struct MixerPanel {
    testing::UiHarness& h;
    json::Object params;
    // Written by the mixer: 'H', 'S' or 'L', or empty while the drag is off.
    std::optional<char> target;
    // Adds up what color_mixer returns over the frames, so 0 means no frame reported a change.
    int changes = 0;
    // Top left of the mixer's content, captured in the body; the sweeps are placed relative to it.
    ImVec2 start{0, 0};
    ImGuiID scope = 0;
    static constexpr float kWidth = 320;

    // The body captures this, so the panel must stay at its address for as long as the harness
    // draws frames with it.
    explicit MixerPanel(testing::UiHarness& harness) : h(harness) {
        h.set_body([this](ui::gui::Gui& gui) {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(kWidth, 480));
            ImGui::Begin("mixer", nullptr, ImGuiWindowFlags_NoDecoration);
            start = ImGui::GetCursorScreenPos();
            // Gives the mixer a scope of its own, whose id is the root of the id helpers below.
            ImGui::PushID("hsl");
            scope = ImGui::GetCurrentWindow()->IDStack.back();
            changes += editors::color_mixer(gui.memory(), params, target, ui::theme::dark_palette());
            ImGui::PopID();
            ImGui::End();
        });
        // Fills start and scope, which are zero until a frame has run.
        h.frames(2);
    }
    ImGuiID tab(std::string_view label) const { return hash(label, hash("views", scope)); }
    ImGuiID pill() const { return ImHashStr("", 0, hash("drag_target", scope)); }
    ImGuiID property(std::string_view label) const { return hash(label, hash("drag_property", scope)); }
    // For example, row("redH", "Hue") hashes "redH" in the scope, then "Hue" in that result.
    ImGuiID row(std::string_view key, std::string_view label) const { return hash(label, hash(key, scope)); }
    // An integer id is hashed by its bytes, so i has to stay an int to match.
    ImGuiID swatch(int i) const { return ImHashStr("swatch", 0, ImHashData(&i, sizeof i, scope)); }

    // Runs through the middle of the 22 point high tab row, covering 298 points in steps of 2.
    Found top_row() { return scan(h, ImVec2(start.x + 1, start.y + 11), ImVec2(2, 0), 150); }
    Found property_row() { return scan(h, ImVec2(start.x + 1, start.y + 22 + spacing() + 11), ImVec2(2, 0), 150); }
    // Goes down one column, so it also meets tabs or swatches lying under that x; callers ask with
    // has() and do not compare the order.
    Found rows() { return scan(h, ImVec2(start.x + 40, start.y + 1), ImVec2(0, 3), 140); }
    float spacing() const { return ImGui::GetStyle().ItemSpacing.y; }
    // The extra frame draws the mixer with the state the click left behind.
    void click(ImVec2 at) {
        h.click(at);
        h.frames(1);
    }
    // 99 stands for nothing stored, as it lies outside the view and band indices used here.
    unsigned stored(ImGuiID id) {
        const unsigned* v = h.gui().memory().get<unsigned>(id);
        return v ? *v : 99u;
    }
};

// One continuous session in which each step starts from the state the last one left: the target
// goes from off to S, L, H, off and S. The tab positions from the first sweep are used throughout,
// so the top row must not move.
TEST(ColorMixer, TheFourViewsShowTheirRowsAndTheDragTargetFollowsTheViewedProperty) {
    VANTOREL_UI_HARNESS(harness, 340, 500);
    MixerPanel m(harness);
    const Found top = m.top_row();
    ASSERT_EQ(top.order, (std::vector<ImGuiID>{m.tab("Color"), m.tab("Hue"), m.tab("Sat"), m.tab("Lum"), m.pill()}));
    // The pill sits 6 points beyond the tabs' own spacing of 3.
    const float tabs_end = top.spans.at(m.tab("Lum")).second.x, pill_start = top.spans.at(m.pill()).first.x;
    // Samples lie 2 points apart, so the measured gap comes out even: 8, 10 and 12 pass, 6 and 14
    // fail.
    EXPECT_NEAR(pill_start - tabs_end, 3 + 6 + 1, 2.5f);

    // "Color": the swatches, then the red band's three rows.
    Found rows = m.rows();
    EXPECT_TRUE(rows.has(m.row("redH", "Hue")));
    EXPECT_TRUE(rows.has(m.row("redS", "Saturation")));
    EXPECT_TRUE(rows.has(m.row("redL", "Luminance")));
    EXPECT_FALSE(rows.has(m.row("orangeH", "Hue")));
    EXPECT_FALSE(m.property_row().has(m.property("Hue"))) << "no target: no property row";

    // The drag button from "Color" chooses saturation and shows the property row.
    m.click(top.centre(m.pill()));
    EXPECT_EQ(m.target, 'S');
    harness.frames(1);
    const Found props = m.property_row();
    ASSERT_EQ(props.order, (std::vector<ImGuiID>{m.property("Hue"), m.property("Sat"), m.property("Lum")}));

    // "Lum" moves the target to L and shows eight luminance rows labelled by band.
    m.click(top.centre(m.tab("Lum")));
    EXPECT_EQ(m.target, 'L');
    // Views count from 0 at "Color", which makes "Lum" 3.
    EXPECT_EQ(m.stored(ImHashStr("mixer_view", 0, m.scope)), 3u) << "kept in the editor's scope";
    harness.frames(1);
    rows = m.rows();
    for (const drag::Band& band : drag::kBands) {
        SCOPED_TRACE(band.key);
        EXPECT_TRUE(rows.has(m.row(std::string(band.key) + "L", band.label)));
        EXPECT_FALSE(rows.has(m.row(std::string(band.key) + "S", band.label)));
    }
    // "Color" leaves the target; a property button sets it.
    m.click(top.centre(m.tab("Color")));
    EXPECT_EQ(m.target, 'L');
    // Uses positions scanned before the view changes, so the property row has to come back at the
    // same place.
    m.click(props.centre(m.property("Hue")));
    EXPECT_EQ(m.target, 'H');
    // The button again turns the drag off; from the "Sat" view it turns it on with S.
    m.click(top.centre(m.pill()));
    EXPECT_FALSE(m.target);
    m.click(top.centre(m.tab("Sat")));
    EXPECT_FALSE(m.target) << "a view tab sets only a target that is set";
    m.click(top.centre(m.pill()));
    EXPECT_EQ(m.target, 'S');
    harness.frames(1);
    rows = m.rows();
    EXPECT_TRUE(rows.has(m.row("magentaS", "Magenta")));
    EXPECT_EQ(m.changes, 0) << "views and targets change no value";
    EXPECT_TRUE(m.params.empty());
    testing::keep_shot(harness, "mixer_sat_view");
}

TEST(ColorMixer, SwatchesPaintTheirColoursTheSelectedOneLargerAndRingedAndAClickSelects) {
    VANTOREL_UI_HARNESS(harness, 340, 500);
    MixerPanel m(harness);
    // Below the tabs, the item spacing, 4 points of space and the spacing again.
    const float y = m.start.y + 22 + 2 * m.spacing() + 4 + editors::kSwatch / 2;
    const Found swatches = scan(harness, ImVec2(m.start.x + 1, y), ImVec2(1, 0), 200);
    ASSERT_EQ(swatches.order.size(), 8u);
    for (int i = 0; i < 8; ++i) ASSERT_EQ(swatches.order[std::size_t(i)], m.swatch(i)) << i;
    // Outside the 320 by 480 mixer window but inside the 340 by 500 harness, so no swatch is drawn
    // hovered.
    harness.move_to(ImVec2(330, 490));
    harness.frames(2);
    testing::keep_shot(harness, "mixer_color_view");
    // Worked out from the layout constants, so the drawing is checked against the intended
    // position and not against the sweep.
    const auto centre_of = [&](int i) {
        const float left = m.start.x + float(i) * (editors::kSwatch + editors::kSwatchGap);
        return ImVec2(left + editors::kSwatch / 2, y);
    };
    const auto px = [&](ImVec2 c, float dx) {
        return harness.pixel(static_cast<std::uint32_t>(c.x + dx), static_cast<std::uint32_t>(c.y));
    };
    // 12 points right and 12 up is about 17 from the centre, well past the ring at 8.5.
    const Pixel background = harness.pixel(static_cast<std::uint32_t>(centre_of(0).x + 12),
                                           static_cast<std::uint32_t>(y - 12));
    const auto& palette = ui::theme::dark_palette();
    // The ring's pixel, anti-aliased, at least half way from the fill behind to the text colour.
    const auto ringed = [&](ImVec2 c) {
        const Pixel ring = px(c, 8);
        return ring.r >= (background.r + palette.text.r) / 2 && std::abs(ring.r - ring.g) < 6 &&
               std::abs(ring.g - ring.b) < 6;
    };
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        const ImVec2 c = centre_of(i);
        EXPECT_TRUE(px(c, 0).near(pixel_of(drag::kBands[std::size_t(i)].swatch), 2)) << px(c, 0);
        // 4 points out lies inside both radii, 5.5 and 7; the probe at 6 is what tells them apart.
        EXPECT_TRUE(px(c, 4).near(pixel_of(drag::kBands[std::size_t(i)].swatch), 2));
        if (i == 0) {
            // Radius 7 reaches 6.5 points out; the ring at 8.5 is the primary text colour.
            EXPECT_TRUE(px(c, 6).near(pixel_of(drag::kBands[0].swatch), 40)) << px(c, 6);
            EXPECT_TRUE(ringed(c)) << px(c, 8);
        } else {
            EXPECT_TRUE(px(c, 6).near(background, 6)) << px(c, 6) << " radius 5.5 ends before";
            EXPECT_TRUE(px(c, 8).near(background, 6)) << "no ring";
        }
    }
    // A click selects the band and stores it; its rows follow.
    m.click(swatches.centre(m.swatch(3)));
    EXPECT_EQ(m.stored(ImHashStr("mixer_band", 0, m.scope)), 3u);
    harness.frames(1);
    const Found rows = m.rows();
    EXPECT_TRUE(rows.has(m.row("greenS", "Saturation")));
    EXPECT_FALSE(rows.has(m.row("redS", "Saturation")));
    harness.move_to(ImVec2(330, 490));
    harness.frames(2);
    EXPECT_TRUE(ringed(centre_of(3))) << "the ring moved";
    EXPECT_TRUE(px(centre_of(0), 8).near(background, 6));
}

TEST(ColorMixer, ASliderWritesAFloatInPlaceOfAValueThatIsNoNumber) {
    VANTOREL_UI_HARNESS(harness, 340, 500);
    MixerPanel m(harness);
    m.params.insert_or_assign("redS", "much");
    m.params.insert_or_assign("redH", 30);
    harness.frames(1);
    const Found rows = m.rows();
    ASSERT_TRUE(rows.has(m.row("redS", "Saturation")));
    // The rail's right end is the range's top.
    const float rail_end = m.start.x + MixerPanel::kWidth - 2 * ImGui::GetStyle().WindowPadding.x -
                           ui::theme::Metrics::slider_value_width;
    const float y = rows.centre(m.row("redS", "Saturation")).y;
    // Ends 2 points past the rail, so the value is clamped to the top of the range, 100.
    harness.drag(ImVec2(rail_end - 20, y), ImVec2(rail_end + 2, y), 4);
    harness.frames(1);
    const json::Value* s = m.params.find("redS");
    ASSERT_TRUE(s && s->as_number());
    EXPECT_EQ(s->as_number()->kind(), json::Number::Kind::Float);
    EXPECT_EQ(s->as_number()->to_f64(), 100.0);
    EXPECT_GT(m.changes, 0);
    EXPECT_EQ(*m.params.find("redH"), json::Value(30)) << "the other rows are left as they were";
}

// The cases fit a case-sensitive match at the end of the key: "hue" fails on its case and
// "midHueL" on its last letter.
TEST(MapSlider, DegreesForHueKeysOnly) {
    struct Case {
        const char* key;
        bool degrees;
    };
    const Case cases[] = {{"shadowHue", true}, {"Hue", true}, {"redH", false}, {"hue", false},
                          {"ue", false},       {"midHueL", false}, {"redS", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(editors::slider_unit(c.key).has_value(), c.degrees);
        if (c.degrees) {
            EXPECT_EQ(*editors::slider_unit(c.key), "\u00b0");
        }
    }
}

// The "hsl" card in the Tools tab shows the mixer in place of its 24 rows; a slider there makes
// the edit as one step under the tool's label.
TEST(ColorMixer, TheColorMixerCardShowsTheMixerAndRecordsItsChangesUnderTheToolLabel) {
    VANTOREL_UI_HARNESS(harness, kMixerW, kMixerH);
    MixerApp a(harness);
    ASSERT_TRUE(a.ready());
    ui::App& app = *a.app;
    app.open_tool_sections = {"hsl"};
    harness.frames(3);
    ImGuiWindow* list = nullptr;
    // ImGui builds a child window's name from its parent's, so the id is searched for within it.
    // Windows no longer drawn stay in this array, hence the Active test.
    for (ImGuiWindow* w : GImGui->Windows)
        if (w->Active && std::string_view(w->Name).find(ui::views::edit_panel::kToolListId) != std::string_view::npos)
            list = w;
    ASSERT_TRUE(list);
    const ImGuiID scope = hash("hsl", list->ID);
    const float x = list->DC.CursorStartPos.x + 20;
    // The step count keeps the sweep inside the visible list: a height of 300 gives 99 steps, the
    // last one 295 points down.
    const Found column = scan(harness, ImVec2(x, list->InnerRect.Min.y + 1), ImVec2(0, 3),
                              int((list->InnerRect.Max.y - list->InnerRect.Min.y) / 3) - 1);
    const ImGuiID sat = hash("Saturation", hash("redS", scope));
    ASSERT_TRUE(column.has(sat));
    EXPECT_TRUE(column.has(hash("Color", hash("views", scope))));
    EXPECT_FALSE(column.has(hash(tools::find("hsl")->param("orangeS")->label, hash("orangeS", scope))))
        << "no generic rows";
    testing::keep_shot(harness, "mixer_card");
    const std::size_t steps = app.history_rows.size();
    const float right = list->WorkRect.Max.x - ui::views::edit_panel::kCardMarginX - ui::theme::Metrics::slider_value_width;
    const float y = column.centre(sat).y;
    // Ends 4 points past the rail for the clamped 100, through several moves that must still give
    // a single history row.
    harness.drag(ImVec2(right - 30, y), ImVec2(right + 4, y), 5);
    harness.frames(2);
    const auto hsl = ui::first_edit_of(app.recipe.edits, "hsl");
    ASSERT_TRUE(hsl);
    EXPECT_EQ(app.recipe.edits[*hsl].params.find("redS")->as_number()->to_f64(), 100.0);
    // An equal size shows that redS replaced its default and no further key was added.
    EXPECT_EQ(app.recipe.edits[*hsl].params.size(), tools::default_params("hsl").size()) << "the defaults and the moved";
    ASSERT_EQ(app.history_rows.size(), steps + 1);
    EXPECT_EQ(app.history_rows.front().label, "Color mixer");
}

}  // namespace
}  // namespace vantorel::ui_test
