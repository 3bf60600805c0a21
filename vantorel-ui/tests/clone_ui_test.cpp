// Heal and clone spots: their JSON, their placing, moving and drawing on the photo, and the panel.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include "canvas_photo.hpp"
#include "tool_card_fixture.hpp"
#include "ui_shots.hpp"
#include "vantorel/contract/tools.hpp"
#include "vantorel/ui/views/edit/canvas_tools.hpp"
#include "vantorel/ui/views/masks/clone_ui.hpp"

namespace vantorel::ui_test {
namespace {

namespace clone = ui::views::clone_ui;
using clone::CloneUiState;
using testing::Pixel;
using testing::over;
using Point = std::array<float, 2>;

// Bad text fails the test but still returns a default Value, so the caller never dereferences an
// empty optional.
json::Value parse(std::string_view text) {
    auto v = json::parse(text);
    EXPECT_TRUE(v) << text;
    return v ? *v : json::Value();
}

// Widens to double before formatting, because a spot's points are stored as floats: 0.326f prints
// the longer digits of its float value, not 0.326.
std::string f32(float v) { return json::format_f64(double(v)); }

// ---- The JSON of a spot ----

TEST(SpotRecord, ExactlyTheSixKeysWithSinglePrecisionPoints) {
    // The spot's own point comes before its source in the arguments, while the JSON lists "from"
    // first because its keys are sorted.
    const json::Value spot = clone::spot_record(true, {0.2f, 0.5f}, {0.326f, 0.5f}, 0.06, 60, 100);
    EXPECT_EQ(json::to_string(spot), R"({"from":[)" + f32(0.326f) + R"(,0.5],"mode":"heal","opacity":100.0,"size":0.06,)" +
                                         R"("softness":60.0,"to":[)" + f32(0.2f) + R"(,0.5]})");
    // JSON has no infinity, so that one coordinate turns into null and its neighbour stays 1.0.
    const json::Value cloned =
        clone::spot_record(false, {std::numeric_limits<float>::infinity(), 1}, {0, 0}, 0.1, 0, 55.5);
    EXPECT_EQ(json::to_string(cloned),
              R"({"from":[0.0,0.0],"mode":"clone","opacity":55.5,"size":0.1,"softness":0.0,"to":[null,1.0]})");
}

TEST(SpotPoint, LenientReadingOfPointsAndSizes) {
    struct Case {
        std::string spot;
        Point to;
        double size;
    };
    // Each coordinate falls back to 0.5 on its own, and a missing or non-numeric size to 0.05:
    // ["a",0.3] reads as (0.5, 0.3). Numbers outside 0..1 are kept as they are, so reading does
    // not clamp.
    const std::vector<Case> cases = {
        {R"({"to":[0.25,0.75],"size":0.1})", {0.25f, 0.75f}, 0.1},
        {R"({"to":[1,-2],"size":3})", {1, -2}, 3},
        {R"({"to":["a",0.3]})", {0.5f, 0.3f}, 0.05},
        {R"({"to":[0.3]})", {0.3f, 0.5f}, 0.05},
        {R"({"to":[]})", {0.5f, 0.5f}, 0.05},
        {R"({"to":{"x":1},"size":"big"})", {0.5f, 0.5f}, 0.05},
        {R"({"from":[0.1,0.1]})", {0.5f, 0.5f}, 0.05},
        {R"(7)", {0.5f, 0.5f}, 0.05},
        {R"(null)", {0.5f, 0.5f}, 0.05},
        {R"([0.1,0.2])", {0.5f, 0.5f}, 0.05},
    };
    for (const Case& c : cases) {
        const json::Value spot = parse(c.spot);
        EXPECT_EQ(clone::spot_point(spot, "to"), c.to) << c.spot;
        EXPECT_EQ(clone::spot_size(spot), c.size) << c.spot;
    }
    // A "spots" value that is no array reads as an empty list. The conditional guards the
    // dereference in case the text does not parse to an object.
    EXPECT_TRUE(clone::spot_list(parse(R"({"spots":"none"})").as_object() ? *parse(R"({"spots":"none"})").as_object()
                                                                         : json::Object{})
                    .empty());
}

TEST(SetSpotKey, AnEntryThatIsNoObjectBecomesOneHoldingTheKey) {
    // Null, a number, a string and an array are all replaced by a new object; what they held is
    // lost.
    for (const char* entry : {"null", "3", "\"spot\"", "[1,2]"}) {
        json::Value spot = parse(entry);
        clone::set_spot_key(spot, "mode", json::Value("clone"));
        EXPECT_EQ(json::to_string(spot), R"({"mode":"clone"})") << entry;
    }
    json::Value spot = parse(R"({"mode":"heal","size":0.1})");
    // On an entry that is an object, the other keys survive the change: "mode" is still there
    // afterwards.
    clone::set_spot_key(spot, "size", json::Value(std::numeric_limits<double>::quiet_NaN()));
    EXPECT_EQ(json::to_string(spot), R"({"mode":"heal","size":null})") << "not finite: null";
}

// ---- Placing ----

TEST(PlaceSpot, TheSourceLiesTowardTheMiddleLineAndIsClamped) {
    VANTOREL_UI_HARNESS(harness, kShotW, kShotH);
    Framed f(harness, ui::ViewMode::Edit, false);
    struct Case {
        Point pos;
        float aspect, size;
        float from_x;
    };
    // The source lies 1.4 x size x max(aspect, 1) to the side: 0.2 + 1.4 x 0.06 x 1.5 = 0.326.
    // Spots left of the middle get it on their right, those at or past the middle on their left.
    // The last two rows overshoot, to 0.05 + 1.26 = 1.31 and 0.97 - 1.12 = -0.15, and are clamped
    // to 1 and 0.
    const std::vector<Case> cases = {
        {{0.2f, 0.5f}, 1.5f, 0.06f, 0.2f + 1.4f * 0.06f * 1.5f},
        {{0.2f, 0.5f}, 0.5f, 0.06f, 0.2f + 1.4f * 0.06f},  // portrait: d = 0.084
        {{0.5f, 0.3f}, 1.0f, 0.06f, 0.5f - 1.4f * 0.06f},  // the middle itself: to the left
        {{0.9f, 0.3f}, 1.5f, 0.06f, 0.9f - 1.4f * 0.06f * 1.5f},
        {{0.05f, 0.3f}, 1.5f, 0.6f, 1.0f},  // past the edge: clamped
        {{0.97f, 0.3f}, 2.0f, 0.4f, 0.0f},
    };
    std::size_t n = 0;
    for (const Case& c : cases) {
        // The state is new on each turn while the recipe keeps growing, so the index returned and
        // selected must come from the recipe's list, not from the state.
        CloneUiState state;
        state.size = c.size;
        EXPECT_EQ(clone::place_spot(n, c.aspect, *f.app, state, c.pos), n);
        EXPECT_EQ(state.selected, n);
        const Edit* e = clone::clone_edit(std::as_const(f.app->recipe));
        ASSERT_TRUE(e);
        const json::Array spots = clone::spot_list(e->params);
        ASSERT_EQ(spots.size(), n + 1);
        // Compared without a tolerance, so even a change in the order or precision of the sum can
        // fail here. The source keeps the spot's y.
        EXPECT_EQ(clone::spot_point(spots[n], "from"), (Point{c.from_x, c.pos[1]})) << n;
        EXPECT_EQ(clone::spot_point(spots[n], "to"), c.pos) << n;
        ++n;
    }
    // The other tests build on these defaults; the 1.4f * 0.06f in their expected sources uses
    // this size.
    CloneUiState fresh;
    EXPECT_EQ(fresh.size, 0.06);
    EXPECT_EQ(fresh.softness, 60.0);
    EXPECT_EQ(fresh.opacity, 100.0);
    EXPECT_TRUE(fresh.heal);
    EXPECT_FALSE(fresh.placing);
}

TEST(CloneUiStateMemory, KeptUnderItsIdAcrossPhotos) {
    VANTOREL_UI_HARNESS(harness, kShotW, kShotH);
    Framed f(harness, ui::ViewMode::Edit, false);
    harness.frames(2);
    ui::gui::TempMemory& memory = harness.gui().memory();
    // With nothing stored yet, loading gives the default state instead of failing.
    EXPECT_EQ(clone::load_state(memory), CloneUiState{});
    CloneUiState s;
    s.placing = true;
    s.selected = 3;
    s.heal = false;
    s.size = 0.12;
    clone::store_state(memory, s);
    // The key is the plain hash of a fixed string, with no window or photo in it, which is why the
    // state is found again after another photo is opened.
    EXPECT_NE(memory.get<CloneUiState>(ImHashStr("vantorel_clone_ui")), nullptr);
    f.app->open_photo(f.ids[1]);
    harness.frames(3);
    EXPECT_EQ(clone::load_state(memory), s);
}

// ---- On the canvas ----

// The grey photo (3:2) with the "clone" card open and the spot state set.
struct SpotPhoto : CanvasPhoto {
    // The default 300 by 200 makes horizontal source offsets 1.5 times the size factor; a test
    // that needs another aspect passes its own dimensions.
    explicit SpotPhoto(testing::UiHarness& h, std::uint32_t w = 300, std::uint32_t hh = 200) : CanvasPhoto(h, w, hh) {
        // The spot tool takes input and draws only while this card is open, so each canvas test
        // depends on this line and on the frame after it.
        app->open_tool_sections = {"clone"};
        harness.frames(1);
    }
    ui::gui::TempMemory& memory() { return harness.gui().memory(); }
    CloneUiState state() { return clone::load_state(memory()); }
    // Replaces the whole state, then runs a frame so that the canvas and the panel have seen it
    // before the test goes on.
    void set_state(CloneUiState s) {
        clone::store_state(memory(), s);
        harness.frames(1);
    }
    void placing(bool on = true) {
        // Starts from the stored state so that the selection, mode and sizes survive the switch.
        CloneUiState s = state();
        s.placing = on;
        set_state(s);
    }
    // Reads the recipe afresh and returns a copy. A pointer into the result lasts only to the end
    // of the expression unless the array is kept.
    json::Array spots() const {
        const Edit* e = first("clone");
        return e ? clone::spot_list(e->params) : json::Array{};
    }
    Point to(std::size_t i) const { return clone::spot_point(spots().at(i), "to"); }
    Point from(std::size_t i) const { return clone::spot_point(spots().at(i), "from"); }
    // A recipe whose "clone" edit holds these spots.
    void with_spots(std::string spots_json, bool enabled = true) {
        // Starts from an empty recipe, so edits made earlier in the test are gone. The spots go in
        // exactly as parsed, which lets a test supply entries that are not objects.
        Recipe r;
        json::Object params;
        params.insert_or_assign("spots", parse(spots_json));
        Edit e = Edit::new_("clone", params);
        e.enabled = enabled;
        r.edits.push_back(e);
        set_recipe(r);
    }
};

// A tolerance of 0 asks for exact equality.
void expect_near(Point got, Point want, float tolerance, const std::string& what) {
    EXPECT_NEAR(got[0], want[0], tolerance) << what;
    EXPECT_NEAR(got[1], want[1], tolerance) << what;
}

TEST(SpotsTool, AClickPlacesASpotWithItsAutomaticSourceAndOneStep) {
    VANTOREL_UI_HARNESS(harness, kShotW, kShotH);
    SpotPhoto m(harness, 320, 200);  // shown on whole pixels
    m.placing();
    // Taken before the click, so labels_since() later returns just the steps this test caused.
    const std::size_t rows = m.rows();
    const ImVec2 q = m.at({0.2f, 0.5f});
    harness.click(q);
    harness.frames(2);
    ASSERT_EQ(m.spots().size(), 1u);
    const auto rect = m.rect();
    const Point to = m.to(0);
    // The expected point is the click mapped back onto the photo, not the 0.2 and 0.5 that it was
    // aimed at.
    const Point want = m.on(q);
    expect_near(to, want, 1e-6f, "to under the pointer");
    const float aspect = (rect.max.x - rect.min.x) / (rect.max.y - rect.min.y);
    // The source is compared exactly below, so the shown aspect has to be exactly 320 / 200. The
    // check after it makes sure the bottom edge is a whole pixel, because a later click aims right
    // at it.
    ASSERT_EQ(aspect, 1.6f);
    ASSERT_EQ(rect.max.y, std::floor(rect.max.y));
    EXPECT_EQ(m.from(0), (Point{to[0] + 1.4f * 0.06f * aspect, to[1]}));
    EXPECT_EQ(m.state().selected, 0u);
    EXPECT_TRUE(m.first("clone")->enabled);
    EXPECT_EQ(m.labels_since(rows), std::vector<std::string>{"Heal a spot"});
    // Heal, 6 %, 60 and 100 from a fresh state, and nothing else.
    EXPECT_EQ(json::to_string(m.spots()[0]), json::to_string(clone::spot_record(true, to, m.from(0), 0.06, 60, 100)));

    // A click on the right or bottom edge places at 1; clone mode names its step.
    CloneUiState s = m.state();
    s.heal = false;
    s.selected.reset();
    m.set_state(s);
    harness.click(ImVec2(rect.max.x, rect.max.y));
    harness.frames(2);
    ASSERT_EQ(m.spots().size(), 2u);
    EXPECT_EQ(m.to(1), (Point{1, 1}));
    // x = 1 is past the middle, so the source goes left: 1 - 1.4 x 0.06 x 1.6 = 0.8656.
    EXPECT_EQ(m.from(1)[0], 1 - 1.4f * 0.06f * aspect);
    EXPECT_EQ(json::to_string(*m.spots()[1].as_object()->find("mode")), "\"clone\"");
    // Labels come newest first.
    EXPECT_EQ(m.labels_since(rows), (std::vector<std::string>{"Clone a spot", "Heal a spot"}));
    // Beside the photo: nothing.
    harness.click(ImVec2(rect.min.x - 20, (rect.min.y + rect.max.y) / 2));
    // Placing is still on here, so it is the position beside the photo that keeps the count at
    // two.
    harness.frames(2);
    EXPECT_EQ(m.spots().size(), 2u);
}

TEST(SpotsTool, PressAndDragPastSixPixelsChoosesTheSource) {
    VANTOREL_UI_HARNESS(harness, kShotW, kShotH);
    SpotPhoto m(harness);
    m.placing();
    const std::size_t rows = m.rows();
    const ImVec2 q = m.at({0.3f, 0.4f});
    // 5 px: the automatic source stays.
    harness.drag(q, ImVec2(q.x + 5, q.y), 5);
    harness.frames(2);
    ASSERT_EQ(m.spots().size(), 1u);
    EXPECT_EQ(m.from(0)[1], m.to(0)[1]) << "automatic source";
    // This is the check that tells the two cases apart, since a level drag would leave y equal
    // anyway: the automatic offset is 0.126 of the width, far more than 5 px.
    EXPECT_NEAR(m.from(0)[0] - m.to(0)[0], 1.4f * 0.06f * 1.5f, 1e-3f);
    EXPECT_EQ(m.labels_since(rows).size(), 1u);
    // 7 px and on: the source follows the pointer; the spot stays where the press began.
    const ImVec2 p = m.at({0.6f, 0.6f});
    // The drag goes down as well as left. An automatic source would share the spot's y, so it
    // could not pass for the chosen one.
    const ImVec2 end(p.x - 40, p.y + 30);
    harness.drag(p, end, 8);
    harness.frames(2);
    ASSERT_EQ(m.spots().size(), 2u);
    expect_near(m.to(1), m.on(p), 1e-5f, "to at the press");
    expect_near(m.from(1), m.on(end), 1e-5f, "from under the pointer");
    // The second drag moves in 8 steps yet adds a single history entry.
    EXPECT_EQ(m.labels_since(rows), (std::vector<std::string>{"Heal a spot", "Heal a spot"}));
    // Nothing of the press may stay behind after the release, or the next press would start from
    // old data.
    EXPECT_FALSE(m.state().pending);
    // Just past 6 px.
    const ImVec2 s = m.at({0.8f, 0.2f});
    // Straight down, so a source left at its automatic place would fail on both x and y.
    harness.drag(s, ImVec2(s.x, s.y + 7), 7);
    ASSERT_EQ(m.spots().size(), 3u);
    expect_near(m.from(2), m.on(ImVec2(s.x, s.y + 7)), 1e-5f, "7 px");
}

TEST(SpotsTool, AHandleDragMovesThatSpotPlacesNoneAndEnablesTheEdit) {
    VANTOREL_UI_HARNESS(harness, kShotW, kShotH);
    SpotPhoto m(harness);
    m.with_spots(R"([{"mode":"heal","from":[0.6,0.3],"to":[0.3,0.3],"size":0.05},
                     {"mode":"clone","from":[0.2,0.8],"to":[0.7,0.7]}])",
                 false);
    m.placing();
    const std::size_t rows = m.rows();
    // Spot 1 lies here. Placing is on, so the press could mean a new spot or a grab of this one,
    // and the existing handle has to win.
    const ImVec2 p = m.at({0.7f, 0.7f}), end(p.x + 30, p.y - 50);
    harness.drag(p, end, 6);
    harness.frames(2);
    ASSERT_EQ(m.spots().size(), 2u) << "the handle took the drag";
    expect_near(m.to(1), m.on(end), 1e-5f, "moved");
    expect_near(m.to(0), {0.3f, 0.3f}, 0, "the other spot");
    // The edit was loaded switched off; moving a spot switches it on, as otherwise the change
    // would not show.
    EXPECT_TRUE(m.first("clone")->enabled);
    EXPECT_EQ(m.state().selected, 1u);
    EXPECT_EQ(m.labels_since(rows), std::vector<std::string>{"Heal a spot"}) << "the mode of new spots names it";

