/*
 * Tests the colour grading controls by driving them with a simulated mouse. A panel object draws
 * the editor, or one wheel, on each harness frame and publishes the id scope and origin of that
 * drawing, so a frame must have run before ids or places are worked out. Widgets are located by
 * sweeping the mouse and noting which id is hovered; the tests then click or drag there and check
 * the JSON parameters, the change count or the pixels. The last two tests go through the whole
 * application: one checks the undo history of the grade card, the other a screenshot.
 */
#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include "started_card_fixture.hpp"
#include "tool_card_fixture.hpp"
#include "ui_shots.hpp"
#include "vantorel/testing/ui_harness.hpp"
#include "vantorel/ui/views/edit/editors.hpp"

namespace vantorel::ui_test {
namespace {

namespace editors = ui::views::editors;
using started_card::hash;
using testing::Pixel;
using testing::pixel_of;
using ui::theme::Palette;

// The length of the stretch over which the id was hovered.
float length(const tools_fixture::Spans& s, ImGuiID id) {
    // The end points are both hovered points, hence the 1: first x 12 and last x 155 make 144.
    // Adding the x and y differences gives the length only for a sweep along one axis.
    const auto& [a, b] = s.by_id.at(id);
    return b.x - a.x + b.y - a.y + 1;
}

// A missing or non-numeric value is recorded as a failure and read as -1, which lies outside both
// the hue and the saturation range, so the caller's own comparison fails too instead of passing by
// accident.
double number(const json::Object& params, std::string_view key) {
    const json::Value* v = params.find(key);
    EXPECT_TRUE(v && v->as_number()) << key;
    return v && v->as_number() ? v->as_number()->to_f64() : -1.0;
}

// The grading editor, or one wheel alone at a whole point, in a window of the width asked for.
struct GradingPanel {
    testing::UiHarness& h;
    json::Object params;
    const Palette* palette = &ui::theme::dark_palette();
    float width;
    bool wheel_only;
    // Adds up what the editor returned on each frame, so it counts frames that reported a change,
    // not clicks. Writing to params from a test does not move it.
    int changes = 0;
    ImVec2 start{0, 0};
    ImGuiID scope = 0;
    static constexpr float kSide = 144;

    // The body keeps a pointer to this panel, so the panel has to stay at its address and outlive
    // the last frame the harness draws. The frames at the end fill start and scope, which the id
    // and place helpers read.
    GradingPanel(testing::UiHarness& harness, bool wheel, float window_width = 320, bool dark = true)
        : h(harness), width(window_width), wheel_only(wheel) {
        ui::theme::install_fonts(h.gui().context());
        palette = dark ? &ui::theme::dark_palette() : &ui::theme::light_palette();
        ui::theme::apply_theme(h.gui().context(), dark);
        h.set_body([this](ui::gui::Gui& gui) {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(width, 560));
            ImGui::Begin("grading", nullptr, ImGuiWindowFlags_NoDecoration);
            start = ImGui::GetCursorScreenPos();
            ImGui::PushID("grade");
            // The top of the id stack right after the push is the seed for the ids of widgets
            // drawn here. The helpers below rebuild the same ids by hashing from it.
            scope = ImGui::GetCurrentWindow()->IDStack.back();
            changes += wheel_only ? editors::grading_wheel(params, "shadow", kSide, *palette)
                                  : editors::color_grading(gui.memory(), params, *palette);
            ImGui::PopID();
            ImGui::End();
        });
        h.frames(2);
    }
    // The lone wheel's centre and radius.
    ImVec2 centre() const { return {start.x + kSide / 2, start.y + kSide / 2}; }
    float radius() const { return editors::kWheelRadius * kSide; }
    // Offsets are in points with y growing downwards, so a positive dy is below the centre, where
    // the hue is 90.
    ImVec2 at(float dx, float dy) const { return {centre().x + dx, centre().y + dy}; }

    // Hashes nest from the outside in: the second argument is the seed, here the tab strip's own
    // scope inside the panel's. A changed scope string or label in the editor changes the id, and
    // the lookup then finds nothing.
    ImGuiID tab(std::string_view label) const { return hash(label, hash("grading_tabs", scope)); }
    ImGuiID wheel(std::string_view zone) const { return hash("wheel", hash(zone, scope)); }
    ImGuiID row(std::string_view key, std::string_view label) const { return hash(label, hash(key, scope)); }

