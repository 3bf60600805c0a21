/*
 * Checks the curves editor by driving it with a simulated pointer, then comparing the parameter
 * map, the stored selections and the drawn pixels with expected values. Most tests draw the editor
 * alone through CurvesPanel, which owns the map and the histogram, counts the frames that report a
 * change, and turns curve positions into screen points. Those points rest on the cursor position
 * and ID scope recorded while a frame is drawn, so a frame has to run before any lookup or click.
 * The last two tests find the same editor inside the application's card and in a screenshot, by
 * hovered ID and by outline colour.
 */
#include "vantorel/ui/views/edit/curves_ui.hpp"

#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include "started_card_fixture.hpp"
#include "ui_shots.hpp"
#include "vantorel/contract/mask.hpp"
#include "vantorel/testing/ui_harness.hpp"

namespace vantorel::ui_test {
namespace {

namespace cu = ui::views::curves_ui;
using cu::Point;
using testing::Pixel;
using testing::pixel_of;
using ui::theme::Palette;

// Chaining this call rebuilds an ImGui ID from outside the window: the result for the outer scope
// becomes the seed for the label inside it, as the ID stack does while drawing.
ImGuiID hash(std::string_view text, ImGuiID seed) { return ImHashStr(text.data(), text.size(), seed); }
ImVec2 plus(ImVec2 a, ImVec2 b) { return {a.x + b.x, a.y + b.y}; }

// Text that fails to parse is reported with its content, and the test goes on with a default value
// instead of dereferencing an empty result.
json::Value parsed(std::string_view text) {
    auto v = json::parse(text);
    EXPECT_TRUE(v) << text;
    return v ? *v : json::Value();
}
// A stored JSON string would come back in quotes, so the bare word for an absent key can't be
// mistaken for a value.
std::string text_of(const json::Object& params, std::string_view key) {
    const json::Value* v = params.find(key);
    return v ? json::to_string(*v) : "missing";
}

// The editor alone in a window 320 points wide, over its own map and a histogram the test sets.
struct CurvesPanel {
    // Held by reference, so the harness has to outlive the panel.
    testing::UiHarness& h;
    json::Object params;
    engine::Histogram histogram;
    const Palette* palette = &ui::theme::dark_palette();
    // Runs after the editor's ID scope is popped and is skipped while empty. Whatever it captures
    // must live until it is cleared.
    std::function<void()> after;  // drawn after the editor, in its window
    // Grows by one for each drawn frame in which the editor reports a change, so it counts frames
    // and not user actions.
    int changes = 0;
    int frames_changed = 0;
    // Rewritten in every frame just before the editor is drawn; all the position helpers below
    // start from it.
    ImVec2 start{0, 0};
    // The ID on top of the window's stack while the editor draws, used as the seed for every ID
    // helper below.
    ImGuiID scope = 0;
    float kWidth = 320;

    explicit CurvesPanel(testing::UiHarness& harness, bool dark = true, float window_width = 320)
        : h(harness), kWidth(window_width) {
        ui::theme::install_fonts(h.gui().context());
        palette = dark ? &ui::theme::dark_palette() : &ui::theme::light_palette();
        ui::theme::apply_theme(h.gui().context(), dark);
        // The callback keeps a pointer to this panel, so the panel must not be moved or destroyed
        // while the harness still draws frames.
        h.set_body([this](ui::gui::Gui& gui) {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(kWidth, 420));
            ImGui::Begin("curves", nullptr, ImGuiWindowFlags_NoDecoration);
            start = ImGui::GetCursorScreenPos();
            ImGui::PushID("curves");
            // Read after the push and before the pop; outside that pair it would be the window's
            // own ID, and no computed item ID would match.
            scope = ImGui::GetCurrentWindow()->IDStack.back();
            const bool changed = cu::show(gui.memory(), params, histogram, *palette);
            changes += changed;
            ImGui::PopID();
            if (after) after();
            ImGui::End();
        });
        // Until a frame has run, the start position and the scope are still zero, and every helper
        // that uses them would point to the wrong place.
        h.frames(2);
    }
    float spacing() const { return 4; }
    // The 24 points are the window's left and right margins together: a window of 320 leaves 296,
    // so curve x 0.25 lies 74 points in.
    float width() const { return kWidth - 24; }
    // Below the channel row, 3 points, the mode row and 4 points, each followed by the spacing.
    ImVec2 area_min() const { return {start.x, start.y + 20 + 4 + 3 + 4 + 22 + 4 + 4 + 4}; }
    ImVec2 area_max() const { return {area_min().x + width(), area_min().y + cu::kAreaHeight}; }
    // The screen point of a curve position.
    ImVec2 at(float x, float y) const {
        // Curve y grows upwards and screen y downwards, so y is taken off the bottom edge: y 0
        // gives the bottom and y 1 the top.
        return {area_min().x + x * width(), area_max().y - y * cu::kAreaHeight};
    }
    // The same a pixel inside the area where it lies on the right or bottom edge.
    ImVec2 inside(float x, float y) const {
        // The right and bottom limits are exclusive. Curve position (1, 1) maps to x equal to the
        // right limit, which no longer hits the area, so it is pulled back by one.
        const ImVec2 p = at(x, y);
        return {std::min(p.x, area_max().x - 1), std::min(p.y, area_max().y - 1)};
    }
    float hint_y() const { return area_max().y + 4; }
    // The hint row is as tall as a line of Badge text, so the height is measured with the
    // installed font and not written as a number.
    float presets_y() const { return hint_y() + ui::theme::measure(ui::theme::TextStyle::Badge, "Ag").y + 4 + 4 + 4; }

    ImGuiID area() const { return hash("curve_area", scope); }
    // Two levels of hashing, because a button's label is hashed inside its group's ID, which
    // itself lies in the editor's scope.
    ImGuiID channel_button(std::string_view label) const { return hash(label, hash("curve_channels", scope)); }
    ImGuiID mode_button(std::string_view label) const { return hash(label, hash("curve_mode", scope)); }
    ImGuiID preset(std::string_view label) const { return hash(label, hash("curve_presets", scope)); }
    ImGuiID zone_row(std::string_view label) const { return hash(label, hash("curve_zones", scope)); }