    // The selected spot's source handle.
    const ImVec2 s = m.at({0.2f, 0.8f}), s_end(s.x + 20, s.y - 20);
    harness.drag(s, s_end, 4);
    expect_near(m.from(1), m.on(s_end), 1e-5f, "source moved");
    EXPECT_EQ(m.spots().size(), 2u);

    // Placing off: a click selects the spot it lies on and moves nothing.
    m.placing(false);
    // The whole list is compared, so a click that rewrote a point with a slightly different value
    // would also fail.
    const json::Array before = m.spots();
    harness.click(m.at({0.3f, 0.3f}));
    harness.frames(1);
    EXPECT_EQ(m.state().selected, 0u);
    EXPECT_EQ(m.spots(), before);
}

TEST(SpotsTool, EntriesOfOtherKindsNaNPointersAndAClosedCard) {
    VANTOREL_UI_HARNESS(harness, kShotW, kShotH);
    SpotPhoto m(harness);
    m.with_spots(R"([7, {"to":[0.2,0.2]}])");
    // The entry that is no object sits at the middle and can be selected and moved.
    const ImVec2 c = m.at({0.5f, 0.5f}), end(c.x + 40, c.y);
    // The entry 7 has no "to", so it reads as (0.5, 0.5) and its handle is there. Placing is off:
    // moving existing spots does not need it.
    harness.drag(c, end, 4);
    EXPECT_EQ(m.state().selected, 0u);
    ASSERT_TRUE(m.spots()[0].as_object());
    // The drag turns the 7 into an object with the moved point alone; no size, mode or source is
    // filled in.
    EXPECT_EQ(m.spots()[0].as_object()->size(), 1u);
    expect_near(m.to(0), m.on(end), 1e-5f, "an object holding the point");

    // A pointer that is no number changes nothing.
    m.placing();
    const Recipe before = m.app->recipe;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Comparisons with NaN are false, so a test that rejects points by asking whether they lie
    // outside the photo would let this one through.
    harness.click(ImVec2(nan, nan));
    harness.frames(2);
    EXPECT_EQ(m.app->recipe, before);

    // With the card closed the tool takes nothing: the photo pans under the drag and nothing is placed.
    m.app->open_tool_sections = {"light"};
    // Zoomed in and no longer fitted, the photo has room to pan, which shows who received the
    // drag.
    m.app->fit = false;
    m.app->zoom = 4;
    harness.frames(2);
    const ImVec2 mid = m.at({0.5f, 0.5f});
    harness.drag(mid, ImVec2(mid.x + 30, mid.y + 30), 4);
    // Placing was never switched off, so the closed card is what keeps the drag from adding a
    // spot.
    EXPECT_EQ(m.app->recipe, before);
    EXPECT_NE(m.app->edit.pan.x, 0) << "panned";
}