    using Found = tools_fixture::Spans;
    Found scan(ImVec2 from, ImVec2 step, int steps) { return tools_fixture::scan(h, from, step, steps); }
    // Sweeps one point at a time across the content width, the window less 24: 296 points for a
    // window of 320.
    Found tab_row() { return scan(ImVec2(start.x, start.y + 11), ImVec2(1, 0), int(width - 24)); }
    // Goes down in steps of 2, so 270 steps cover 540 of the window's 560 points. Lengths measured
    // on this sweep are coarser than those of the one-point sweeps.
    Found column(float dx) { return scan(ImVec2(start.x + dx, start.y), ImVec2(0, 2), 270); }
    void click(ImVec2 at) {
        // Moves the clock on so that two clicks in a row are not taken for a double click, which
        // would reset the wheel.
        h.advance(1.0);
        h.click(at);
        h.frames(1);
    }
    void show_tab(std::string_view label) {
        const Found row = tab_row();
        // A failed assertion leaves this helper but not the test that called it; the caller's
        // check of the stored tab then shows that the switch did not happen.
        ASSERT_TRUE(row.has(tab(label))) << label;
        click(row.centre(tab(label)));
    }
};

TEST(ColorGrading, TheTabsShowTheirZonesWheelsAndRowsWithBlendingAndBalanceOnEvery) {
    VANTOREL_UI_HARNESS(harness, 340, 580);
    GradingPanel g(harness, false);
    const auto row = g.tab_row();
    // The order in which the sweep first met the ids, so this checks the tabs from left to right
    // as well as their presence.
    ASSERT_EQ(row.order, (std::vector<ImGuiID>{g.tab("All"), g.tab("Shad"), g.tab("Mid"), g.tab("High"), g.tab("Global")}));

    // "All": the three zone wheels and luminance rows, never the global zone's.
    auto col = g.column(20);
    EXPECT_TRUE(col.has(g.wheel("shadow")));
    for (const auto& [key, label] : std::vector<std::pair<std::string, std::string>>{
             {"shadowLum", "Shadows lum"}, {"midLum", "Midtones lum"}, {"highLum", "Highlights lum"},
             {"blend", "Blending"}, {"balance", "Balance"}})
        EXPECT_TRUE(col.has(g.row(key, label))) << label;
    // The label is part of a row's id, so the absence of the global row has to be checked under
    // both forms a label could take, the zone tab's and that of the \"All\" tab.
    EXPECT_FALSE(col.has(g.row("globalLum", "Luminance")));
    EXPECT_FALSE(col.has(g.row("globalLum", "Global lum")));
    // Parks the mouse outside the 320 by 560 panel, so that no widget is drawn as hovered in the
    // shot.
    harness.move_to(ImVec2(330, 570));
    testing::keep_shot(harness, "grading_all_dark");

    // Each zone tab: its wheel and three rows, then Blending and Balance.
    for (std::size_t z = 0; z < editors::kGradingZones.size(); ++z) {
        const editors::GradingZone& zone = editors::kGradingZones[z];
        SCOPED_TRACE(zone.key);
        g.show_tab(zone.short_label);
        // The chosen tab is kept in the GUI's memory under the panel's scope, not in the
        // parameters. \"All\" comes first, so the zone at index z is stored as z + 1.
        const unsigned* stored = harness.gui().memory().get<unsigned>(hash("grading_tab", g.scope));
        ASSERT_TRUE(stored);
        EXPECT_EQ(*stored, unsigned(z + 1));
        col = g.column(20);
        EXPECT_TRUE(col.has(g.wheel(zone.key)));
        const std::string key(zone.key);
        EXPECT_TRUE(col.has(g.row(key + "Hue", "Hue")));
        EXPECT_TRUE(col.has(g.row(key + "Sat", "Saturation")));
        EXPECT_TRUE(col.has(g.row(key + "Lum", "Luminance")));
        EXPECT_TRUE(col.has(g.row("blend", "Blending")));
        EXPECT_TRUE(col.has(g.row("balance", "Balance")));
        EXPECT_EQ(col.has(g.wheel("global")), zone.key == std::string_view("global"));
        // The wheel as wide as the column allows, at most 144.
        EXPECT_NEAR(length(g.scan(ImVec2(g.start.x, col.centre(g.wheel(zone.key)).y), ImVec2(1, 0), 300),
                           g.wheel(zone.key)),
                    144, 1.0f);
    }
    // Looking through the tabs is not an edit: no frame reported a change and no default values
    // were written into the parameters.
    EXPECT_EQ(g.changes, 0);
    EXPECT_TRUE(g.params.empty());
    testing::keep_shot(harness, "grading_global_dark");
}

TEST(ColorGrading, AllColumnsAreNeverNarrowerThan68AndTheirWheelsNeverWiderThan76) {
    struct Case {
        float window;
        float column, wheel;
        int shown;  // wheels inside the window
    };
    // A column is a third of the content less two gaps of 6: (296 - 12) / 3 is about 94.7, and the
    // wheel stops at 76. At 150 the third would be 38, so the column is raised to 68 and the wheel
    // fills it; the third column would then start 148 points in, beyond the 126 of content, which
    // leaves two to look for.
    const Case cases[] = {{320, (296 - 12) / 3.0f, 76, 3}, {620, (596 - 12) / 3.0f, 76, 3}, {150, 68, 68, 2}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.window);
        VANTOREL_UI_HARNESS(harness, 640, 580);
        GradingPanel g(harness, false, k.window);
        const auto col = g.column(10);
        ASSERT_TRUE(col.has(g.wheel("shadow")));
        const float y = col.centre(g.wheel("shadow")).y;
        // Starts 2 points left of the content so that the first hovered point is the wheel's real
        // edge and not merely where the sweep began.
        const auto across = g.scan(ImVec2(g.start.x - 2, y), ImVec2(1, 0), int(k.window));
        const std::string_view zones[] = {"shadow", "mid", "high"};
        for (int j = 0; j < k.shown; ++j) {
            SCOPED_TRACE(zones[j]);
            ASSERT_TRUE(across.has(g.wheel(zones[j])));
            const auto [first, last] = across.by_id.at(g.wheel(zones[j]));
            EXPECT_NEAR(first.x, g.start.x + float(j) * (k.column + editors::kAllColumnGap), 1.0f);
            // The width is checked just for wheels that end before the window's right padding,
            // since a clipped wheel is hovered over a shorter stretch. In the window of 150 the
            // second wheel ends 74 + 68 = 142 points in, past the limit of 138, and is skipped.
            if (g.start.x + float(j) * (k.column + 6) + k.wheel < k.window - 12) {
                EXPECT_NEAR(last.x - first.x + 1, k.wheel, 1.0f);
            }
        }
        EXPECT_FALSE(across.has(g.wheel("global")));
    }
}