    // The middle of the item found along the row through `y`.
    ImVec2 find(ImGuiID id, float y) {
        // Sweeps the pointer along the row in steps of 2 points and notes the first and last x at
        // which ImGui reports the item as hovered. Hits from 40 to 80 give 60. The pointer is left
        // at the end of the row.
        std::optional<float> first, last;
        for (float x = start.x; x < start.x + width(); x += 2) {
            h.move_to(ImVec2(x, y));
            if (GImGui->HoveredId == id) {
                if (!first) first = x;
                last = x;
            }
        }
        // When nothing was hit the failure is recorded and x becomes 0, so the caller's click
        // still happens, but at the window's left edge.
        EXPECT_TRUE(first) << "item not found along " << y;
        return {first ? (*first + *last) / 2 : 0, y};
    }
    void click(ImGuiID id, float y) {
        const ImVec2 c = find(id, y);
        h.click(c);
        h.frames(1);
    }
    // The channel row is 20 points high, so 10 is its middle.
    void channel(std::string_view label) { click(channel_button(label), start.y + 10); }
    // 20 + 4 + 3 + 4 brings the pointer to the top of the mode row, and 11 is half of that row's
    // 22 points: 42 below the start.
    void mode(std::string_view label) { click(mode_button(label), start.y + 20 + 4 + 3 + 4 + 11); }
    unsigned stored(ImGuiID id) {
        // 99 marks a key with nothing stored, so a comparison with a channel or mode index fails
        // instead of passing by chance on 0.
        const unsigned* v = h.gui().memory().get<unsigned>(id);
        return v ? *v : 99u;
    }
    ImGuiID channel_key() const { return hash("curves_channel", scope); }
    ImGuiID mode_key() const { return hash("curves_mode", scope); }
    // The pointer off the editor; the next press is no second click.
    void rest() {
        // Time has to pass as well as the pointer moving: two presses close together in time and
        // place count as a double click, which removes an inner point instead of dragging it.
        h.advance(1.0);
        h.move_to(ImVec2(kWidth - 2, 415));
        h.frames(1);
    }
};

// ---- Reading and writing the points ----

TEST(CurvesEditor, ANewEditShowsTheIdentityOnEveryChannelAndWritesNothing) {
    VANTOREL_UI_HARNESS(harness, 340, 440);
    CurvesPanel c(harness);
    c.params = tools::default_params("curves");
    const json::Object before = c.params;
    // Hovering the area comes first, so the test also covers that pointing at the curve without
    // pressing leaves the map alone.
    harness.move_to(c.at(0.5f, 0.5f));
    for (const cu::Channel& ch : cu::kChannels) {
        SCOPED_TRACE(ch.key);
        c.channel(ch.label);
        // The selection is stored as the channel's index in kChannels, worked out here from the
        // element's address.
        EXPECT_EQ(c.stored(c.channel_key()), unsigned(&ch - cu::kChannels.data()));
        c.rest();
        // The end knobs in the knob colour at (0, 0) and (1, 1).
        EXPECT_TRUE(harness.pixel(std::uint32_t(c.at(0, 0).x) + 1, std::uint32_t(c.at(0, 0).y) - 1)
                        .near(pixel_of(ui::theme::dark_palette().knob), 40));
        EXPECT_TRUE(harness.pixel(std::uint32_t(c.at(1, 1).x) - 1, std::uint32_t(c.at(1, 1).y) + 1)
                        .near(pixel_of(ui::theme::dark_palette().knob), 40));
    }
    // Switching the mode there and back is a change of view only, so the count checked next must
    // still be 0.
    c.mode("Zones");
    c.mode("Points");
    EXPECT_EQ(c.changes, 0);
    EXPECT_EQ(c.params, before) << "nothing written";
}

// Each stored value read, then the first end point dragged to y 0.5: what is written shows the
// working list that was read.
TEST(CurvesEditor, StoredListsAreReadByTheRulesAndKeptInTheirOrder) {
    struct Case {
        const char* stored;  // the "rgb" value, or null for none
        const char* written;
    };
    // The first four rows leave fewer than two usable pairs, so the identity is read. In the fifth
    // the numbers after the second are dropped from the pair. In the last, x out of order is kept
    // as stored, since dragging an existing point doesn't sort.
    const Case cases[] = {
        {nullptr, "[[0.0,0.5],[1.0,1.0]]"},
        {"[[0,0]]", "[[0.0,0.5],[1.0,1.0]]"},
        {"[[0,0],\"text\",[0.5]]", "[[0.0,0.5],[1.0,1.0]]"},
        {"\"curve\"", "[[0.0,0.5],[1.0,1.0]]"},
        {"[[0,0],[0.5,0.25,9,9],[1,1]]", "[[0.0,0.5],[0.5,0.25],[1.0,1.0]]"},
        {"[[0,0],[0.75,0.5],[0.25,0.25],[1,1]]", "[[0.0,0.5],[0.75,0.5],[0.25,0.25],[1.0,1.0]]"},
    };
    VANTOREL_UI_HARNESS(harness, 340, 440);
    CurvesPanel c(harness);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.stored ? k.stored : "none");
        c.params = json::Object{};
        if (k.stored) c.params.insert_or_assign("rgb", parsed(k.stored));
        // Written with whole numbers on purpose: the editor writes 0.0 and not 0, so even a
        // rewrite with equal values would show up in the text comparison.
        c.params.insert_or_assign("r", parsed("[[0,0.5],[1,0.5]]"));
        c.rest();
        const ImVec2 origin = c.at(0, 0);
        // Two points in from the corner is close enough to take the first point. The target's x of
        // 0.25 has no effect, because an end point keeps its x.
        harness.drag(ImVec2(origin.x + 2, origin.y - 2), c.at(0.25f, 0.5f), 4);
        harness.frames(1);
        EXPECT_EQ(text_of(c.params, "rgb"), k.written);
        EXPECT_EQ(text_of(c.params, "r"), "[[0,0.5],[1,0.5]]") << "other channels untouched";
    }
    // A point added sorts the list by x.
    const ImVec2 from = c.at(0.5f, 0.875f);
    harness.drag(from, c.at(0.5f, 0.875f + 0.125f), 4);
    harness.frames(1);
    EXPECT_EQ(text_of(c.params, "rgb"), "[[0.0,0.5],[0.25,0.25],[0.5,1.0],[0.75,0.5],[1.0,1.0]]");
}