// The colour found in a ring's pixels along the row from `c` to the right at distances a..b.
std::vector<Pixel> row_pixels(CanvasPhoto& m, ImVec2 c, int a, int b) {
    std::vector<Pixel> out;
    for (int d = a; d <= b; ++d) out.push_back(m.pixel(ImVec2(c.x + float(d), c.y)));
    return out;
}

TEST(SpotsTool, RingsShadowsSelectionSourceAndSizes) {
    VANTOREL_UI_HARNESS(harness, kShotW, kShotH);
    SpotPhoto m(harness);
    // Sampled before any spot exists, as the reference for all "nothing drawn here" checks below.
    const Pixel photo = m.pixel(m.at({0.5f, 0.5f}));
    // One spot without a size, one far too small to see at scale, and one of 0.1 that is selected
    // later.
    m.with_spots(R"([{"from":[0.6,0.3],"to":[0.3,0.3]},
                     {"from":[0.2,0.8],"to":[0.7,0.7],"size":0.001},
                     {"from":[0.8,0.3],"to":[0.5,0.6],"size":0.1}])");
    const auto rect = m.rect();
    const float long_side = rect.max.x - rect.min.x;
    // Unselected: a grey ring on a dark one at r = long x size / 2 (0.05 without a size), no fill.
    const ImVec2 a = m.at({0.3f, 0.3f});
    // The size is a fraction of the long side and gives the diameter, hence the half: on a photo
    // 600 px wide, 0.05 means a radius of 15 px.
    const float r0 = long_side * 0.05f * 0.5f;
    // The red channel is enough to rank pixels, since the photo and the rings compared here are
    // grey, black or white.
    const auto brightest = [](const std::vector<Pixel>& v) {
        return std::ranges::max(v, {}, [](Pixel q) { return int(q.r); }).r;
    };
    const auto darkest = [](const std::vector<Pixel>& v) {
        return std::ranges::min(v, {}, [](Pixel q) { return int(q.r); }).r;
    };
    // Seven pixels centred on the expected radius, wide enough to catch both the grey ring and the
    // dark one.
    const std::vector<Pixel> around = row_pixels(m, a, int(r0) - 3, int(r0) + 3);
    // Blended from the inside out: the dark ring goes over the photo first, then the grey ring
    // over that result.
    const Pixel idle = over(ui::gui::Rgba{140, 140, 140, 140}, over(ui::gui::Rgba{0, 0, 0, 102}, photo));
    EXPECT_NEAR(brightest(around), idle.r, 12) << "the grey ring";
    EXPECT_LT(brightest(around), 200) << "not white";
    EXPECT_LT(darkest(around), photo.r - 25) << "the dark ring beside it";
    EXPECT_TRUE(m.pixel(ImVec2(a.x + r0 + 5, a.y)).near(photo, 3));
    EXPECT_TRUE(m.pixel(ImVec2(a.x + r0 - 5, a.y)).near(photo, 3));
    EXPECT_TRUE(m.pixel(a).near(photo, 3)) << "no fill";
    // A tiny spot still shows a 3 px ring.
    const ImVec2 b = m.at({0.7f, 0.7f});
    // By its size alone this ring would have a radius of 0.0005 of the long side, half a pixel on
    // a photo 1000 px wide.
    EXPECT_GT(brightest(row_pixels(m, b, 2, 4)), photo.r + 20);
    EXPECT_TRUE(m.pixel(ImVec2(b.x + 8, b.y)).near(photo, 3));
    // Not selected: no source shown.
    const ImVec2 src = m.at({0.8f, 0.3f});
    // This is the source of the third spot. The same pixel is checked again once that spot is
    // selected.
    EXPECT_TRUE(m.pixel(src).near(photo, 3));

    CloneUiState s;
    s.selected = 2;
    m.set_state(s);
    m.park();
    harness.frames(1);
    const auto& p = ui::theme::dark_palette();
    const ImVec2 c = m.at({0.5f, 0.6f});
    const float r2 = long_side * 0.1f * 0.5f;
    EXPECT_GT(brightest(row_pixels(m, c, int(r2) - 3, int(r2) + 3)), 225) << "the selected ring is white";
    EXPECT_TRUE(m.pixel(src).near(testing::pixel_of(p.accent), 3)) << "the source dot: " << m.pixel(src);
    // The source ring has the same radius as the spot's ring.
    std::vector<Pixel> source_ring = row_pixels(m, src, int(r2) - 1, int(r2) + 1);
    EXPECT_TRUE(std::ranges::any_of(source_ring, [&](Pixel q) { return !q.near(photo, 30); })) << "the source ring";
    // Dashes along the line from the source to the spot: some pixels lit, some gaps.
    int lit = 0, gaps = 0;
    // Samples 60 points from 0.3 to just under 0.7 of the way. The rings reach about 0.14 of the
    // line from either end (0.05 of the width on a line of 0.36), so what is counted is the dashes
    // alone.
    for (int i = 0; i < 60; ++i) {
        const float t = 0.3f + 0.4f * float(i) / 60;
        const Pixel q = m.pixel(ImVec2(src.x + (c.x - src.x) * t, src.y + (c.y - src.y) * t));
        (q.near(photo, 12) ? gaps : lit)++;
    }
    EXPECT_GT(lit, 15);
    EXPECT_GT(gaps, 10);
    testing::keep_shot(harness, "clone_selected_dark");
    m.app->dark = false;
    harness.frames(3);
    testing::keep_shot(harness, "clone_selected_light");
}