TEST(ColorGrading, AClickOnTheWheelSetsHueByAngleAndSaturationByDistance) {
    struct Case {
        const char* name;
        float dx, dy;
        double hue, sat;
    };
    const float r = editors::kWheelRadius * GradingPanel::kSide;
    // With a radius of 0.44 of the side, r is 63.36, so 30 points out is 47.3 percent, stored as
    // 47. The point at 70 is past the disc but within the square's half side of 72, so it still
    // hits the wheel and saturation stops at 100. The last case gives a hue of about 29.54 and a
    // saturation of 54.
    const Case cases[] = {
        {"centre", 0, 0, 0, 0},
        {"below", 0, 30, 90, std::round(30 / r * 100)},
        {"above", 0, -30, 270, std::round(30 / r * 100)},
        {"left", -30, 0, 180, std::round(30 / r * 100)},
        {"right, outside the disc", 70, 0, 0, 100},
        {"below right, outside", 50, 50, 45, 100},
        {"unrounded hue, whole saturation", 30, 17, std::atan2(17.0, 30.0) * 180 / 3.14159265358979, std::round(std::hypot(30.0f, 17.0f) / r * 100)},
    };
    VANTOREL_UI_HARNESS(harness, 340, 580);
    GradingPanel g(harness, true);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const int before = g.changes;
        g.click(g.at(k.dx, k.dy));
        // Exactly one change for a press and its release: a second would mean that the release
        // reports the same value again.
        EXPECT_EQ(g.changes, before + 1);
        EXPECT_NEAR(number(g.params, "shadowHue"), k.hue, 1e-4);
        EXPECT_EQ(number(g.params, "shadowSat"), k.sat);
        // The hue has to be stored as a float even where it is whole, such as 0 or 90, so that its
        // kind does not depend on where the click fell.
        EXPECT_EQ(g.params.find("shadowHue")->as_number()->kind(), json::Number::Kind::Float);
    }
    // Relies on the last case of the table being the one with a fractional hue; keep that case
    // last when adding others.
    EXPECT_NE(std::floor(number(g.params, "shadowHue")), number(g.params, "shadowHue")) << "hues unrounded";
    EXPECT_EQ(g.params.size(), 2u);

    // A drag leaving the disc keeps saturation at 100 and follows the angle.
    harness.advance(1.0);
    harness.move_to(g.at(40, 0));
    harness.press(g.at(40, 0));
    harness.move_to(g.at(70, 0));
    EXPECT_NEAR(number(g.params, "shadowHue"), 0, 1e-4);
    EXPECT_EQ(number(g.params, "shadowSat"), 100);
    // This point is outside the wheel's square altogether, as is the one at -75. The wheel keeps
    // following the mouse because it was pressed inside and is still held.
    harness.move_to(g.at(0, 90));
    EXPECT_NEAR(number(g.params, "shadowHue"), 90, 1e-4);
    EXPECT_EQ(number(g.params, "shadowSat"), 100);
    harness.move_to(g.at(-75, 0));
    EXPECT_NEAR(number(g.params, "shadowHue"), 180, 1e-4);
    EXPECT_EQ(number(g.params, "shadowSat"), 100);
    harness.release(g.at(-75, 0));

    // A double click resets both, as a change.
    g.params.insert_or_assign("shadowHue", 120.5);
    g.params.insert_or_assign("shadowSat", 40);
    harness.advance(1.0);
    const int before = g.changes;
    harness.double_click(g.at(20, 20));
    harness.frames(2);
    EXPECT_EQ(number(g.params, "shadowHue"), 0);
    EXPECT_EQ(number(g.params, "shadowSat"), 0);
    EXPECT_GE(g.changes, before + 2) << "the first click and the reset";
    EXPECT_EQ(g.changes, before + 2) << "the release after the double click changes nothing";
}