// ---- Dragging ----

TEST(CurvesEditor, APressAwayFromEveryPointAddsOneThereAndDragsIt) {
    VANTOREL_UI_HARNESS(harness, 340, 440);
    CurvesPanel c(harness);
    harness.move_to(c.at(0.25f, 0.75f));
    harness.press(c.at(0.25f, 0.75f));
    EXPECT_EQ(c.changes, 0) << "a press alone is no drag";
    // The move past the drag threshold starts it: the point is added where the button went down
    // and follows the pointer from that frame on.
    for (int i = 1; i <= 4; ++i) {
        // Each step is 0.0625 of 296, or 18.5 points, sideways, so the very first move passes the
        // drag threshold. Four steps lead from (0.25, 0.75) to (0.5, 0.5).
        harness.move_to(c.at(0.25f + 0.0625f * float(i), 0.75f - 0.0625f * float(i)));
        EXPECT_EQ(c.changes, i) << "every frame of the drag changes the map";
    }
    harness.frames(1);
    EXPECT_EQ(c.changes, 5) << "held still, still dragged";
    EXPECT_EQ(text_of(c.params, "rgb"), "[[0.0,0.0],[0.5,0.5],[1.0,1.0]]");
    harness.release(c.at(0.5f, 0.5f));
    // Taken after the release, so the test leaves open whether the release frame itself counts as
    // a change and only demands silence from then on.
    const int released = c.changes;
    harness.frames(2);
    EXPECT_EQ(c.changes, released) << "no change after the release";

    // A press within 14 points of a point takes that point; a second point goes in x order.
    harness.drag(plus(c.at(0.5f, 0.5f), ImVec2(9, 9)), c.at(0.625f, 0.25f), 4);
    // The press was off by (9, 9), about 12.7 points, which is inside the limit of 14. The point
    // lands exactly where the pointer ended, so the offset of the grab isn't carried along.
    EXPECT_EQ(text_of(c.params, "rgb"), "[[0.0,0.0],[0.625,0.25],[1.0,1.0]]");
    // Starts far from every point, so a new one is added. Its x of 0.125 puts it before the point
    // at 0.625 in the written list.
    harness.drag(c.at(0.25f, 0.875f), c.at(0.125f, 0.875f), 4);
    EXPECT_EQ(text_of(c.params, "rgb"), "[[0.0,0.0],[0.125,0.875],[0.625,0.25],[1.0,1.0]]");
}

// Drags one stored point per case and compares the whole written list. An inner point keeps at
// least 0.02 from the x of both neighbours and y is held to 0 to 1, so a pointer at x 0 leaves the
// point at 0.02. The long decimals are 32-bit floats printed as doubles.
TEST(CurvesEditor, EndPointsMoveOnlyUpAndDownAndInnerPointsStayInsideTheirNeighbours) {
    struct Case {
        const char* name;
        const char* stored;
        Point from, to;
        const char* written;
    };
    const Case cases[] = {
        {"first", "[[0,0],[1,1]]", {0, 0}, {0.5f, 0.75f}, "[[0.0,0.75],[1.0,1.0]]"},
        {"last", "[[0,0],[1,1]]", {1, 1}, {0.25f, 0.125f}, "[[0.0,0.0],[1.0,0.125]]"},
        {"last pulled past the area", "[[0,0],[1,1]]", {1, 1}, {1.08f, -0.25f}, "[[0.0,0.0],[1.0,0.0]]"},
        {"inner to the left", "[[0,0],[0.5,0.5],[1,1]]", {0.5f, 0.5f}, {0, 0.25f},
         "[[0.0,0.0],[0.019999999552965164,0.25],[1.0,1.0]]"},
        {"inner to the right", "[[0,0],[0.5,0.5],[1,1]]", {0.5f, 0.5f}, {1, 0.75f},
         "[[0.0,0.0],[0.9800000190734863,0.75],[1.0,1.0]]"},
        // Neighbours 0.02 apart leave no room: the middle of theirs, y following the pointer.
        {"narrow", "[[0,0],[0.5,0.5],[0.51,0.625],[0.52,0.75],[1,1]]", {0.51f, 0.625f}, {0.875f, 0.25f}, nullptr},
    };
    // The allowed range would run from 0.5 + 0.02 to 0.52 - 0.02, which is empty, so x becomes the
    // middle, 0.51. The text is built by the serialiser because that sum's exact float digits are
    // awkward to write out.
    const std::string narrow = "[[0.0,0.0],[0.5,0.5]," + json::to_string(value_from_f32_pair((0.5f + 0.52f) / 2, 0.25f)) +
                               ",[0.5199999809265137,0.75],[1.0,1.0]]";
    VANTOREL_UI_HARNESS(harness, 340, 440);
    CurvesPanel c(harness);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        c.params = json::Object{};
        c.params.insert_or_assign("rgb", parsed(k.stored));
        c.rest();
        // The press needs the clamped position: the last point at (1, 1) lies on the exclusive
        // right edge, where a press would miss the area. The target may lie outside.
        harness.drag(c.inside(k.from[0], k.from[1]), c.at(k.to[0], k.to[1]), 5);
        harness.frames(1);
        EXPECT_EQ(text_of(c.params, "rgb"), k.written ? std::string(k.written) : narrow);
    }
    // Calls the clamping rule directly, with a y of 2.0 that has to come back as 1.0.
    EXPECT_EQ(cu::dragged_to({{0, 0}, {0.5f, 0.5f}, {0.51f, 0.6f}, {0.52f, 0.7f}, {1, 1}}, 2, 0.9f, 2.0f),
              (Point{(0.5f + 0.52f) / 2, 1.0f}));
    // Neighbours are those next in the list, not next in x: for index 1 they are 0 and 0.3, so x
    // may run from 0.02 to 0.28. A target of 0.1 is kept, although the point itself was stored at
    // 0.8.
    EXPECT_EQ(cu::dragged_to({{0, 0}, {0.8f, 0.5f}, {0.3f, 0.6f}, {1, 1}}, 1, 0.1f, 0.5f), (Point{0.1f, 0.5f}));
    // The same neighbours with a target past the upper limit: 0.9 is cut to 0.3 - 0.02.
    EXPECT_EQ(cu::dragged_to({{0, 0}, {0.8f, 0.5f}, {0.3f, 0.6f}, {1, 1}}, 1, 0.9f, 0.5f), (Point{0.3f - 0.02f, 0.5f}));
    // Neighbours stored out of order leave no room either.
    EXPECT_EQ(cu::dragged_to({{0, 0}, {0.6f, 0.5f}, {0.3f, 0.6f}, {0.5f, 0.7f}, {1, 1}}, 2, 0.1f, -1.0f),
              (Point{(0.6f + 0.5f) / 2, 0.0f}));
}