TEST(SpotsTool, ClosedCardDrawsNothing) {
    VANTOREL_UI_HARNESS(harness, kShotW, kShotH);
    SpotPhoto m(harness);
    m.with_spots(R"([{"from":[0.6,0.3],"to":[0.3,0.3],"size":0.1}])");
    const ImVec2 a = m.at({0.3f, 0.3f});
    // Size 0.1 halved, as a fraction of the long side.
    const float r = (m.rect().max.x - m.rect().min.x) * 0.05f;
    const Pixel shown = m.pixel(ImVec2(a.x + std::round(r), a.y));
    m.app->open_tool_sections = {"light"};
    harness.frames(2);
    const Pixel closed = m.pixel(ImVec2(a.x + std::round(r), a.y));
    EXPECT_FALSE(shown.near(closed, 8)) << shown << " " << closed;
    // The centre of a spot is never filled, so it shows the bare photo, and the place where the
    // ring was must now match it.
    EXPECT_TRUE(closed.near(m.pixel(a), 3));
}

// ---- The panel ----

// The panel alone in a window of its own over the App's frame, changing a copy of the "clone"
// edit's params that is written back as the card does.
struct PanelProbe {
    static constexpr float kX = 1100, kY = 120;
    ui::App& app;
    testing::UiHarness& h;
    float row_width = 548;  // a rail of 398 points: 0.1 % of size per point
    std::vector<bool> returned;
    void draw() {
        const ImVec2 pad = GImGui->Style.WindowPadding;
        ImGui::SetNextWindowPos(ImVec2(kX, kY));
        // The padding is added on both sides so that the content is exactly row_width wide; the
        // slider arithmetic depends on that.
        ImGui::SetNextWindowSize(ImVec2(row_width + 2 * pad.x, 520));
        ImGui::Begin("clone-probe", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        const Edit* e = ui::views::clone_ui::clone_edit(std::as_const(app.recipe));
        // Without a "clone" edit the panel works on default params. They are written back only on
        // a change, so merely drawing the panel does not add an edit.
        json::Object params = e ? e->params : tools::default_params("clone");
        const bool changed = clone::spots_panel(app, h.gui(), params, ui::theme::dark_palette());
        returned.push_back(changed);
        if (changed) ui::write_tool_params(app, *tools::find("clone"), std::move(params));
        ImGui::End();
    }
    // Seeds the hash with the window's own id, as ImGui does for a widget placed directly in a
    // window. The real card has more scopes in between.
    ImGuiID id(std::string_view text) const { return tools_fixture::hash(text, ImHashStr("clone-probe")); }
    // What lies down the window at `dx` from its content's left edge.
    tools_fixture::Spans column(float dx) {
        const ImVec2 pad = GImGui->Style.WindowPadding;
        // Moves down in steps of 4 points, so something thinner than that could slip between two
        // samples.
        return tools_fixture::scan(h, ImVec2(kX + pad.x + dx, kY + 2), ImVec2(0, 4), 90);
    }
    float left() const { return kX + GImGui->Style.WindowPadding.x; }
};

struct PanelApp : SpotPhoto {
    PanelProbe probe;
    // The base is constructed before probe, so app is ready when the reference to it is bound.
    explicit PanelApp(testing::UiHarness& h) : SpotPhoto(h), probe{*app, h, 548, {}} {
        // The callback keeps this object's address, so a PanelApp must stay where it was made for
        // as long as frames run.
        each_frame.push_back([this] { probe.draw(); });
        harness.frames(2);
    }
    void click(ImGuiID id, ImVec2 at) {
        harness.move_to(at);
        // Checks the hovered id before pressing, so a shifted layout fails here and does not click
        // another widget. A failed ASSERT leaves just this helper; the calling test carries on.
        ASSERT_EQ(GImGui->HoveredId, id) << at.x << "," << at.y;
        harness.click(at);
        harness.frames(2);
    }
};

TEST(SpotsPanel, RowsShownByStateAndTheCountInWords) {
    VANTOREL_UI_HARNESS(harness, kShotW, kShotH);
    PanelApp t(harness);
    EXPECT_EQ(clone::count_text(0), "0 spots");
    EXPECT_EQ(clone::count_text(1), "1 spot");
    EXPECT_EQ(clone::count_text(2), "2 spots");
    // Nothing selected, placing off: the first row and the count only.
    const float place_w = ui::widgets::theme_button_size(clone::kPlaceSpots).x;
    // A vertical line through the middle of the first button crosses that button and the
    // full-width rows under it, so one scan shows which rows exist.
    const tools_fixture::Spans first = t.probe.column(place_w / 2);
    EXPECT_TRUE(first.has(t.probe.id(clone::kPlaceSpots)));
    EXPECT_FALSE(first.has(t.probe.id("Size")));
    EXPECT_FALSE(first.has(t.probe.id(clone::kRemove)));
    EXPECT_EQ(first.order.size(), 1u) << "no slider, no Remove";

    // "Place spots": placing on, the sliders and the hint follow.
    const ImVec2 at = first.centre(t.probe.id(clone::kPlaceSpots));
    t.click(t.probe.id(clone::kPlaceSpots), at);
    EXPECT_TRUE(t.state().placing);
    // Scanned again because the rows moved and the button's label changed, and with the label its
    // id.
    const tools_fixture::Spans placing = t.probe.column(place_w / 2);
    EXPECT_TRUE(placing.has(t.probe.id(clone::kFinish)));
    for (const char* s : {"Size", "Softness", "Opacity"}) EXPECT_TRUE(placing.has(t.probe.id(s))) << s;
    testing::keep_shot(harness, "clone_panel_placing");
    // "Finish" ends it.
    t.click(t.probe.id(clone::kFinish), placing.centre(t.probe.id(clone::kFinish)));
    EXPECT_FALSE(t.state().placing);
}

TEST(SpotsPanel, ModeSizeAndRemoveActOnTheSelectedSpotAndNewOnes) {
    VANTOREL_UI_HARNESS(harness, kShotW, kShotH);
    PanelApp t(harness);
    t.with_spots(R"([{"mode":"heal","from":[0.6,0.3],"to":[0.3,0.3],"size":0.05,"softness":20,"opacity":70},
                     {"mode":"heal","from":[0.2,0.8],"to":[0.7,0.7]},
                     {"mode":"clone","from":[0.8,0.3],"to":[0.5,0.6]}])");
    CloneUiState s;
    // Spot 0 has its own softness and opacity, different from the defaults, so a mix-up between
    // spot and state would show.
    s.selected = 0;
    t.set_state(s);
    harness.frames(1);
    const std::size_t rows = t.rows();