TEST(ColorGrading, TheWheelPaintsItsRingGuideAndThePuckWhereHueAndSaturationPutIt) {
    struct Ring {
        int segment;
        ui::gui::Rgba colour;
    };
    // Each segment is 15 degrees of hue further on, with channels between 60 and 216. Segment 2 is
    // hue 30, half way from red to yellow, so its green is 60 + 156 / 2 = 138.
    const Ring table[] = {{0, {216, 60, 60, 255}},  {2, {216, 138, 60, 255}}, {4, {216, 216, 60, 255}},
                          {8, {60, 216, 60, 255}},  {12, {60, 216, 216, 255}}, {16, {60, 60, 216, 255}},
                          {20, {216, 60, 216, 255}}};
    for (const Ring& k : table) EXPECT_EQ(editors::ring_colour(k.segment), k.colour) << k.segment;
    // The strongest channel stays at 242 and saturation pulls the others down: at 50 percent they
    // are 121. At 0 the hue no longer matters and the puck is grey.
    EXPECT_EQ(editors::puck_colour(0, 50), (ui::gui::Rgba{242, 121, 121, 255}));
    EXPECT_EQ(editors::puck_colour(120, 0), (ui::gui::Rgba{242, 242, 242, 255}));

    for (const bool dark : {true, false}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        VANTOREL_UI_HARNESS(harness, 340, 580);
        GradingPanel g(harness, true, 320, dark);
        const Palette& p = *g.palette;
        struct Puck {
            json::Value hue;
            double sat;
            float dx, dy;
        };
        const float r = g.radius();
        // The puck sits at saturation times the radius in the direction of the hue: for 225
        // degrees and 40 percent, 0.4 * cos 45 is 0.2828 to the left and up. A hue that is not a
        // number is drawn as 0, not rejected.
        const Puck pucks[] = {{0.0, 50, 0.5f * r, 0}, {90.0, 100, 0, r}, {"much", 50, 0.5f * r, 0}, {225.0, 40, -0.2828427f * r, -0.2828427f * r}};
        for (const Puck& k : pucks) {
            SCOPED_TRACE(json::to_string(k.hue));
            g.params.insert_or_assign("shadowHue", k.hue);
            g.params.insert_or_assign("shadowSat", k.sat);
            harness.move_to(ImVec2(330, 570));
            harness.frames(1);
            const auto px = [&](float dx, float dy) {
                return harness.pixel(std::uint32_t(std::floor(g.centre().x + dx)), std::uint32_t(std::floor(g.centre().y + dy)));
            };
            const float hue = k.hue.as_number() ? float(k.hue.as_number()->to_f64()) : 0.0f;
            EXPECT_TRUE(px(k.dx, k.dy).near(pixel_of(editors::puck_colour(hue, float(k.sat))), 3)) << px(k.dx, k.dy);
            // The line toward the centre, half way.
            EXPECT_TRUE(px(k.dx / 2, k.dy / 2).near(pixel_of(p.border_strong), 40)) << px(k.dx / 2, k.dy / 2);
        }
        // The disc, the guide at half the radius and the ring at the full, segment by segment.
        g.params.insert_or_assign("shadowSat", 0);
        harness.frames(1);
        const auto px_at = [&](float radius, float angle) {
            return harness.pixel(std::uint32_t(std::floor(g.centre().x + std::cos(angle) * radius)),
                                 std::uint32_t(std::floor(g.centre().y + std::sin(angle) * radius)));
        };
        // The pixel nearest to the colour within a point of the place (the strokes are anti-aliased).
        const auto nearest_to = [&](float radius, float angle, ui::gui::Rgba colour) {
            int best = 1 << 30;
            for (const float dr : {-1.0f, -0.5f, 0.0f, 0.5f, 1.0f})
                for (const float da : {-0.01f, 0.0f, 0.01f}) {
                    const Pixel q = px_at(radius + dr, angle + da);
                    best = std::min(best, std::max({std::abs(q.r - colour.r), std::abs(q.g - colour.g), std::abs(q.b - colour.b)}));
                }
            return best;
        };
        const float step = 2 * 3.14159265f / editors::kRingSegments;
        for (int i = 0; i < editors::kRingSegments; ++i) {
            SCOPED_TRACE(i);
            const float mid = step * (float(i) + 0.5f);
            // A segment is a straight chord, whose middle lies nearer the centre than its ends.
            // Scaling by the cosine of half the step puts the sample on the chord instead of on
            // the circle.
            EXPECT_LE(nearest_to(r * std::cos(step / 2), mid, editors::ring_colour(i)), 4);
            EXPECT_EQ(px_at(0.75f * r, mid), pixel_of(p.canvas));
            EXPECT_EQ(px_at(0.25f * r, mid), pixel_of(p.canvas));
        }
        int guide = 0;
        // The thin guide at least part of the way from the disc's colour to its own.
        const int apart = std::abs(p.hist_grid.r - p.canvas.r);
        for (int i = 0; i < 24; ++i) guide += nearest_to(0.5f * r, step * float(i), p.hist_grid) < apart - 5;
        EXPECT_GE(guide, 20) << "the guide circle";
        testing::keep_shot(harness, dark ? "grading_wheel_dark" : "grading_wheel_light");
    }
}