// The offsets are in screen points: (8, -8) is about 11.3 away and still hits, while 15 is just
// past the limit of 14. End points stay even when hit, which also keeps a list of two from
// shrinking. A double click that removes nothing must not add a point either.
TEST(CurvesEditor, ADoubleClickRemovesANearInnerPointOnly) {
    struct Case {
        const char* name;
        const char* stored;
        Point at;
        ImVec2 offset;
        const char* written;  // null: unchanged
    };
    const Case cases[] = {
        {"inner within 14", "[[0,0],[0.5,0.5],[1,1]]", {0.5f, 0.5f}, {8, -8}, "[[0.0,0.0],[1.0,1.0]]"},
        {"the nearer of two inner", "[[0,0],[0.25,0.5],[0.3,0.5],[1,1]]", {0.3f, 0.5f}, {3, 0},
         "[[0.0,0.0],[0.25,0.5],[1.0,1.0]]"},
        {"inner 15 away", "[[0,0],[0.5,0.5],[1,1]]", {0.5f, 0.5f}, {15, 0}, nullptr},
        {"first", "[[0,0],[0.5,0.5],[1,1]]", {0, 0}, {2, -2}, nullptr},
        {"last", "[[0,0],[0.5,0.5],[1,1]]", {1, 1}, {-2, 2}, nullptr},
        {"only two", "[[0,0],[1,1]]", {1, 1}, {-2, 2}, nullptr},
    };
    VANTOREL_UI_HARNESS(harness, 340, 440);
    CurvesPanel c(harness);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        c.params = json::Object{};
        c.params.insert_or_assign("rgb", parsed(k.stored));
        c.rest();
        const int before = c.changes;
        harness.double_click(plus(c.at(k.at[0], k.at[1]), k.offset));
        harness.frames(1);
        if (k.written) {
            EXPECT_EQ(text_of(c.params, "rgb"), k.written);
            // One removal is one change, although the double click spans several frames.
            EXPECT_EQ(c.changes, before + 1);
        } else {
            EXPECT_EQ(c.params.find("rgb")->as_array()->size(), parsed(k.stored).as_array()->size());
            EXPECT_EQ(c.changes, before);
        }
        harness.advance(1.0);
    }
}

// ---- Presets and zones ----

TEST(CurvesEditor, PresetsReplaceTheSelectedChannelWithTheirWidenedPoints) {
    VANTOREL_UI_HARNESS(harness, 340, 440);
    CurvesPanel c(harness);
    c.params = tools::default_params("curves");
    const json::Object defaults = c.params;
    c.channel("R");
    // The click is aimed 11 points below the top of the preset row, and the button is found there
    // by its ID.
    c.click(c.preset("Medium S"), c.presets_y() + 11);
    EXPECT_EQ(text_of(c.params, "r"), "[[0.0,0.0],[0.25,0.20999999344348907],[0.75,0.7900000214576721],[1.0,1.0]]");
    // Only the selected channel may differ from the defaults; the zones are checked too, as a
    // preset replaces points and nothing else.
    for (const char* key : {"rgb", "g", "b", "luma", "zones"}) EXPECT_EQ(*c.params.find(key), *defaults.find(key)) << key;
    c.channel("RGB");
    c.click(c.preset("Matte"), c.presets_y() + 11);
    EXPECT_EQ(text_of(c.params, "rgb"),
              "[[0.0,0.07000000029802322],[0.25,0.25],[0.75,0.7699999809265137],[1.0,0.9599999785423279]]");
    c.click(c.preset("Linear"), c.presets_y() + 11);
    EXPECT_EQ(text_of(c.params, "rgb"), "[[0.0,0.0],[1.0,1.0]]");
    // Three preset clicks, three changes: the two channel switches add none.
    EXPECT_EQ(c.changes, 3);
    EXPECT_EQ(text_of(c.params, "r"), "[[0.0,0.0],[0.25,0.20999999344348907],[0.75,0.7900000214576721],[1.0,1.0]]");
}