    const float place_w = ui::widgets::theme_button_size(clone::kPlaceSpots).x;
    const float heal_w = ui::widgets::theme_button_size(clone::kHeal).x;
    // Centre of the third button in the row: two button widths, two gaps of 4, and half of its own
    // width.
    const float clone_x = place_w + 4 + heal_w + 4 + ui::widgets::theme_button_size(clone::kClone).x / 2;
    const tools_fixture::Spans buttons = t.probe.column(clone_x);
    ASSERT_TRUE(buttons.has(t.probe.id(clone::kClone)));
    t.click(t.probe.id(clone::kClone), buttons.centre(t.probe.id(clone::kClone)));
    EXPECT_EQ(json::to_string(*t.spots()[0].as_object()->find("mode")), "\"clone\"");
    // One click writes the mode twice, into the selected spot and into the state used for later
    // spots.
    EXPECT_FALSE(t.state().heal) << "new spots clone too";
    EXPECT_EQ(t.labels_since(rows), std::vector<std::string>{"Clone and heal"});

    // The sliders show the spot's own numbers; "Size" to 12 stores 0.12 in it and in the state.
    const tools_fixture::Spans sliders = t.probe.column(20);
    ASSERT_TRUE(sliders.has(t.probe.id("Size")));
    const float rail_start = t.probe.left() + ui::theme::Metrics::slider_label_min;
    const float y = sliders.centre(t.probe.id("Size")).y;
    // At 0.1 % per point, 118 points are 11.8 %; a rail that starts at 0.2 % then reads 12 %,
    // stored as the fraction 0.12.
    harness.move_to(ImVec2(rail_start + 118, y));
    harness.press(ImVec2(rail_start + 118, y));
    harness.release(ImVec2(rail_start + 118, y));
    harness.frames(2);
    EXPECT_EQ(*t.spots()[0].as_object()->find("size"), json::Value(0.12));
    EXPECT_EQ(t.state().size, 0.12);
    EXPECT_EQ(t.spots()[0].as_object()->find("softness")->as_number()->to_f64(), 20.0) << "kept";
    // The spot has 20 and the state 60. Moving "Size" must not copy the spot's other numbers into
    // the state.
    EXPECT_EQ(t.state().softness, 60.0) << "only the moved slider's value";

