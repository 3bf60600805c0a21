// Points picked and dragged on the photo, and the sky and overlays moved by dragging.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include "canvas_photo.hpp"
#include "ui_shots.hpp"
#include "vantorel/contract/tools.hpp"
#include "vantorel/ui/gui/widgets.hpp"
#include "vantorel/ui/views/edit/canvas_tools.hpp"

namespace vantorel::ui_test {
namespace {

namespace ct = ui::views::canvas_tools;
using testing::Pixel;
using testing::over;
using Point = std::array<float, 2>;

// A text that does not parse records a non-fatal failure and yields an empty object, so the
// remaining cases of the caller still run.
json::Object parse_object(std::string_view text) {
    auto v = json::parse(text);
    EXPECT_TRUE(v) << text;
    return v && v->as_object() ? *v->as_object() : json::Object{};
}
// Comparing text checks number formatting as well as values. The expected strings list keys
// alphabetically, as in "horizon" before "offsetX", even where the input has them the other way
// round.
std::string text_of(const json::Object& o) { return json::to_string(json::Value(o)); }

// Uses ADD_FAILURE because a fatal assertion cannot be used in a function that returns a value.
// The {-1, -1} it falls back to lies outside the 0 to 1 range of photo fractions, so a caller's
// comparison with a real point fails too.
Point point_of(const Edit& e, std::string_view key) {
    const json::Value* v = e.params.find(key);
    const json::Array* a = v ? v->as_array() : nullptr;
    if (!a || a->size() != 2 || !(*a)[0].as_number() || !(*a)[1].as_number()) {
        ADD_FAILURE() << key << " is no point";
        return {-1, -1};
    }
    return {float((*a)[0].as_number()->to_f64()), float((*a)[1].as_number()->to_f64())};
}

// ---- Pure rules ----

TEST(ApplyPlacementDrag, GainsClampsAndOneDecimalPerTool) {
    // The movement is a fraction of the photo's width and height, positive to the right and down;
    // params and want are JSON texts.
    struct Case {
        std::string what, tool, params;
        Point movement;
        std::string want;
    };
    // x, y and offsetX gain 200 per whole photo, horizon 2000/7 per whole height. So 10 + 0.1 *
    // 200 gives 30, a horizon moved by 0.07 gives 20, and -50 + 0.2 * 2000/7 = 7.14 is stored as
    // 7.1. The sum is limited to -100..100: 90 + 0.5 * 200 would be 190 and becomes 100. A missing
    // or non-numeric value starts from 0, and keys unrelated to placement, such as amount, stay as
    // they are.
    const std::vector<Case> cases = {
        {"overlay", "overlay", R"({"x":10.0,"y":-5.0})", {0.1f, 0.05f}, R"({"x":30.0,"y":5.0})"},
        {"sky", "sky", R"({"offsetX":0.0,"horizon":0.0})", {0.1f, 0.07f}, R"({"horizon":20.0,"offsetX":20.0})"},
        {"missing keys count 0", "overlay", R"({"amount":80.0})", {0.25f, -0.1f},
         R"({"amount":80.0,"x":50.0,"y":-20.0})"},
        {"non-numbers count 0", "sky", R"({"offsetX":"left","horizon":[1]})", {-0.05f, 0.0f},
         R"({"horizon":0.0,"offsetX":-10.0})"},
        {"clamped at 100", "overlay", R"({"x":90.0,"y":-90.0})", {0.5f, -0.5f}, R"({"x":100.0,"y":-100.0})"},
        {"the whole width moves by 200", "sky", R"({"offsetX":-100.0,"horizon":0.0})", {1.0f, 0.0f},
         R"({"horizon":0.0,"offsetX":100.0})"},
        {"one decimal", "overlay", R"({"x":0.0,"y":0.0})", {0.01234f, 0.00456f}, R"({"x":2.5,"y":0.9})"},
        {"horizon gain 2000/7", "sky", R"({"offsetX":0.0,"horizon":0.0})", {0.0f, 0.01f},
         R"({"horizon":2.9,"offsetX":0.0})"},
        {"down raises y and horizon", "sky", R"({"offsetX":0.0,"horizon":-50.0})", {0.0f, 0.2f},
         R"({"horizon":7.1,"offsetX":0.0})"},
        {"another tool unchanged", "vignette", R"({"amount":3.0})", {0.5f, 0.5f}, R"({"amount":3.0})"},
    };
    for (const Case& c : cases) {
        json::Object params = parse_object(c.params);
        // Changes params in place, so each case parses its own fresh object.
        ct::apply_placement_drag(c.tool, params, c.movement);
        EXPECT_EQ(text_of(params), c.want) << c.what;
    }
}

// Calls point_markers directly on the app state, without running frames, so the result depends
// only on the open cards and the recipe.
TEST(PointMarkers, OpenCardsInOrderWithTheirPointOrTheDefault) {
    VANTOREL_UI_HARNESS(harness, kShotW, kShotH);
    CanvasPhoto m(harness);
    ui::App& app = *m.app;
    // The expected order is blur, sunrays, vignette, which is neither the order of the names here
    // nor that of the edits below. The light card and the unknown name contribute no marker.
    app.open_tool_sections = {"vignette", "sunrays", "blur", "light", "nosuchtool"};
    Recipe r;
    json::Object vignette = tools::default_params("vignette");
    vignette.insert_or_assign("center", json::Array{0.25, 0.75});
    r.edits.push_back(Edit::new_("vignette", vignette));
    json::Object blur = tools::default_params("blur");
    blur.insert_or_assign("center", json::Array{0.3});  // one element: the default shows
    r.edits.push_back(Edit::new_("blur", blur));
    app.recipe = r;
    // Sun rays has no edit in the recipe, so its marker shows the tool's default point; vignette
    // shows the point stored in its edit. The two texts are the card's title and the point's name,
    // which the hover text joins with a dot.
    const std::vector<ct::PointMarker> want = {
        {"blur", "center", "Blur", "Center", {0.5f, 0.5f}},
        {"sunrays", "center", "Sun rays", "Sun position", {0.5f, 0.2f}},
        {"vignette", "center", "Vignette", "Center", {0.25f, 0.75f}},
    };
    EXPECT_EQ(ct::point_markers(app), want);
    // Each value replaces the previous one in the vignette edit: a number, a string, an array with
    // a non-numeric element, and null. All fall back to the default centre, and the marker stays
    // at index 2 instead of vanishing.
    for (const json::Value& bad : {json::Value(3.0), json::Value("0.2,0.3"), json::Value(json::Array{"a", 0.2}),
                                   json::Value(nullptr)}) {
        app.recipe.edits[0].params.insert_or_assign("center", bad);
        EXPECT_EQ(ct::point_markers(app)[2].point, (Point{0.5f, 0.5f})) << json::to_string(bad);
    }
    // The vignette and blur edits are still in the recipe, so this shows that it is the open card,
    // not the edit, that brings up a marker.
    app.open_tool_sections = {"light"};
    EXPECT_TRUE(ct::point_markers(app).empty());
}

TEST(SetPointParam, ClampsStoresInTheFirstEditOrMakesOne) {
    VANTOREL_UI_HARNESS(harness, kShotW, kShotH);
    CanvasPhoto m(harness);
    ui::App& app = *m.app;
    app.recipe = Recipe{};
    // Cleared first so that the later check proves set_point_param itself raised the flag.
    app.preview_dirty = false;
    // Both coordinates are out of range on opposite sides: 1.4 is stored as 1 and -0.2 as 0.
    ct::set_point_param(app, "sunrays", "center", {1.4f, -0.2f});
    ASSERT_EQ(app.recipe.edits.size(), 1u);
    // The new edit holds the tool's defaults besides the point.
    json::Object want = tools::default_params("sunrays");
    want.insert_or_assign("center", json::Array{1.0, 0.0});
    EXPECT_EQ(app.recipe.edits[0].params, want);
    EXPECT_TRUE(app.preview_dirty);
    // New history rows go in at the front, so the front row is where a step from this call would
    // appear. Recording the step is left to the caller, which lets a drag set the point many times
    // and still give one step.
    EXPECT_TRUE(app.history_rows.empty() || app.history_rows.front().label != "Sun rays") << "no history here";

    // A second edit of the same tool, at the default point, shows which of the two the next call
    // writes to.
    app.recipe.edits.push_back(Edit::new_("sunrays", tools::default_params("sunrays")));
    ct::set_point_param(app, "sunrays", "center", {0.3f, 0.6f});
    EXPECT_EQ(point_of(app.recipe.edits[0], "center"), (Point{0.3f, 0.6f}));
    EXPECT_EQ(point_of(app.recipe.edits[1], "center"), (Point{0.5f, 0.2f})) << "only the first edit";
    // A NaN coordinate ends up as null in the stored array, while the valid one beside it is kept.
    ct::set_point_param(app, "sunrays", "center", {std::numeric_limits<float>::quiet_NaN(), 0.5f});
    EXPECT_EQ(*app.recipe.edits[0].params.find("center"), (json::Value(json::Array{nullptr, 0.5})));
}

// ---- On the canvas ----

TEST(PointMarkerDrag, AnOpenCardsMarkerMakesTheEditStopsAtTheEdgeAndRecordsOneStep) {
    VANTOREL_UI_HARNESS(harness, kShotW, kShotH);
    CanvasPhoto m(harness);
    // Sampled while no card is open, since the marker will cover this spot; the translucent
    // colours below are computed over it.
    const Pixel photo = m.pixel(m.at({0.5f, 0.5f}));
    m.app->open_tool_sections = {"vignette"};
    harness.frames(2);
    const auto& p = ui::theme::dark_palette();
    const ImVec2 c = m.at({0.5f, 0.5f});
    // Idle: the accent at 0.6 inside a white ring, a white dot in the middle.
    EXPECT_TRUE(m.pixel(ImVec2(c.x + 5, c.y)).near(over(ct::scaled(p.accent, 0.6f), photo), 3))
        << m.pixel(ImVec2(c.x + 5, c.y));
    EXPECT_TRUE(m.pixel(c).near(Pixel{255, 255, 255, 255}, 3)) << m.pixel(c);
    // The smallest channel is high only for a near-white pixel, as the accent has at least one low
    // channel. Taking the best of 6 to 10 px out finds the ring without relying on how its edge is
    // smoothed.
    int ring = 0;
    for (int d = 6; d <= 10; ++d) {
        const Pixel q = m.pixel(ImVec2(c.x + float(d), c.y));
        ring = std::max(ring, int(std::min({q.r, q.g, q.b})));
    }
    EXPECT_GE(ring, 220) << "the white ring";
    EXPECT_TRUE(m.pixel(ImVec2(c.x + 11, c.y)).near(photo, 3)) << "radius 8";
    // About 5.7 px from the middle, so inside the marker's radius of 8 but off its centre. The
    // fill is then sampled on the left, away from the pointer.
    harness.move_to(ImVec2(c.x + 4, c.y + 4));
    harness.frames(1);
    EXPECT_TRUE(m.pixel(ImVec2(c.x - 5, c.y)).near(over(ct::scaled(p.accent, 0.9f), photo), 3))
        << "hovered: " << m.pixel(ImVec2(c.x - 5, c.y));
    const auto tip = m.tooltip_width();
    ASSERT_TRUE(tip);
    // The tooltip's text is not readable here, so its content width is compared with the measured
    // width of the expected text.
    EXPECT_NEAR(*tip, m.text_width("Vignette \u00b7 Center"), 1.0f);
    testing::keep_shot(harness, "point_marker_hovered");
    m.park();
    EXPECT_FALSE(m.first("vignette")) << "showing the marker makes no edit";

    // Taken before the drag, so that labels_since returns only the rows added after this point.
    const std::size_t rows = m.rows();
    const ImVec2 to = m.at({0.8f, 0.3f});
    harness.drag(c, to, 8);
    harness.frames(2);
    const Edit* e = m.first("vignette");
    ASSERT_TRUE(e);
    // The expected point comes from the whole pixel the pointer lands on, not from 0.8 and 0.3
    // directly.
    const Point got = point_of(*e, "center"), want = m.on(to);
    EXPECT_NEAR(got[0], want[0], 1e-5f);
    EXPECT_NEAR(got[1], want[1], 1e-5f);
    // The dragged centre is copied into the defaults so that the comparison covers the other
    // parameters. If the key were absent, null would be inserted and the comparison would fail
    // without a null pointer being read.
    json::Object defaults = tools::default_params("vignette");
    defaults.insert_or_assign("center", e->params.find("center") ? *e->params.find("center") : json::Value());
    EXPECT_EQ(e->params, defaults) << "no other parameter changed";
    // The drag moves in 8 steps but leaves a single history row.
    EXPECT_EQ(m.labels_since(rows), std::vector<std::string>{"Vignette"});

    // Past the photo's corner: clamped to its edges.
    const ImVec2 from = m.at(got);
    // The drag has to start at the marker's new place. The target is 60 px left of the photo and
    // 40 px below it, so x stops at 0 and y at 1, compared exactly.
    harness.drag(from, ImVec2(m.rect().min.x - 60, m.rect().max.y + 40), 8);
    EXPECT_EQ(point_of(*m.first("vignette"), "center"), (Point{0.0f, 1.0f}));
    EXPECT_EQ(m.labels_since(rows), (std::vector<std::string>{"Vignette", "Vignette"}));

    // A click on a marker off its centre moves nothing and records nothing.
    m.app->recipe.edits[0].params.insert_or_assign("center", json::Array{0.5, 0.5});
    // Puts the marker back in the middle as a step of its own, before the row count and recipe are
    // taken for comparison.
    m.app->commit_history("back");
    const std::size_t now = m.rows();
    const Recipe before = m.app->recipe;
    // The offset is about 7.8 px, just inside the radius of 8, so the press does hit the marker. A
    // marker that jumped to the pointer on press would change the point here.
    harness.click(ImVec2(c.x + 6, c.y - 5));
    harness.frames(2);
    EXPECT_EQ(m.app->recipe, before);
    EXPECT_EQ(m.rows(), now);
}

TEST(PointMarkerDrag, TwoMarkersInOnePlaceTheLaterOpenCardOnTop) {
    VANTOREL_UI_HARNESS(harness, kShotW, kShotH);
    CanvasPhoto m(harness);
    m.app->open_tool_sections = {"vignette", "blur"};  // blur comes first, vignette lies on top
    harness.frames(2);
    const std::size_t rows = m.rows();
    const ImVec2 c = m.at({0.5f, 0.5f});
    // Both markers sit at the default centre, so the press hits both, and only the one on top may
    // take the drag.
    harness.drag(c, ImVec2(c.x - 80, c.y + 30), 6);
    harness.frames(2);
    ASSERT_TRUE(m.first("vignette"));
    EXPECT_FALSE(m.first("blur")) << "the marker under it stays";
    EXPECT_EQ(m.labels_since(rows), std::vector<std::string>{"Vignette"});
    // Both drawn: blur's marker still at the middle.
    EXPECT_TRUE(m.pixel(c).near(Pixel{255, 255, 255, 255}, 3)) << m.pixel(c);
}

TEST(PointPick, TheRingAndAPrimaryClickOnThePhotoSetThePoint) {
    VANTOREL_UI_HARNESS(harness, kShotW, kShotH);
    CanvasPhoto m(harness);
    const ImVec2 q = m.at({0.3f, 0.7f});
    harness.move_to(q);
    harness.frames(1);
    const ImVec2 floored(std::floor(q.x), std::floor(q.y));
    // The photo's colour where the ring will pass, read with the pointer already in place but
    // before a point is requested.
    const Pixel plain = m.pixel(ImVec2(floored.x + 10, floored.y));
    // Names the tool and parameter that wait for a point; it stays set until a primary click on
    // the photo answers it.
    m.app->edit.pending_point = ui::ToolParamRef{"sunrays", "center"};
    harness.frames(2);
    // The accent ring 10 px out, 1.5 px wide: greener and less red than the grey around it.
    int greenest = 0, least_red = 255;
    // The strongest green and weakest red over three pixels catch the thin ring even if it falls
    // between two of them. With a plain value of 128, green must exceed 153 and red stay below
    // 103.
    for (int d = 9; d <= 11; ++d) {
        const Pixel q = m.pixel(ImVec2(floored.x + float(d), floored.y));
        greenest = std::max(greenest, int(q.g));
        least_red = std::min(least_red, int(q.r));
    }
    EXPECT_GT(greenest, plain.g + 25);
    EXPECT_LT(least_red, plain.r - 25);
    EXPECT_TRUE(m.pixel(ImVec2(floored.x + 5, floored.y)).near(plain, 3)) << "hollow";
    EXPECT_TRUE(m.pixel(ImVec2(floored.x + 14, floored.y)).near(plain, 3));
    testing::keep_shot(harness, "point_pick_ring");
    const std::size_t rows = m.rows();

    // A click beside the photo and a right click keep the request.
    harness.click(ImVec2(m.rect().min.x - 30, q.y));
    // Button 1 is the right button in Dear ImGui. It is pressed at the very spot where the primary
    // click later succeeds, so only the button differs.
    harness.click(q, 1);
    harness.frames(2);
    EXPECT_EQ(m.app->edit.pending_point, (ui::ToolParamRef{"sunrays", "center"}));
    EXPECT_FALSE(m.first("sunrays"));
    EXPECT_EQ(m.rows(), rows);

    harness.click(q);
    harness.frames(2);
    EXPECT_FALSE(m.app->edit.pending_point);
    ASSERT_TRUE(m.first("sunrays"));
    const Point got = point_of(*m.first("sunrays"), "center"), want = m.on(q);
    EXPECT_NEAR(got[0], want[0], 1e-5f);
    EXPECT_NEAR(got[1], want[1], 1e-5f);
    // A picked point is recorded as "Place point", whereas a dragged marker is recorded under its
    // tool's name.
    EXPECT_EQ(m.labels_since(rows), std::vector<std::string>{"Place point"});
}

// ---- Sky and overlay placement ----

// The button alone in a window of its own over the App's frame; what it returned.
struct ButtonProbe {
    std::string tool;
    bool has_edit = false;
    // One entry per drawn frame. Tests clear it just before a click and count the true values, so
    // a request repeated over several frames would show.
    std::vector<bool> returned;
    ImVec2 at{1200, 200};
    void draw(ui::App& app) {
        // Dear ImGui applies this to the next Begin, so it must come before it.
        ImGui::SetNextWindowPos(at);
        ImGui::Begin("place-probe", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize);
        returned.push_back(ct::place_on_photo_button(tool, app, ui::theme::dark_palette(), has_edit));
        ImGui::End();
    }
    // The window has no title bar and the button is its first item, so it starts at the window's
    // position plus the padding. The size follows the text, so pass the text shown at that moment,
    // or the centre is computed for the wrong width.
    ImVec2 centre(std::string_view text) const {
        const ImVec2 s = ui::widgets::theme_button_size(text);
        const ImVec2 pad = GImGui->Style.WindowPadding;
        return {at.x + pad.x + s.x / 2, at.y + pad.y + s.y / 2};
    }
};

TEST(PlaceOnPhotoButton, TextsHoverTextsAndWhenItAsksForAnEdit) {
    VANTOREL_UI_HARNESS(harness, kShotW, kShotH);
    CanvasPhoto m(harness);
    ButtonProbe probe;
    m.app->open_tool_sections = {"sky", "overlay"};
    // The probe is captured by reference, so changes to its tool and has_edit take effect in the
    // next frame drawn.
    m.each_frame.push_back([&] { probe.draw(*m.app); });
    struct Case {
        std::string tool, tip;
    };
    for (const Case& c : {Case{"sky", "Drag on the photo to move the sky and its horizon"},
                          Case{"overlay", "Drag on the photo to move the overlay"}}) {
        probe.tool = c.tool;
        // Starts each tool from the idle state, where the button shows the text that the first
        // click is aimed at.
        m.app->edit.placing_tool.reset();
        for (const bool has_edit : {false, true}) {
            probe.has_edit = has_edit;
            harness.move_to(probe.centre(ct::kPlaceOnPhoto));
            harness.frames(3);
            const auto tip = m.tooltip_width();
            ASSERT_TRUE(tip) << c.tool;
            EXPECT_NEAR(*tip, m.text_width(c.tip), 1.0f) << c.tool;
            probe.returned.clear();
            harness.click(probe.centre(ct::kPlaceOnPhoto));
            EXPECT_EQ(m.app->edit.placing_tool, c.tool);
            // The click starts placing in both cases, but the button returns true, for exactly one
            // frame, only when the tool has no edit yet.
            EXPECT_EQ(std::ranges::count(probe.returned, true), has_edit ? 0 : 1) << c.tool << " " << has_edit;
            // Now "Done placing": a click ends placing and asks for nothing.
            probe.returned.clear();
            harness.click(probe.centre(ct::kDonePlacing));
            EXPECT_FALSE(m.app->edit.placing_tool) << c.tool;
            EXPECT_EQ(std::ranges::count(probe.returned, true), 0);
        }
    }
    // Another tool's placing is replaced.
    probe.tool = "overlay";
    // Set directly, as though the sky were being placed, so one click on the overlay's button must
    // take over without ending the other first.
    m.app->edit.placing_tool = "sky";
    harness.frames(1);
    harness.click(probe.centre(ct::kPlaceOnPhoto));
    EXPECT_EQ(m.app->edit.placing_tool, "overlay");
}

TEST(PlaceSkyOrOverlay, ADragAnywhereMovesTheFirstEditWithOneStep) {
    VANTOREL_UI_HARNESS(harness, kShotW, kShotH);
    CanvasPhoto m(harness);
    Recipe r;
    Edit overlay = Edit::new_("overlay", tools::default_params("overlay"));
    // Starts disabled to show that dragging also turns the edit on.
    overlay.enabled = false;
    r.edits.push_back(overlay);
    m.set_recipe(r);
    // The vignette card is open too, so its marker would normally sit at the middle, where the
    // drag begins.
    m.app->open_tool_sections = {"overlay", "vignette"};
    m.app->edit.placing_tool = "overlay";
    harness.frames(2);
    const std::size_t rows = m.rows();
    const ct::PhotoRect rect = m.rect();
    const float w = rect.max.x - rect.min.x, h = rect.max.y - rect.min.y;
    // From the vignette's marker and ending beside the photo: the overlay moves, the marker is not handled.
    const ImVec2 c = m.at({0.5f, 0.5f});
    // A quarter of the width and a tenth of the height, so x rises by about 50 and y by about 20
    // at 200 per whole photo.
    harness.drag(c, ImVec2(c.x + w / 4, c.y + h / 10), 5);
    harness.frames(2);
    const Edit* e = m.first("overlay");
    ASSERT_TRUE(e);
    EXPECT_TRUE(e->enabled);
    // Each frame's move rounds to a tenth.
    const Point moved = rect.movement(ImVec2(std::floor(c.x + w / 4) - std::floor(c.x), std::floor(c.y + h / 10) - std::floor(c.y)));
    // Rounding to a tenth can be off by 0.05 per step, so 5 steps may add up to 0.25; the
    // tolerance lies just above that.
    EXPECT_NEAR(e->params.find("x")->as_number()->to_f64(), 200 * moved[0], 0.26);
    EXPECT_NEAR(e->params.find("y")->as_number()->to_f64(), 200 * moved[1], 0.26);
    EXPECT_FALSE(m.first("vignette")) << "no marker while placing";
    EXPECT_EQ(m.labels_since(rows), std::vector<std::string>{"Overlay"});
    for (const char* key : {"x", "y"}) {
        const double v = e->params.find(key)->as_number()->to_f64();
        EXPECT_EQ(v, std::round(v * 10) / 10) << key << " one decimal";
    }
    // A press and release without movement changes nothing.
    const Recipe before = m.app->recipe;
    harness.click(c);
    harness.frames(2);
    EXPECT_EQ(m.app->recipe, before);
    // The one extra row is the drag's; the click added none.
    EXPECT_EQ(m.rows(), rows + 1);
}

TEST(PlaceSkyOrOverlay, WithoutASkyEditTheDragMakesOneFromTheDefaults) {
    VANTOREL_UI_HARNESS(harness, kShotW, kShotH);
    CanvasPhoto m(harness);
    m.app->open_tool_sections = {"sky"};
    m.app->edit.placing_tool = "sky";
    harness.frames(2);
    const std::size_t rows = m.rows();
    const auto rect = m.rect();
    const ImVec2 c = m.at({0.5f, 0.5f});
    // Left by a tenth of the width and up by 0.07 of the height, so both offsetX and horizon
    // should end near -20.
    harness.drag(c, ImVec2(c.x - (rect.max.x - rect.min.x) * 0.1f, c.y - (rect.max.y - rect.min.y) * 0.07f), 4);
    harness.frames(2);
    const Edit* e = m.first("sky");
    ASSERT_TRUE(e);
    json::Object want = tools::default_params("sky");
    // Takes over the two dragged values, so the comparison checks that the rest of the new edit
    // equals the defaults. The values themselves are checked below.
    want.insert_or_assign("offsetX", e->params.find("offsetX") ? *e->params.find("offsetX") : json::Value());
    want.insert_or_assign("horizon", e->params.find("horizon") ? *e->params.find("horizon") : json::Value());
    EXPECT_EQ(e->params, want);
    const ImVec2 end(c.x - (rect.max.x - rect.min.x) * 0.1f, c.y - (rect.max.y - rect.min.y) * 0.07f);
    const Point moved = rect.movement(ImVec2(std::floor(end.x) - std::floor(c.x), std::floor(end.y) - std::floor(c.y)));
    // With 4 steps the rounding can add up to 0.2, hence the tighter tolerance than for the
    // overlay's 5 steps.
    EXPECT_NEAR(e->params.find("offsetX")->as_number()->to_f64(), 200 * moved[0], 0.21);
    EXPECT_NEAR(e->params.find("horizon")->as_number()->to_f64(), 2000.0 / 7 * moved[1], 0.21);
    EXPECT_LT(e->params.find("horizon")->as_number()->to_f64(), -19) << "up lowers the horizon";
    EXPECT_EQ(m.labels_since(rows), std::vector<std::string>{"Sky"});
}

TEST(PlaceSkyOrOverlay, ACardNotOpenEndsPlacingAndTheOutlineAndHintShow) {
    VANTOREL_UI_HARNESS(harness, kShotW, kShotH);
    CanvasPhoto m(harness);
    const auto rect = m.rect();
    const ImVec2 mid((rect.min.x + rect.max.x) / 2, rect.min.y + 14);
    // Read before placing starts, at the height of the hint but near the left edge; on an evenly
    // grey photo it serves for every comparison below.
    const Pixel photo = m.pixel(ImVec2(rect.min.x + 40, mid.y));
    m.app->open_tool_sections = {"light"};
    m.app->edit.placing_tool = "sky";
    // One frame is enough to end placing when the tool's card is not open.
    harness.frames(1);
    EXPECT_FALSE(m.app->edit.placing_tool) << "its card is closed";

    m.app->open_tool_sections = {"sky"};
    m.app->edit.placing_tool = "sky";
    harness.frames(2);
    // Fatal, because the pixel checks below mean nothing unless placing is still on with its card
    // open.
    ASSERT_EQ(m.app->edit.placing_tool, "sky");
    const auto& p = ui::theme::dark_palette();
    const float y = (rect.min.y + rect.max.y) / 2;
    EXPECT_TRUE(m.pixel(ImVec2(rect.min.x, y)).near(testing::pixel_of(p.accent), 3)) << m.pixel(ImVec2(rect.min.x, y));
    // The rectangle's max lies just past the last column, so the outline's right side is read one
    // pixel further in.
    EXPECT_TRUE(m.pixel(ImVec2(rect.max.x - 1, y)).near(testing::pixel_of(p.accent), 3));
    EXPECT_TRUE(m.pixel(ImVec2(rect.min.x + 3, y)).near(photo, 3)) << "no fill";
    // The pill: black at 160 over the photo, text width plus 14 wide, centred.
    const ImVec2 text = ui::theme::measure(ui::theme::TextStyle::Label, "Drag to move the sky \u00b7 up / down sets the horizon");
    // The 14 extra pixels leave 7 on each side of the text. A sample 3 px inside the left end
    // therefore hits the pill's background and no letter, and one 3 px outside hits bare photo.
    const float left = mid.x - (text.x + 14) / 2;
    EXPECT_TRUE(m.pixel(ImVec2(left + 3, mid.y)).near(over(ui::gui::Rgba{0, 0, 0, 160}, photo), 3))
        << m.pixel(ImVec2(left + 3, mid.y));
    EXPECT_TRUE(m.pixel(ImVec2(left - 3, mid.y)).near(photo, 3)) << "outside the pill";
    testing::keep_shot(harness, "place_sky_hint");
}

}  // namespace
}  // namespace vantorel::ui_test