// The brightest row of the curve's colour in the area's column at curve x.
std::optional<float> curve_row(testing::UiHarness& h, const CurvesPanel& c, float x, ui::gui::Rgba colour) {
    // Scans one pixel column for the row whose colour is nearest to the wanted one, measured as
    // the sum of the differences in red, green and blue. Two rows at the top and bottom are left
    // out to keep clear of the outline.
    const std::uint32_t px = std::uint32_t(c.at(x, 0).x);
    std::optional<float> best;
    int best_score = 1 << 30;
    for (std::uint32_t y = std::uint32_t(c.area_min().y) + 2; y + 2 < std::uint32_t(c.area_max().y); ++y) {
        const Pixel p = h.pixel(px, y);
        const int score = std::abs(p.r - colour.r) + std::abs(p.g - colour.g) + std::abs(p.b - colour.b);
        // The strict comparison keeps the upper row when two match equally well.
        if (score < best_score) {
            best_score = score;
            best = float(y);
        }
    }
    // A nearest colour that is still 60 or more away means the curve isn't in this column, so the
    // caller gets nothing instead of a random row.
    return best_score < 60 ? best : std::nullopt;
}

// Follows one zone value from the slider to the map and on to the drawn curve, then checks that
// points and zones don't overwrite each other. The steps build on one another: the row measured
// before the drag is the base for the lift, and the lifted row is the base for the check in points
// mode.
TEST(CurvesEditor, HighlightsAt50WriteTheZonesAndLiftTheCurveAtSevenEighthsInEitherMode) {
    VANTOREL_UI_HARNESS(harness, 340, 440);
    // A rail of 148 points: 50 lies on a whole point (the toolkit floors the pointer).
    CurvesPanel c(harness, true, 322);
    c.params = tools::default_params("curves");
    // Whole numbers again, so that a needless rewrite of this channel would change its text.
    c.params.insert_or_assign("g", parsed("[[0,0],[0.5,0.5],[1,1]]"));
    c.mode("Zones");
    EXPECT_EQ(c.stored(c.mode_key()), 1u);
    c.rest();
    const Palette& p = ui::theme::dark_palette();
    const auto before = curve_row(harness, c, 0.875f, p.text);
    ASSERT_TRUE(before);
    EXPECT_NEAR(*before, c.at(0, 0.875f).y, 1.5f);
    // The first zone row lies below the hint row; its rail 96 points in, 54 short of the right.
    const float row_y = c.hint_y() + ui::theme::measure(ui::theme::TextStyle::Badge, "Ag").y + 4 + 12;
    harness.move_to(ImVec2(c.start.x + 150, row_y));
    ASSERT_EQ(GImGui->HoveredId, c.zone_row("Highlights"));
    // The editor is 322 - 24 = 298 points wide, so the rail runs from 96 to 244 and is 148 long.
    // Three quarters of it is 111, a whole number that flooring the pointer leaves alone.
    const float rail_start = c.start.x + 96, rail_end = c.start.x + c.width() - 54;
    harness.drag(ImVec2(rail_start + 20, row_y), ImVec2(rail_start + 0.75f * (rail_end - rail_start), row_y), 4);
    harness.frames(1);
    EXPECT_EQ(text_of(c.params, "zones"), "{\"rgb\":[50.0,0.0,0.0,0.0]}");
    EXPECT_EQ(text_of(c.params, "g"), "[[0,0],[0.5,0.5],[1,1]]");
    EXPECT_EQ(text_of(c.params, "rgb"), "[[0.0,0.0],[1.0,1.0]]") << "the points stay";
    // The lift worked out without drawing: the identity gives 0.875 and the zones add 0.06. The
    // drawn curve is held to the same 0.06 further down.
    EXPECT_NEAR(cu::curve_at({{0, 0}, {1, 1}}, engine::curves::zone_curve({50, 0, 0, 0}), 0.875f), 0.935f, 1e-6f);
    c.rest();
    const auto lifted = curve_row(harness, c, 0.875f, p.text);
    ASSERT_TRUE(lifted);
    // The earlier row is the larger number because screen y grows downwards, so a lifted curve
    // gives a positive difference.
    EXPECT_NEAR(*before - *lifted, 0.06f * cu::kAreaHeight, 1.5f);

    // Back in points mode the curve keeps the lift, and a point dragged keeps the zones.
    c.mode("Points");
    c.rest();
    const auto in_points = curve_row(harness, c, 0.875f, p.text);
    ASSERT_TRUE(in_points);
    EXPECT_NEAR(*in_points, *lifted, 1.0f);
    harness.drag(c.inside(0, 0), c.at(0, 0.125f), 4);
    EXPECT_EQ(text_of(c.params, "zones"), "{\"rgb\":[50.0,0.0,0.0,0.0]}");
    EXPECT_EQ(text_of(c.params, "rgb"), "[[0.0,0.125],[1.0,1.0]]");

    // A four-point "r" curve with its zones, in zones mode: the red curve, no knobs.
    c.params.insert_or_assign("r", parsed("[[0,0],[0.25,0.3],[0.75,0.8],[1,1]]"));
    cu::write_zones(c.params, "r", {20, 0, -10, 0});
    c.channel("R");
    c.mode("Zones");
    c.rest();
    testing::keep_shot(harness, "curves_r_zones");
    const ImVec2 knob = c.at(0.25f, 0.3f);
    // Zones mode draws no knobs, so the place of the second stored point must not show the knob
    // colour.
    EXPECT_FALSE(harness.pixel(std::uint32_t(knob.x), std::uint32_t(knob.y)).near(pixel_of(p.knob), 30));
    const auto red = curve_row(harness, c, 0.5f, *cu::kChannels[1].colour);
    ASSERT_TRUE(red);
    // The expected height joins both parts, the channel's points and its zones; a curve drawn from
    // only one of them would miss the row.
    const float y = cu::curve_at(engine::curves::points_param(c.params, "r"), engine::curves::zone_curve({20, 0, -10, 0}), 0.5f);
    EXPECT_NEAR(*red, c.at(0.5f, y).y, 1.5f);
}