    // "Remove" of the first of three: two left, none selected.
    const float count_w = ui::theme::measure(ui::theme::TextStyle::Caption, "3 spots").x;
    const tools_fixture::Spans remove = t.probe.column(count_w + 8 + ui::widgets::theme_button_size(clone::kRemove).x / 2);
    ASSERT_TRUE(remove.has(t.probe.id(clone::kRemove)));
    t.click(t.probe.id(clone::kRemove), remove.centre(t.probe.id(clone::kRemove)));
    ASSERT_EQ(t.spots().size(), 2u);
    EXPECT_EQ(t.to(0), (Point{0.7f, 0.7f}));
    // The old second spot now has index 0. Keeping the selection would silently select it, and
    // another "Remove" would delete it.
    EXPECT_FALSE(t.state().selected);
    EXPECT_FALSE(t.probe.column(count_w + 8 + ui::widgets::theme_button_size(clone::kRemove).x / 2)
                     .has(t.probe.id(clone::kRemove)));
}

TEST(SpotsPanel, PlacingEndsCropKeepingItsCropAndEndsWithAnotherTool) {
    VANTOREL_UI_HARNESS(harness, kShotW, kShotH);
    PanelApp t(harness);
    t.app->start_crop();
    harness.frames(2);
    ASSERT_TRUE(t.app->crop_active);
    // Set straight in the recipe, with no history entry, before the rows are counted.
    t.app->recipe.geometry.crop = {0.1f, 0.1f, 0.5f, 0.5f};
    const std::size_t rows = t.rows();
    // Placing on while the crop tool and the hue drag are on: both end, the crop stays, no step.
    const float place_w = ui::widgets::theme_button_size(clone::kPlaceSpots).x;
    const tools_fixture::Spans first = t.probe.column(place_w / 2);
    ASSERT_TRUE(first.has(t.probe.id(clone::kPlaceSpots)));
    // Set by hand after the scan; the frame lets the app run with it before the click.
    t.app->edit.hue_drag = 'H';
    harness.frames(1);
    t.click(t.probe.id(clone::kPlaceSpots), first.centre(t.probe.id(clone::kPlaceSpots)));
    EXPECT_TRUE(t.state().placing);
    EXPECT_FALSE(t.app->crop_active);
    EXPECT_FALSE(t.app->edit.hue_drag);
    EXPECT_EQ(t.app->recipe.geometry.crop, (std::array<float, 4>{0.1f, 0.1f, 0.5f, 0.5f}));
    // Ending the crop this way keeps the rectangle but adds no history entry.
    EXPECT_EQ(t.rows(), rows) << "no crop step";

    // The brush started while placing: placing goes off in the next frame.
    t.app->brush_active = true;
    harness.frames(1);
    EXPECT_FALSE(t.state().placing);
    t.app->brush_active = false;
    const tools_fixture::Spans again = t.probe.column(place_w / 2);
    EXPECT_TRUE(again.has(t.probe.id(clone::kPlaceSpots))) << "the button reads Place spots again";
}