// ---- In the card ----

TEST(ColorGrading, TheGradeCardShowsTheWheelsAndAClickOrADragIsOneStepNamedColorGrading) {
    VANTOREL_UI_HARNESS(harness, 1440, 900);
    started_card::StartedCard card(harness, "grade");
    ASSERT_TRUE(card.app);
    ui::App& app = *card.app;
    ImGuiWindow* list = card.list();
    const ImGuiID shadow = hash("wheel", hash("shadow", card.scope()));
    const float x = list->WorkRect.Min.x + 30;
    const auto column = card.span(shadow, ImVec2(x, list->InnerRect.Min.y + 1), ImVec2(0, 1),
                                  int(list->InnerRect.Max.y - list->InnerRect.Min.y) - 2);
    ASSERT_TRUE(column) << "no shadow wheel in the card";
    const auto row = card.span(shadow, ImVec2(list->WorkRect.Min.x, (column->first.y + column->second.y) / 2),
                               ImVec2(1, 0), 200);
    ASSERT_TRUE(row);
    // Both ends are hovered points, so the side includes one more than their difference, and the
    // centre below is shifted by half a point for the same reason.
    const float side = row->second.x + 1 - row->first.x;
    EXPECT_NEAR(side, editors::kAllWheelMax, 1.0f);
    EXPECT_NEAR(column->second.y + 1 - column->first.y, side, 1.0f);
    const ImVec2 c((row->first.x + row->second.x + 1) / 2, (column->first.y + column->second.y + 1) / 2);
    // Opening the card alone must not create an edit; the first click does that.
    EXPECT_FALSE(card.edit());
    testing::keep_shot(harness, "grading_card");

    const std::size_t steps = app.history_rows.size();
    harness.advance(1.0);
    harness.click(ImVec2(c.x, c.y + 20));
    harness.frames(2);
    ASSERT_TRUE(card.edit());
    // 20 points of a radius of about 33.4 make some 60 percent. The tolerance of 3 covers the
    // centre being known only to about a point.
    EXPECT_NEAR(number(card.edit()->params, "shadowHue"), 90, 3);
    EXPECT_NEAR(number(card.edit()->params, "shadowSat"), 20 / (0.44 * side) * 100, 3);
    ASSERT_EQ(app.history_rows.size(), steps + 1);
    EXPECT_EQ(app.history_rows.front().label, "Color grading");

    // A drag around the wheel: every frame moves the hue, one step at the release.
    harness.advance(1.0);
    // The press already moves the hue from 90 to 0, but nothing goes into the history until the
    // release, so the row count stays put throughout the loop.
    harness.move_to(ImVec2(c.x + 20, c.y));
    harness.press(ImVec2(c.x + 20, c.y));
    const ImVec2 path[] = {{c.x + 20, c.y + 20}, {c.x, c.y + 25}, {c.x - 25, c.y}};
    const double hues[] = {45, 90, 180};
    for (int i = 0; i < 3; ++i) {
        harness.move_to(path[i]);
        EXPECT_NEAR(number(card.edit()->params, "shadowHue"), hues[i], 3) << i;
        EXPECT_EQ(app.history_rows.size(), steps + 1);
    }
    harness.release(path[2]);
    harness.frames(2);
    EXPECT_EQ(app.history_rows.size(), steps + 2);
    EXPECT_EQ(app.history_rows.front().label, "Color grading");
}