// Anything stored under "zones" that isn't an object is replaced by a new one. In an existing
// object only the given channel's entry is replaced, so "g" keeps its whole numbers as written.
TEST(CurvesEditor, WriteZonesMakesTheObjectAndKeepsOtherChannels) {
    struct Case {
        const char* zones;  // null: missing
        const char* written;
    };
    const Case cases[] = {
        {nullptr, "{\"r\":[10.0,-20.0,0.0,null]}"},
        {"\"flat\"", "{\"r\":[10.0,-20.0,0.0,null]}"},
        {"[1,2]", "{\"r\":[10.0,-20.0,0.0,null]}"},
        {"{\"g\":[1,2,3,4],\"r\":[5]}", "{\"g\":[1,2,3,4],\"r\":[10.0,-20.0,0.0,null]}"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.zones ? k.zones : "missing");
        json::Object params;
        params.insert_or_assign("rgb", parsed("[[0,0],[1,1]]"));
        if (k.zones) params.insert_or_assign("zones", parsed(k.zones));
        // Infinity has no JSON number, so the fourth value is expected as null in the written
        // text.
        cu::write_zones(params, "r", {10, -20, 0, std::numeric_limits<float>::infinity()});
        EXPECT_EQ(text_of(params, "zones"), k.written);
        EXPECT_EQ(text_of(params, "rgb"), "[[0,0],[1,1]]");
    }
}

// ---- Readout ----

// The readout's corner of the hint row, drawn by the editor and drawn as a reference text.
struct ReadoutProbe {
    CurvesPanel& c;
    testing::UiHarness& h;
    // Copies a block 120 wide and 13 high, ending at the editor's right edge, so two states can be
    // compared pixel by pixel.
    std::vector<Pixel> corner() {
        std::vector<Pixel> out;
        const float right = c.start.x + c.width();
        for (std::uint32_t y = std::uint32_t(c.hint_y()); y < std::uint32_t(c.hint_y()) + 13; ++y)
            for (std::uint32_t x = std::uint32_t(right) - 120; x < std::uint32_t(right); ++x) out.push_back(h.pixel(x, y));
        return out;
    }
    // The corner with the pointer off the area and `text` drawn where the readout goes.
    std::vector<Pixel> reference(const std::string& text) {
        // Captures the caller's text by reference, so the callback has to be cleared before this
        // method returns. It draws in the same style, colour and right alignment as the readout,
        // which is what makes an exact comparison possible.
        c.after = [&] {
            const ImVec2 m = ui::theme::measure(ui::theme::TextStyle::Badge, text);
            ui::theme::draw_text(ImVec2(c.start.x + c.width() - m.x, c.hint_y()), ui::theme::TextStyle::Badge, text,
                                 c.palette->text_dim);
        };
        c.rest();
        auto out = corner();
        c.after = nullptr;
        // Draws again without the callback, so the reference text is gone from the frame before
        // the caller samples the corner next.
        c.rest();
        return out;
    }
};

TEST(CurvesEditor, TheReadoutShowsTheLevelsUnderThePointerOrOfTheDraggedPointAndNothingOffTheArea) {
    // Levels are the curve values times 255, rounded: 0.5 gives 127.5 and shows as 128, 0.25 gives
    // 63.75 and shows as 64.
    EXPECT_EQ(cu::readout_text(0.5f, 0.5f), "In 128 \u00b7 Out 128");
    EXPECT_EQ(cu::readout_text(0.25f, 0.3137f), "In 64 \u00b7 Out 80");
    EXPECT_EQ(cu::readout_text(0, 1), "In 0 \u00b7 Out 255");
    VANTOREL_UI_HARNESS(harness, 340, 440);
    CurvesPanel c(harness);
    ReadoutProbe probe{c, harness};
    const std::vector<Pixel> none = probe.corner();
    const std::vector<Pixel> middle = probe.reference("In 128 \u00b7 Out 128");
    // If the empty corner and the reference looked alike, the comparisons that follow would prove
    // nothing, so the test stops here.
    ASSERT_NE(none, middle);
    harness.move_to(c.at(0.5f, 0.2f));
    EXPECT_EQ(probe.corner(), middle) << "the curve's level at the pointer's x, not the pointer's y";
    harness.move_to(plus(c.at(0.5f, 0.2f), ImVec2(0, 200)));
    EXPECT_EQ(probe.corner(), none) << "off the area";

    // While a point is dragged, its values.
    c.params.insert_or_assign("rgb", parsed("[[0,0],[0.5,0.5],[1,1]]"));
    // Has to be made before the press, because building the reference moves the pointer off the
    // editor.
    const std::vector<Pixel> dragged = probe.reference(cu::readout_text(0.25f, 0.875f));
    harness.move_to(c.at(0.5f, 0.5f));
    harness.press(c.at(0.5f, 0.5f));
    // The first move starts the drag; the second takes the point to the position the reference was
    // made for.
    harness.move_to(c.at(0.375f, 0.75f));
    harness.move_to(c.at(0.25f, 0.875f));
    EXPECT_EQ(probe.corner(), dragged);
    harness.release(c.at(0.25f, 0.875f));
}

// ---- Pixels ----