TEST(SpotsPanel, TheCloneCardRecordsItsSteps) {
    VANTOREL_UI_HARNESS(harness, kShotW, kShotH);
    tools_fixture::ToolsApp t(harness);
    t.app.tool_search = "clone";
    t.app.open_tool_sections = {"clone"};
    harness.frames(3);
    // In the real card the button is hashed under "spots" inside the card's scope, so the ids of
    // the probe window do not apply here.
    const ImGuiID place = tools_fixture::hash(clone::kPlaceSpots, tools_fixture::hash("spots", t.scope("clone")));
    // The 12 is the inset from the scan's left edge to the button row; clone_x below needs the
    // same.
    const tools_fixture::Spans col = t.column(ui::widgets::theme_button_size(clone::kPlaceSpots).x / 2 + 12, 3);
    ASSERT_TRUE(col.has(place));
    t.click(col.centre(place), place);
    EXPECT_TRUE(clone::load_state(harness.gui().memory()).placing);
    // Placing is part of the view state kept in memory, not of the recipe, so no edit appears
    // until there is a spot.
    EXPECT_FALSE(tools_fixture::first(t.app, "clone")) << "placing alone changes nothing";

    // "Clone" with a spot of a switched-off edit selected: the card stores it, switches the edit on
    // and records the tool's step.
    Recipe r;
    json::Object params;
    params.insert_or_assign("spots", json::Value(json::Array{clone::spot_record(true, {0.3f, 0.3f}, {0.4f, 0.3f}, 0.05, 60, 100)}));
    r.edits.push_back(Edit::new_("clone", params));
    r.edits[0].enabled = false;
    t.set_recipe(r);
    CloneUiState s;
    s.selected = 0;
    clone::store_state(harness.gui().memory(), s);
    harness.frames(2);
    // Counted after the recipe and state are set up, so the difference below is due to the click
    // alone.
    const std::size_t steps = t.steps();
    const ImGuiID clone_id = tools_fixture::hash(clone::kClone, tools_fixture::hash("spots", t.scope("clone")));
    const float clone_x = ui::widgets::theme_button_size(clone::kPlaceSpots).x + 4 +
                          ui::widgets::theme_button_size(clone::kHeal).x + 4 +
                          ui::widgets::theme_button_size(clone::kClone).x / 2 + 12;
    const tools_fixture::Spans buttons = t.column(clone_x, 3);
    ASSERT_TRUE(buttons.has(clone_id));
    t.click(buttons.centre(clone_id), clone_id);
    const Edit* e = tools_fixture::first(t.app, "clone");
    ASSERT_TRUE(e);
    EXPECT_TRUE(e->enabled);
    EXPECT_EQ(json::to_string(*clone::spot_list(e->params)[0].as_object()->find("mode")), "\"clone\"");
    // The new mode and the switched-on edit arrive together as one step, so a single undo entry
    // covers both.
    ASSERT_EQ(t.steps(), steps + 1);
    EXPECT_EQ(t.app.history_rows.front().label, "Clone and heal");
}

}  // namespace
}  // namespace vantorel::ui_test