TEST(ColorGrading, TheScreenshotOfTheOpenGradeCardShowsTheThreeWheelsOfAllWithTheirHueRings) {
    for (const bool dark : {true, false}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        Library lib;
        const ui::LaunchOptions o = started_card::screenshot_options(lib, "grade", dark);
        const auto path = lib.dir / "shot.png";
        VANTOREL_SCREENSHOT(shot, o, path, 1440, 900);
        started_card::keep_screenshot(path, std::string("headless-grade-") + (dark ? "dark" : "light"));
        // The ring's right (hue 0) and left (hue 180) segments: three of each, side by side.
        const auto clusters = [&](ui::gui::Rgba colour) {
            std::vector<std::pair<int, int>> xs;  // x range of each cluster
            std::vector<int> ys;
            for (int x = 1146; x < shot.width; ++x) {
                bool hit = false;
                for (int y = 200; y < shot.height && !hit; ++y) {
                    if (!shot.at(x, y).near(pixel_of(colour), 3)) continue;
                    hit = true;
                    ys.push_back(y);
                }
                if (!hit) continue;
                if (!xs.empty() && xs.back().second + 2 >= x) xs.back().second = x;
                else xs.push_back({x, x});
            }
            return xs;
        };
        const auto right = clusters(editors::ring_colour(0)), left = clusters(editors::ring_colour(12));
        ASSERT_EQ(right.size(), 3u);
        ASSERT_EQ(left.size(), 3u);
        // Ranges come out from left to right, so the same index in both lists belongs to the same
        // wheel.
        for (std::size_t j = 0; j < 3; ++j) {
            SCOPED_TRACE(j);
            // The ring's diameter: 0.88 of a wheel of 76 points.
            EXPECT_NEAR(right[j].second - left[j].first, 0.88 * 76, 4);
            if (j > 0) {
                // Neighbouring wheels are at least one minimum column and one gap apart; the 1
                // allows for rounding to whole pixels.
                EXPECT_GE(left[j].first - left[j - 1].first, editors::kAllColumnMin + editors::kAllColumnGap - 1);
            }
        }
    }
}

}  // namespace
}  // namespace vantorel::ui_test