TEST(CurvesEditor, TheAreaDrawsItsFillGridDiagonalHistogramCurveAndKnobs) {
    for (const bool dark : {true, false}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        VANTOREL_UI_HARNESS(harness, 340, 440);
        CurvesPanel c(harness, dark);
        const Palette& p = *c.palette;
        // Red bins full height in the lower half of the bins, the others empty.
        for (std::size_t i = 0; i < 128; ++i) c.histogram.channels[0][i] = 0.5f;
        // A flat curve at 0.625 keeps clear of the diagonal at 0.125 and 0.875 and of the grid's
        // quarter lines, so each can be sampled on its own.
        c.params.insert_or_assign("rgb", parsed("[[0,0.625],[0.5,0.625],[1,0.625]]"));
        c.params.insert_or_assign("r", parsed("[[0,0.625],[0.5,0.625],[1,0.625]]"));
        c.rest();
        const auto px = [&](float x, float y) { return harness.pixel(std::uint32_t(x), std::uint32_t(y)); };
        const ImVec2 a = c.area_min(), b = c.area_max();
        const Pixel fill = pixel_of(p.canvas), shade = testing::over(ui::gui::faded(p.text, cu::kHistogramShade), p.canvas);
        // Fill and outline.
        EXPECT_EQ(px(a.x + 30, a.y + 10), fill);
        EXPECT_EQ(px(a.x + 30, a.y), pixel_of(p.border));
        EXPECT_EQ(px(a.x, a.y + 20), pixel_of(p.border));
        EXPECT_EQ(px(b.x - 1, a.y + 20), pixel_of(p.border));
        EXPECT_EQ(px(a.x + 30, b.y - 1), pixel_of(p.border));
        // The grid at the quarters.
        for (const float q : {0.25f, 0.5f, 0.75f}) {
            SCOPED_TRACE(q);
            EXPECT_EQ(px(a.x + q * c.width(), a.y + 10), pixel_of(p.hist_grid));
            // Column 210 lies between the vertical grid lines at 148 and 222, so the colour found
            // there belongs to the horizontal line.
            EXPECT_EQ(px(a.x + 210, b.y - q * cu::kAreaHeight), pixel_of(p.hist_grid));
        }
        // The diagonal in the border colour where the flat curve leaves it.
        EXPECT_TRUE(px(a.x + 0.125f * c.width(), b.y - 0.125f * cu::kAreaHeight).near(pixel_of(p.border), 24));
        EXPECT_TRUE(px(a.x + 0.875f * c.width(), b.y - 0.875f * cu::kAreaHeight).near(pixel_of(p.border), 24));
        // The RGB curve in the text colour at sampled x; no histogram behind it (luma is empty).
        for (const float x : {0.125f, 0.375f, 0.625f, 0.875f})
            EXPECT_TRUE(px(a.x + x * c.width(), b.y - 0.625f * cu::kAreaHeight).near(pixel_of(p.text), 50)) << x;
        // This spot lies in the left half, where the red bins are filled, so it would be shaded if
        // the RGB channel drew the red histogram.
        EXPECT_EQ(px(a.x + 40, b.y - 6), fill);
        // The inner knob: the knob colour inside its ring.
        EXPECT_EQ(px(c.at(0.5f, 0.625f).x, c.at(0.5f, 0.625f).y), pixel_of(p.knob));

        // "R": its red curve and ring over the red channel's bars in the left half.
        c.channel("R");
        c.rest();
        const Pixel red = pixel_of(*cu::kChannels[1].colour);
        // The bars overlap by a fraction of a point: a pixel there takes the shade twice.
        const Pixel twice = testing::over(ui::gui::faded(p.text, cu::kHistogramShade), shade);
        int single = 0;
        // These 50 columns end before the first grid line at 74, so only the fill and the bars can
        // show. With two rows that makes 100 samples, and more than half must carry the shade
        // once.
        for (float x = a.x + 20; x < a.x + 70; ++x) {
            for (const float y : {b.y - 6, b.y - 0.45f * cu::kAreaHeight}) {
                const Pixel at = px(x, y);
                EXPECT_TRUE(at == shade || at == twice) << x << "," << y << " " << at;
                single += at == shade;
            }
            EXPECT_EQ(px(x, b.y - 0.55f * cu::kAreaHeight), fill) << "half the height";
        }
        EXPECT_GT(single, 50) << "mostly the shade once";
        EXPECT_EQ(px(b.x - 30, b.y - 6), fill) << "the empty bins";
        for (const float x : {0.125f, 0.375f, 0.875f})
            EXPECT_TRUE(px(a.x + x * c.width(), b.y - 0.625f * cu::kAreaHeight).near(red, 50)) << x;
        const ImVec2 knob = c.at(0.5f, 0.625f);
        EXPECT_EQ(px(knob.x, knob.y), pixel_of(p.knob));
        // Four points above the knob's centre the sample falls on the ring, which has the
        // channel's colour.
        EXPECT_TRUE(px(knob.x, knob.y - 4).near(red, 70)) << px(knob.x, knob.y - 4);
        // The selected button in its colour, the others in the border's.
        testing::keep_shot(harness, dark ? "curves_r_dark" : "curves_r_light");
    }
}

// ---- In the card ----

using StartedCard = started_card::StartedCard;

TEST(CurvesEditor, TheCurvesCardShowsTheEditorAndADragIsOneStepNamedCurves) {
    VANTOREL_UI_HARNESS(harness, 1440, 900);
    StartedCard card(harness, "curves");
    ASSERT_TRUE(card.app);
    ui::App& app = *card.app;
    ImGuiWindow* list = card.list();
    const float x = list->WorkRect.Min.x + 60;
    // Finds the area by probing one point at a time down a column for its hovered ID, as its place
    // in the card depends on what is laid out above it.
    const auto column = card.span(hash("curve_area", card.scope()), ImVec2(x, list->InnerRect.Min.y + 1), ImVec2(0, 1),
                                  int(list->InnerRect.Max.y - list->InnerRect.Min.y) - 2);
    ASSERT_TRUE(column) << "no curve area in the card";
    // The probe gives the last position still on the area, so one is added to get the exclusive
    // edge. The width below is made the same way.
    const float top = column->first.y, bottom = column->second.y + 1;
    EXPECT_NEAR(bottom - top, cu::kAreaHeight, 1.0f);
    const auto row = card.span(hash("curve_area", card.scope()), ImVec2(list->WorkRect.Min.x, top + 20), ImVec2(1, 0),
                               int(list->WorkRect.Max.x - list->WorkRect.Min.x));
    ASSERT_TRUE(row);
    const float left = row->first.x, width = row->second.x + 1 - left;
    EXPECT_FALSE(card.edit()) << "no edit before a change";
    testing::keep_shot(harness, "curves_card");

    const std::size_t steps = app.history_rows.size();
    // The panel's mapping again, but from the measured edges: x runs from the left and y up from
    // the bottom.
    const auto at = [&](float cx, float cy) { return ImVec2(left + cx * width, bottom - cy * (bottom - top)); };
    harness.move_to(at(0.5f, 0.25f));
    harness.press(at(0.5f, 0.25f));
    for (int i = 1; i <= 4; ++i) {
        const float y = 0.25f + 0.0625f * float(i);
        harness.move_to(at(0.5f, y));
        // Stops the test when there is no edit, as the next line dereferences it.
        ASSERT_TRUE(card.edit()) << "the first drag frame makes the edit";
        const auto points = engine::curves::points_param(card.edit()->params, "rgb");
        // Two end points and the added one, which sorts into the middle and is therefore index 1.
        ASSERT_EQ(points.size(), 3u);
        EXPECT_NEAR(points[1][1], y, 0.01f) << "every frame writes the point";
        EXPECT_EQ(app.history_rows.size(), steps) << "no step while the button is down";
    }
    harness.release(at(0.5f, 0.5f));
    harness.frames(2);
    // The whole drag has to end up as a single history step, however many frames wrote to the
    // edit.
    ASSERT_EQ(app.history_rows.size(), steps + 1);
    EXPECT_EQ(app.history_rows.front().label, "Curves");
    // A second drag: a second step.
    harness.advance(1.0);
    harness.drag(at(0.5f, 0.5f), at(0.5f, 0.625f), 4);
    harness.frames(2);
    EXPECT_EQ(app.history_rows.size(), steps + 2);
    EXPECT_NEAR(engine::curves::points_param(card.edit()->params, "rgb")[1][1], 0.625f, 0.01f);
}


// ---- The program's screenshot ----

// The area's outline in a screenshot's tools column: its top-left, width and height.
struct ShotArea {
    int left = 0, top = 0, width = 0;
};
// Looks down one fixed column for the outline's top: border, fill two rows below, and border again
// at the area's full height. From there it walks left and right to the sides. Gives nothing when
// no row fits.
std::optional<ShotArea> find_area(const Screenshot& s, const Palette& p) {
    const Pixel border = pixel_of(p.border), canvas = pixel_of(p.canvas);
    for (int y = 200; y + 160 < s.height; ++y) {
        const int x = 1146 + 60;
        if (!(s.at(x, y) == border && s.at(x, y + 2) == canvas && s.at(x, y + int(cu::kAreaHeight) - 1) == border))
            continue;
        // The sides along a row below the rounded corners: the outline between the fill and the card
        // (the light theme's grid has the outline's colour).
        const int row = y + 20;
        // A side is a border pixel with fill on its inner side only. A grid line of the same
        // colour has fill on both sides, so the walk passes over it.
        int left = x, right = x;
        while (left > 1146 && !(s.at(left, row) == border && s.at(left + 1, row) == canvas && !(s.at(left - 1, row) == canvas))) --left;
        while (right + 1 < s.width && !(s.at(right, row) == border && s.at(right - 1, row) == canvas && !(s.at(right + 1, row) == canvas))) ++right;
        // Both ends are pixels of the outline, so the width counts them both: 10 to 19 is 10 wide.
        return ShotArea{left, y, right + 1 - left};
    }
    return std::nullopt;
}

TEST(CurvesEditor, TheScreenshotOfTheOpenCurvesCardShowsTheAreaItsDiagonalTheEndKnobsAndTheHistogram) {
    for (const bool dark : {true, false}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        Library lib;
        const ui::LaunchOptions o = started_card::screenshot_options(lib, "curves", dark);
        const auto path = lib.dir / "shot.png";
        VANTOREL_SCREENSHOT(shot, o, path, 1440, 900);
        started_card::keep_screenshot(path, std::string("headless-curves-") + (dark ? "dark" : "light"));
        const Palette& p = dark ? ui::theme::dark_palette() : ui::theme::light_palette();
        const auto area = find_area(shot, p);
        ASSERT_TRUE(area) << "no curve area in the tools column";
        // Also catches a walk that stopped at an inner line, which would give a much narrower
        // area.
        EXPECT_GT(area->width, 200);
        // The last row of the outline itself, so the row just below it stands for curve y 0 in the
        // sums that follow.
        const int bottom = area->top + int(cu::kAreaHeight) - 1;
        const auto near = [](Pixel a, ui::gui::Rgba b, int t) { return a.near(pixel_of(b), t); };
        // The identity curve over the diagonal, in the text colour, at sampled x.
        for (const float x : {0.125f, 0.375f, 0.625f, 0.875f}) {
            const int px = area->left + int(x * float(area->width));
            // The line may fall on either side of a whole row, so any of the five rows around the
            // computed one may carry the text colour.
            bool on = false;
            for (int dy = -2; dy <= 2; ++dy)
                on |= near(shot.at(px, bottom + 1 - int(x * cu::kAreaHeight) + dy), p.text, 40);
            EXPECT_TRUE(on) << x;
        }
        // The end knobs at the corners.
        EXPECT_TRUE(near(shot.at(area->left + 1, bottom - 1), p.knob, 60)) << shot.at(area->left + 1, bottom - 1);
        EXPECT_TRUE(near(shot.at(area->left + area->width - 2, area->top + 1), p.knob, 60));
        // The luminance histogram's bars in the shade over the fill: the photo's four tones.
        const Pixel shade = testing::over(ui::gui::faded(p.text, cu::kHistogramShade), p.canvas);
        // Counts pixel columns and not bars, three rows above the bottom edge, so a bar several
        // pixels wide adds more than one.
        int bars = 0;
        for (int x = area->left + 2; x < area->left + area->width - 2; ++x) bars += shot.at(x, bottom - 3) == shade;
        EXPECT_GE(bars, 3) << "the histogram behind the curve";
    }
}

}  // namespace
}  // namespace vantorel::ui_test
