/*
 * Checks the Compare view in stages: first the functions that choose which photo ids are compared,
 * then the running app driven by keys and clicks, then the previews loaded in the background. The
 * app tests write the compared ids straight into the compare state and run a frame for the view to
 * react to them. A preview's id is in flight from the frame that starts it until a later Compare
 * frame takes the result in, as a texture or as a failure. Waiting therefore means running frames,
 * not only letting time pass. The last test goes through a headless screenshot instead of the
 * harness.
 */
#include "vantorel/ui/views/review/cull.hpp"

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include <gtest/gtest.h>

#include "ui_shots.hpp"
#include "vantorel/catalog/import.hpp"
#include "vantorel/testing/app_fixture.hpp"
#include "vantorel/testing/photo_files.hpp"
#include "vantorel/ui/app/headless.hpp"
#include "vantorel/ui/app/layout.hpp"
#include "vantorel/ui/gui/icons.hpp"
#include "vantorel/ui/gui/widgets.hpp"

namespace vantorel::ui_test {
namespace {

namespace cull = ui::views::cull;
namespace fs = std::filesystem;
using Ids = std::vector<std::int64_t>;
using ui::gui::Key;

// Two or more selected photos are taken in library order, four at most, with unlisted ids last.
// Otherwise a pair starts at the one selected photo, else the open one, else the first. At the end
// of the list the pair steps back: 16 gives 15 and 16.
TEST(CullChooseList, EntryCases) {
    const Ids lib{10, 11, 12, 13, 14, 15, 16};
    struct Case {
        const char* what;
        Ids selected;
        std::optional<std::int64_t> open;
        Ids want;
    };
    const Case cases[] = {
        {"nothing selected, nothing open", {}, std::nullopt, {10, 11}},
        {"nothing selected, the open photo anchors", {}, 13, {13, 14}},
        {"one selected, the last", {16}, std::nullopt, {15, 16}},
        {"one selected wins over the open photo", {12}, 15, {12, 13}},
        {"anchor outside the list starts at 0", {99}, std::nullopt, {10, 11}},
        {"six selected: the first four in library order", {16, 11, 15, 12, 13, 10}, std::nullopt, {10, 11, 12, 13}},
        {"selected outside the list come last", {99, 14, 11}, std::nullopt, {11, 14, 99}},
        {"two selected", {15, 12}, 10, {12, 15}},
    };
    for (const Case& c : cases) EXPECT_EQ(cull::choose_list(lib, c.selected, c.open), c.want) << c.what;
    // A library with fewer than two photos gives what it has; an open photo alone doesn't add an
    // id to an empty one.
    EXPECT_EQ(cull::choose_list(Ids{7}, Ids{}, std::nullopt), Ids{7});
    EXPECT_EQ(cull::choose_list(Ids{}, Ids{}, 3), Ids{});
}

// The batch is as large as the one compared and starts after its last photo in library order,
// whatever order the ids are given in: {3, 1, 2} goes on with 4, 5, 6. A shorter batch is accepted
// down to two, since one photo can't be compared.
TEST(CullNextBatch, AfterTheLastComparedPhoto) {
    const Ids lib{1, 2, 3, 4, 5, 6, 7};
    struct Case {
        const char* what;
        Ids compared;
        std::optional<Ids> want;
    };
    const Case cases[] = {
        {"k after the last", {1, 2}, Ids{3, 4}},
        {"the last in library order counts", {3, 1, 2}, Ids{4, 5, 6}},
        {"fewer at the end", {2, 3, 4}, Ids{5, 6, 7}},
        {"three compared, two left", {3, 4, 5}, Ids{6, 7}},
        {"one left gives none", {5, 6}, std::nullopt},
        {"none left gives none", {6, 7}, std::nullopt},
        {"ids outside the list ignored", {99, 2}, Ids{3, 4}},
        {"none in the list", {98, 99}, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(cull::next_batch(c.compared, lib), c.want) << c.what;
}

// The search starts outside the whole compared group, not beside the replaced photo: with {2, 5,
// 3} and +1 the answer is 6, although 4 is free. The new photo takes the place of the old one and
// the others keep theirs.
TEST(CullReplacement, WalksPastComparedPhotos) {
    const Ids lib{1, 2, 3, 4, 5, 6};
    using Want = std::optional<std::pair<Ids, std::int64_t>>;
    // `want` pairs the new list with the id that was brought in.
    struct Case {
        const char* what;
        Ids compared;
        std::int64_t photo;
        int direction;
        Want want;
    };
    const Case cases[] = {
        {"+1 after the last", {2, 3}, 2, +1, Want{{{4, 3}, 4}}},
        {"+1 walks past compared", {2, 5, 3}, 3, +1, Want{{{2, 5, 6}, 6}}},
        {"+1 none left", {5, 6}, 5, +1, std::nullopt},
        {"-1 before the first", {4, 5}, 5, -1, Want{{{4, 3}, 3}}},
        {"-1 none before", {1, 2}, 1, -1, std::nullopt},
        {"-1 walks past compared", {3, 2, 5}, 5, -1, Want{{{3, 2, 1}, 1}}},
        {"no compared photo listed", {98, 99}, 98, +1, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(cull::replacement(c.compared, lib, c.photo, c.direction), c.want) << c.what;
}

// The search begins after the last compared photo, so {2, 4} gives 5 and not the gap at 3. It goes
// back to the start only when nothing is left behind it. With every photo compared there is no
// candidate.
TEST(CullAddCandidate, AfterTheLastThenWrapping) {
    const Ids lib{1, 2, 3, 4, 5};
    EXPECT_EQ(cull::add_candidate(Ids{1, 2}, lib), 3);
    EXPECT_EQ(cull::add_candidate(Ids{2, 4}, lib), 5);
    EXPECT_EQ(cull::add_candidate(Ids{4, 5}, lib), 1) << "wraps to the first uncompared";
    EXPECT_EQ(cull::add_candidate(Ids{98, 99}, lib), 1);
    EXPECT_EQ(cull::add_candidate(Ids{1, 2, 3, 4, 5}, lib), std::nullopt);
}

TEST(CullShownSize, FitAndOneHundredPercent) {
    using P = std::pair<float, float>;
    // 5120 x 3840 from a 2560 x 1920 preview in a 1000 x 800 inner area.
    EXPECT_EQ(cull::shown_size(2560, 1920, 1000, 800, 5120, true, 1.0f), (P{5120, 3840}));
    // On a display scale of 2, one image pixel takes half a point, so 5120 x 3840 pixels fill 2560
    // x 1920 points.
    EXPECT_EQ(cull::shown_size(2560, 1920, 1000, 800, 5120, true, 2.0f), (P{2560, 1920}));
    // The tighter side decides: 1000 / 2560 is about 0.39 and 800 / 1920 about 0.42, so the width
    // fills the area and the height becomes 750.
    EXPECT_EQ(cull::shown_size(2560, 1920, 1000, 800, 5120, false, 1.0f), (P{1000, 750}));
    // Smaller than its pane at 100 %: stays fitted.
    EXPECT_EQ(cull::shown_size(2560, 1920, 1000, 800, 400, true, 1.0f), (P{1000, 750}));
    // No size in the catalog: one texture pixel per pixel.
    EXPECT_EQ(cull::shown_size(2560, 1920, 1000, 800, 0, true, 1.0f), (P{2560, 1920}));
    // A texture side of 0 counts as 1.
    EXPECT_EQ(cull::shown_size(0, 0, 100, 50, 0, false, 1.0f), (P{50, 50}));
}

constexpr std::uint32_t kW = 1280, kH = 800;

// A library of six photos shown in Compare, the first two compared.
struct CullApp {
    // Declared before the app and so destroyed after it: the library has to last as long as the
    // app that was opened on it.
    Library lib;
    Ids ids;
    std::unique_ptr<ui::App> app;

    // The files are named by single letters, so `count` must not go beyond 26. The harness body
    // captures `this`, which means the object must stay in place while frames run. The two frames
    // let the view enter Compare and choose its photos.
    explicit CullApp(testing::UiHarness& harness, std::size_t count = 6) {
        std::vector<std::string> names;
        for (std::size_t i = 0; i < count; ++i) names.push_back(std::string(1, static_cast<char>('a' + i)) + ".jpg");
        ids = lib.add_jpegs(names);
        auto o = lib.options();
        o.view = ui::ViewMode::Compare;
        auto made = make_app(harness, o);
        EXPECT_TRUE(made);
        app = std::move(*made);
        harness.set_body([this](ui::gui::Gui& gui) { app->ui_frame(gui, {false}); });
        harness.frames(2);
    }
    // The ids in the order the app lists them, which is the order the view steps through. The
    // tests index this list, not the order of adding.
    Ids library() const {
        Ids out;
        for (const auto& r : app->photos) out.push_back(r.id);
        return out;
    }
    // Reads the catalog and not the app's rows, so a test sees what was really written. A failed
    // read is reported here and gives None.
    catalog::PickFlag stored_flag(std::int64_t id) {
        const std::int64_t one[] = {id};
        auto rows = app->catalog.photos_by_ids(one);
        EXPECT_TRUE(rows && rows->size() == 1);
        return rows && !rows->empty() ? rows->front().flag : catalog::PickFlag::None;
    }
};

// The pane row's geometry of n panes in the harness window.
struct Panes {
    float top, width, height;
    // 12 points of margin, then 8 between panes: with two panes 624 wide the second starts at 12 +
    // 632 = 644.
    float left(std::size_t i) const { return 12 + static_cast<float>(i) * (width + 8); }
    ImVec2 centre(std::size_t i) const { return {left(i) + width / 2, top + height / 2}; }
};
Panes panes(testing::UiHarness& harness, std::size_t n) {
    // The frame height comes from the current ImGui context, so the harness's own has to be set
    // first.
    ImGui::SetCurrentContext(harness.gui().context());
    const float frame_h = ImGui::GetFrameHeight();
    const float top = ui::views::kTopBarHeight + 12 + frame_h + 8;
    const float h = static_cast<float>(kH) - 12 - top;
    const auto nf = static_cast<float>(n);
    // Two panes: (1280 - 24 - 8) / 2 = 624. Three: 1240 / 3, rounded down to 413. The footer takes
    // 34 points below the picture, which stays at least 80 high. The tests click and sample by
    // these numbers, so they have to follow the view's layout.
    return {top, std::floor((static_cast<float>(kW) - 24 - 8 * (nf - 1)) / nf), std::max(h - 34, 80.0f)};
}

// The pan starts at the middle of the picture, 0.5 on both axes.
TEST(CompareView, EnteringComparesTheFirstTwoAndOpensTheFirst) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    CullApp c(harness);
    const Ids lib = c.library();
    ASSERT_EQ(lib.size(), 6u);
    EXPECT_EQ(c.app->compare_state.ids, (Ids{lib[0], lib[1]}));
    EXPECT_EQ(c.app->open_photo_id, lib[0]);
    EXPECT_EQ(c.app->compare_state.pan, (std::pair{0.5f, 0.5f}));
}

TEST(CompareView, KeysAsATable) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    CullApp c(harness);
    const Ids lib = c.library();
    struct Case {
        const char* what;
        Ids ids;
        std::size_t open;  // index into the library
        Key key;
        ui::gui::Modifiers mods;
        Ids want_ids;
        std::size_t want_open;
        std::vector<std::pair<std::size_t, catalog::PickFlag>> flags;  // library index, stored flag
        bool zoom;
    };
    using F = catalog::PickFlag;
    const ui::gui::Modifiers none{}, shift{.shift = true}, ctrl{.ctrl = true};
    // The ids are indices into the library. An open photo that isn't compared counts as standing
    // at the first pane: Right goes to the second, and Left wraps to the last. After K the next
    // batch replaces both photos, and the first of it opens.
    const Case cases[] = {
        {"Right", {0, 1, 2}, 1, Key::Right, none, {0, 1, 2}, 2, {}, false},
        {"Right wraps", {0, 1, 2}, 2, Key::Right, none, {0, 1, 2}, 0, {}, false},
        {"Left wraps", {0, 1, 2}, 0, Key::Left, none, {0, 1, 2}, 2, {}, false},
        {"Right from an uncompared open photo", {0, 1, 2}, 4, Key::Right, none, {0, 1, 2}, 1, {}, false},
        {"Left from an uncompared open photo", {0, 1, 2}, 4, Key::Left, none, {0, 1, 2}, 2, {}, false},
        {"Down replaces after the last", {0, 1}, 0, Key::Down, none, {2, 1}, 2, {}, false},
        {"Up replaces before the first", {3, 4}, 4, Key::Up, none, {3, 2}, 2, {}, false},
        {"P picks and stays", {0, 1}, 1, Key::P, none, {0, 1}, 1, {{1, F::Pick}}, false},
        {"P with Shift still picks", {0, 1}, 0, Key::P, shift, {0, 1}, 0, {{0, F::Pick}}, false},
        {"X rejects and moves on", {0, 1}, 0, Key::X, none, {2, 1}, 2, {{0, F::Reject}}, false},
        {"K keeps the marked one", {0, 1}, 1, Key::K, none, {2, 3}, 2, {{0, F::Reject}, {1, F::Pick}}, false},
        {"Z zooms", {0, 1}, 0, Key::Z, none, {0, 1}, 0, {}, true},
        {"Space zooms", {0, 1}, 0, Key::Space, none, {0, 1}, 0, {}, true},
        {"Ctrl+P flags nothing", {0, 1}, 0, Key::P, ctrl, {0, 1}, 0, {{0, F::None}}, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // Each case starts from unflagged photos; the reload brings the app's rows in line with
        // the catalog written here.
        for (const std::int64_t id : lib) (void)c.app->catalog.set_flag(id, F::None);
        c.app->reload_photos();
        c.app->print_window_open = false;
        c.app->compare_state.zoom = false;
        c.app->compare_state.ids.clear();
        for (const std::size_t i : k.ids) c.app->compare_state.ids.push_back(lib[i]);
        c.app->open_photo(lib[k.open]);
        // Lets the view settle on the new ids and open photo before the key arrives.
        harness.frame();
        harness.key(k.key, k.mods);
        Ids want;
        for (const std::size_t i : k.want_ids) want.push_back(lib[i]);
        EXPECT_EQ(c.app->compare_state.ids, want);
        EXPECT_EQ(c.app->open_photo_id, lib[k.want_open]);
        EXPECT_EQ(c.app->compare_state.zoom, k.zoom);
        // Cases with no entries in `flags` leave the catalog unchecked; the Ctrl+P case lists None
        // on purpose.
        for (const auto& [i, f] : k.flags) EXPECT_EQ(c.stored_flag(lib[i]), f) << "photo " << i;
        if (k.mods.ctrl) {
            EXPECT_TRUE(c.app->print_window_open) << "Ctrl+P still opens the Print list";
        }
    }
}

TEST(CompareView, PAndXNeverClearAndOnlyTheFirstKeyActs) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    CullApp c(harness);
    const Ids lib = c.library();
    // With this off a pick stays on its photo, so the second P reaches the same one. On the footer
    // button a second Pick clears the flag instead.
    c.app->compare_state.go_on = false;
    harness.key(Key::P);
    harness.key(Key::P);
    EXPECT_EQ(c.stored_flag(lib[0]), catalog::PickFlag::Pick) << "a second P keeps the pick";
    // Z and Right in one frame: Right comes first in the order and acts alone; Z stays unconsumed.
    harness.queue_key(Key::Z);
    // Queued after Z and still the one that acts: the view's own order of keys decides, not the
    // order of arrival.
    harness.queue_key(Key::Right);
    harness.frame();
    EXPECT_EQ(c.app->open_photo_id, lib[1]);
    EXPECT_FALSE(c.app->compare_state.zoom);
    EXPECT_FALSE(harness.last_input().pressed(Key::Right)) << "the acting key is consumed";
}

TEST(CompareView, AFocusedTextFieldBlocksTheKeys) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    CullApp c(harness);
    const Ids lib = c.library();
    // The top bar's search field takes the keyboard focus.
    ImGui::SetCurrentContext(harness.gui().context());
    // Replaces the fixture's body, so the app has to be drawn here as well. The input asks for the
    // focus only in the frame its window appears and then keeps it.
    harness.set_body([&](ui::gui::Gui& gui) {
        c.app->ui_frame(gui, {false});
        ImGui::SetNextWindowPos(ImVec2(400, 400));
        ImGui::Begin("typing", nullptr, ImGuiWindowFlags_NoSavedSettings);
        static char text[16] = "";
        if (ImGui::IsWindowAppearing()) ImGui::SetKeyboardFocusHere();
        ImGui::InputText("##t", text, sizeof text);
        ImGui::End();
    });
    // Gives the field time to take the focus before the key is sent.
    harness.frames(3);
    harness.key(Key::X);
    // Unblocked, X would have rejected this photo and put the third one in its pane.
    EXPECT_EQ(c.stored_flag(lib[0]), catalog::PickFlag::None);
    EXPECT_EQ(c.app->compare_state.ids, (Ids{lib[0], lib[1]}));
}

TEST(CompareView, PanesBordersAndTheRejectTint) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    CullApp c(harness);
    const Ids lib = c.library();
    const auto& p = ui::theme::dark_palette();
    // Thumbnails arrive through the job channel.
    ASSERT_TRUE(drain_until(*c.app, harness.gui(), [&] {
        harness.frame();
        return c.app->thumb_cache.textures.contains(lib[0]) && c.app->thumb_cache.textures.contains(lib[1]);
    }));
    // The top bar keeps the pointer off the panes, so no hover effect changes the sampled pixels.
    harness.move_to(ImVec2(kW / 2.0f, 5));
    harness.frame();
    const Panes g = panes(harness, 2);
    EXPECT_EQ(g.width, (kW - 24 - 8) / 2.0f);
    const auto px = [&](float x, float y) {
        return harness.pixel(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
    };
    // The current pane's 2 px accent border, the other's 1 px line.
    const float mid = g.top + g.height / 2;
    // The first photo is open, so its pane has the accent on two pixels side by side. The other's
    // line is a single pixel, and the next one already shows the panel.
    EXPECT_EQ(px(g.left(0), mid), testing::pixel_of(p.accent));
    EXPECT_EQ(px(g.left(0) + 1, mid), testing::pixel_of(p.accent));
    EXPECT_EQ(px(g.left(1), mid), testing::pixel_of(p.line));
    EXPECT_EQ(px(g.left(1) + 1, mid), testing::pixel_of(p.panel));
    // Between the panes: the view's background.
    EXPECT_EQ(px(g.left(1) - 4, mid), testing::pixel_of(p.canvas));
    // The same pixel is read again once the photo is flagged, to compare it with itself.
    const auto before = px(g.centre(1).x, g.centre(1).y);
    testing::keep_shot(harness, "compare_two_panes_dark");
    c.app->compare_set_flag(lib[1], 2);
    // Flagging can bring another photo into the pane, as the X key does above. The pair is put
    // back so that the pane shows the flagged photo again.
    c.app->compare_state.ids = {lib[0], lib[1]};
    harness.frames(2);
    const auto after = px(g.centre(1).x, g.centre(1).y);
    // The tint keeps 110/255 of each channel: 200 becomes about 86. The margin of 2 allows for
    // rounding.
    EXPECT_NEAR(after.r, before.r * 110 / 255.0, 2);
    EXPECT_NEAR(after.g, before.g * 110 / 255.0, 2);
    EXPECT_NEAR(after.b, before.b * 110 / 255.0, 2);
    c.app->open_photo(lib[0]);
    c.app->dark = false;
    harness.frames(2);
    testing::keep_shot(harness, "compare_two_panes_light");
}

TEST(CompareView, OnePhotoHasNothingToCompare) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    CullApp c(harness, 1);
    // There is no second photo to fill up with, so the list stays at one id.
    EXPECT_EQ(c.app->compare_state.ids.size(), 1u);
    testing::keep_shot(harness, "compare_nothing_dark");
}

// ---- Footers and header by clicks ----

// The centre of a footer's k-th item from the right of pane i ("×" when shown, "Reject", "Pick").
ImVec2 footer_item(testing::UiHarness& harness, const Panes& g, std::size_t pane,
                   const std::vector<std::string>& from_right, std::size_t k) {
    ImGui::SetCurrentContext(harness.gui().context());
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    // The buttons are laid out from the pane's right edge, so the walk goes leftwards over the k
    // items before the wanted one, each with its spacing. For "Reject" beside a cross, that is the
    // cross's width and one gap. Half the button's own width then leads to its centre; 17 is the
    // middle of the 34 point footer.
    float right = g.left(pane) + g.width;
    for (std::size_t j = 0; j < k; ++j) right -= ui::widgets::theme_button_size(from_right[j]).x + spacing;
    const float w = ui::widgets::theme_button_size(from_right[k]).x;
    return {right - w / 2, g.top + g.height + 17};
}

TEST(CompareView, FooterPickRejectAndTakeOutAsATable) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    CullApp c(harness);
    const Ids lib = c.library();
    using F = catalog::PickFlag;
    struct Case {
        const char* what;
        Ids ids;
        bool go_on;
        std::size_t pane;
        std::string button;
        int clicks;
        Ids want_ids;
        std::size_t want_open;
        F want_flag;  // of the clicked pane's photo
    };
    // Unlike P, the Pick button toggles. Reject moves on even with `go_on` off, while Pick moves
    // on only with it on.
    const Case cases[] = {
        {"Pick only flags", {0, 1}, false, 1, "Pick", 1, {0, 1}, 1, F::Pick},
        {"a second Pick clears without moving", {0, 1}, false, 1, "Pick", 2, {0, 1}, 1, F::None},
        {"Reject moves on", {0, 1}, false, 0, "Reject", 1, {2, 1}, 2, F::Reject},
        {"Pick moves on with Go on after a pick", {0, 1}, true, 0, "Pick", 1, {2, 1}, 2, F::Pick},
        {"the cross takes out and writes nothing", {0, 1, 2}, false, 2, "\u00d7", 1, {0, 1}, 0, F::None},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        for (const std::int64_t id : lib) (void)c.app->catalog.set_flag(id, F::None);
        c.app->reload_photos();
        auto& st = c.app->compare_state;
        st.go_on = k.go_on;
        st.ids.clear();
        for (const std::size_t i : k.ids) st.ids.push_back(lib[i]);
        c.app->open_photo(lib[0]);
        harness.frames(2);
        const Panes g = panes(harness, k.ids.size());
        std::vector<std::string> from_right;
        // The cross is there only with more than two panes, since two are the least to compare.
        // Leaving it out here would put the other buttons' positions off.
        if (k.ids.size() > 2) from_right.push_back("\u00d7");
        from_right.insert(from_right.end(), {"Reject", "Pick"});
        // The button has to be in the list; a name that isn't would give an index past its end.
        const auto at = std::ranges::find(from_right, k.button) - from_right.begin();
        const ImVec2 point = footer_item(harness, g, k.pane, from_right, static_cast<std::size_t>(at));
        // Kept before the clicks, because moving on puts another id at this place.
        const std::int64_t clicked = st.ids[k.pane];
        for (int i = 0; i < k.clicks; ++i) harness.click(point);
        harness.frame();
        Ids want;
        for (const std::size_t i : k.want_ids) want.push_back(lib[i]);
        EXPECT_EQ(st.ids, want);
        EXPECT_EQ(c.app->open_photo_id, lib[k.want_open]);
        EXPECT_EQ(c.stored_flag(clicked), k.want_flag);
    }
}

TEST(CompareView, KeepThisOneAndLibraryInTheHeader) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    CullApp c(harness);
    const Ids lib = c.library();
    auto& st = c.app->compare_state;
    ImGui::SetCurrentContext(harness.gui().context());
    // The middle of the header row, which starts 12 points below the top bar and is one frame
    // high.
    const float row = ui::views::kTopBarHeight + 12 + ImGui::GetFrameHeight() / 2;
    const ImVec2 keep_size = ui::widgets::icon_text_button_size(ui::icons::Icon::None, "Keep this one");
    const ImVec2 keep(kW - 12 - keep_size.x / 2, row);
    c.app->open_photo(lib[1]);
    st.zoom = true;
    harness.frame();
    harness.click(keep);
    harness.frame();
    EXPECT_EQ(c.stored_flag(lib[0]), catalog::PickFlag::Reject);
    EXPECT_EQ(c.stored_flag(lib[1]), catalog::PickFlag::Pick);
    EXPECT_EQ(st.ids, (Ids{lib[2], lib[3]}));
    EXPECT_EQ(c.app->open_photo_id, lib[2]);
    // The next batch starts fitted, even when the last one was viewed at 100 %.
    EXPECT_FALSE(st.zoom);
    // With the open photo taken out of the comparison it does nothing.
    c.app->open_photo(lib[5]);
    harness.frame();
    harness.click(keep);
    EXPECT_EQ(st.ids, (Ids{lib[2], lib[3]}));
    // This photo would have been flagged if the button still acted on the compared pair.
    EXPECT_EQ(c.stored_flag(lib[2]), catalog::PickFlag::None);
    // "Library" leaves with exactly the compared photos selected.
    c.app->selection = {lib[0], lib[4]};
    harness.click(ImVec2(12 + 20, row));
    EXPECT_EQ(c.app->view, ui::ViewMode::Library);
    // The selection set just before is replaced, not added to: neither of its photos remains.
    EXPECT_EQ(c.app->selection, (std::set<std::int64_t>{lib[2], lib[3]}));
}

// ---- Pane previews ----

// Frames of the harness until `done` holds, for up to 10 s.
template <class Done>
bool frames_until(testing::UiHarness& harness, Done done) {
    // The steady clock keeps the limit independent of changes to the system time. `done` is asked
    // after each frame, as a frame is what takes finished work in; the short sleep leaves time for
    // the workers.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
        harness.frame();
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

fs::path path_of(const ui::App& app, std::int64_t id) {
    const auto* row = app.photo_row(id);
    // An id without a row gives an empty path.
    return row ? fs::path(row->path) : fs::path();
}

TEST(ComparePreviews, ASmallPhotoComesEnlargedTo2560AndThePaneShowsIt) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    CullApp c(harness);
    const Ids lib = c.library();
    // The first pair's loading is over before anything changes, so `in_flight` afterwards holds
    // the new pair alone.
    ASSERT_TRUE(frames_until(harness, [&] { return c.app->compare_state.in_flight.empty(); }));
    // The file is replaced before its photo is compared for the first time, so the preview is made
    // from this size.
    testing::write_jpeg(path_of(*c.app, lib[2]), 1000, 500);
    c.app->selection = {lib[2], lib[3]};
    c.app->compare_state.ids = {lib[2], lib[3]};
    harness.frame();
    auto& st = c.app->compare_state;
    // One frame is enough to start both.
    EXPECT_EQ(st.in_flight, (std::set<std::int64_t>{lib[2], lib[3]}));
    ASSERT_TRUE(frames_until(harness, [&] { return st.textures.size() == 2; }));
    EXPECT_TRUE(st.in_flight.empty());
    const auto named = harness.gui().textures().find(fmt::format("cull-{}", lib[2]));
    ASSERT_TRUE(named);
    EXPECT_EQ(*named, st.textures.at(lib[2]));
    const auto size = harness.gui().textures().texture_size(*named);
    ASSERT_TRUE(size);
    // The longer side grows from 1000 to 2560, by 2.56, and 500 * 2.56 = 1280 keeps the shape.
    EXPECT_EQ(size->width, 2560u);
    EXPECT_EQ(size->height, 1280u);
    EXPECT_TRUE(ui::headless::view_ready(*c.app));
}

TEST(ComparePreviews, LeavingBeforeThePreviewsArriveAndComingBackTakesThemIn) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    CullApp c(harness);
    const Ids lib = c.library();
    auto& st = c.app->compare_state;
    ASSERT_TRUE(frames_until(harness, [&] { return st.in_flight.empty(); }));
    c.app->selection = {lib[2], lib[3]};
    st.ids = {lib[2], lib[3]};
    harness.frame();
    // A copy, to show later that the set didn't change while away.
    const auto started = st.in_flight;
    ASSERT_EQ(started.size(), 2u);
    // Away in the Library while both decode: nothing is taken in there.
    c.app->view = ui::ViewMode::Library;
    harness.frames(40);
    // Long enough for the decoding to finish, so that what keeps the ids in flight is the missing
    // Compare frame and not a slow worker.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(st.in_flight, started);
    EXPECT_TRUE(st.textures.empty());
    c.app->view = ui::ViewMode::Compare;
    harness.frame();
    EXPECT_EQ(st.ids, (Ids{lib[2], lib[3]}));
    ASSERT_TRUE(frames_until(harness, [&] { return st.textures.size() == 2; }));
    EXPECT_TRUE(st.in_flight.empty()) << "the waiting previews were taken in; no second worker started";
}

TEST(ComparePreviews, PhotosTakenOutAreFreedAndLoadAgainWhenComparedAgain) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    CullApp c(harness);
    const Ids lib = c.library();
    auto& st = c.app->compare_state;
    const std::string name4 = fmt::format("cull-{}", lib[4]);
    ASSERT_TRUE(frames_until(harness, [&] { return st.in_flight.empty(); }));
    c.app->selection = {lib[2], lib[3], lib[4]};
    st.ids = {lib[2], lib[3], lib[4]};
    harness.frame();
    ASSERT_TRUE(st.in_flight.contains(lib[4]));
    // Taken out while its preview loads: made and freed in the frame that takes it in.
    st.ids = {lib[2], lib[3]};
    // An id leaves `in_flight` when its result is taken in, even if the photo is no longer
    // compared.
    ASSERT_TRUE(frames_until(harness, [&] { return st.in_flight.empty(); }));
    harness.frame();
    EXPECT_EQ(st.textures.size(), 2u);
    EXPECT_FALSE(st.textures.contains(lib[4]));
    // Looked up by name as well, since the state could forget a texture that the registry still
    // holds.
    EXPECT_FALSE(harness.gui().textures().find(name4));
    // Compared again: loaded again.
    st.ids = {lib[2], lib[3], lib[4]};
    harness.frame();
    EXPECT_TRUE(st.in_flight.contains(lib[4]));
    ASSERT_TRUE(frames_until(harness, [&] { return st.textures.contains(lib[4]); }));
    // Taken out after arrival: its texture goes in that frame and comes back on the next comparison.
    st.ids = {lib[2], lib[3]};
    harness.frames(2);
    EXPECT_FALSE(harness.gui().textures().find(name4));
    st.ids = {lib[2], lib[3], lib[4]};
    harness.frame();
    EXPECT_TRUE(st.in_flight.contains(lib[4]));
    ASSERT_TRUE(frames_until(harness, [&] { return st.textures.contains(lib[4]); }));
}

TEST(ComparePreviews, AMissingFileFailsOnceAndIsNeverTriedAgain) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    CullApp c(harness);
    const Ids lib = c.library();
    auto& st = c.app->compare_state;
    const fs::path gone = path_of(*c.app, lib[5]);
    // Removed before the photo is compared, so its first load already fails.
    fs::remove(gone);
    c.app->selection = {lib[4], lib[5]};
    st.ids = {lib[4], lib[5]};
    // Waits for the neighbour too: one failure must not hold up the other pane.
    ASSERT_TRUE(frames_until(harness, [&] { return st.failed.contains(lib[5]) && st.textures.contains(lib[4]); }));
    EXPECT_FALSE(st.in_flight.contains(lib[5]));
    EXPECT_TRUE(ui::headless::view_ready(*c.app)) << "a failed preview is settled";
    // The file comes back: the failure stands while the App lives.
    testing::write_jpeg(gone, 40, 30);
    // Frames, a pause and frames again would show a second attempt either as an id in flight or as
    // a finished texture.
    harness.frames(20);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    harness.frames(5);
    EXPECT_FALSE(st.textures.contains(lib[5]));
    EXPECT_FALSE(st.in_flight.contains(lib[5]));
}

TEST(ComparePreviews, ReadinessWaitsForEveryPreviewWithARecord) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    CullApp c(harness);
    const Ids lib = c.library();
    auto& st = c.app->compare_state;
    ASSERT_TRUE(frames_until(harness, [&] { return st.textures.size() == 2; }));
    EXPECT_TRUE(ui::headless::view_ready(*c.app)) << "all loaded";
    // The first photo keeps its texture, so only the second one has to load.
    st.ids = {lib[0], lib[3]};
    harness.frame();
    EXPECT_FALSE(ui::headless::view_ready(*c.app)) << "one in flight";
    ASSERT_TRUE(frames_until(harness, [&] { return st.textures.contains(lib[3]); }));
    st.ids = {lib[0], 999999};
    harness.frame();
    EXPECT_TRUE(st.unknown.contains(999999));
    EXPECT_TRUE(ui::headless::view_ready(*c.app)) << "an id without a record has nothing to wait for";
    // Only the first photo's texture is left: the one for the photo just taken out was freed.
    EXPECT_EQ(st.textures.size(), 1u);
}

TEST(ComparePreviews, TheHeadlessScreenshotWaitsForBothPanesPreviews) {
    Library lib;
    std::filesystem::create_directories(lib.photos);
    std::vector<std::filesystem::path> paths;
    for (const char* name : {"a.jpg", "b.jpg"}) {
        testing::write_quadrants(lib.photos / name);
        paths.push_back(std::filesystem::canonical(lib.photos / name));
    }
    {
        // The inner scope closes this catalog before the headless run works on the same library.
        auto cat = catalog::Catalog::open(lib.catalog);
        ASSERT_TRUE(cat);
        ASSERT_TRUE(catalog::import::import_files(*cat, paths));
    }
    ui::LaunchOptions o = lib.options();
    o.view = ui::ViewMode::Compare;
    const fs::path path = lib.dir / "compare.png";
    VANTOREL_SCREENSHOT(shot, o, path, 1440, 900);
    if (const char* folder = std::getenv("VANTOREL_UI_SHOTS"))
        fs::copy_file(path, fs::path(folder) / "headless-compare.png", fs::copy_options::overwrite_existing);
    const auto& p = ui::theme::dark_palette();
    // The first pane's accent outline at x = 12 gives its top and bottom.
    int top = -1, bottom = -1;
    for (int y = 40; y < 900; ++y)
        if (shot.at(12, y) == testing::pixel_of(p.accent)) {
            // The first match is kept as the top, and the last one overwrites the bottom until the
            // scan ends.
            if (top < 0) top = y;
            bottom = y;
        }
    ASSERT_GT(top, 0);
    const float pane_w = (1440 - 24 - 8) / 2.0f;
    // A 3:2 picture fitted into the pane's inner area: as wide as it.
    const float pw = pane_w - 12, ph = pw * 2 / 3;
    // The picture is centred in the pane, so the middle of the outline is the middle of the
    // picture.
    const float cy = (top + bottom) / 2.0f;
    const std::array<std::array<std::uint8_t, 3>, 4> colours = {
        std::array<std::uint8_t, 3>{200, 40, 40}, {40, 180, 60}, {40, 60, 200}, {220, 220, 220}};
    for (int pane = 0; pane < 2; ++pane) {
        // With panes 704 wide the centres are at 12 + 352 = 364 and 12 + 712 + 352 = 1076.
        const float cx = 12 + pane * (pane_w + 8) + pane_w / 2;
        for (int q = 0; q < 4; ++q) {
            SCOPED_TRACE(::testing::Message() << "pane " << pane << ", quadrant " << q);
            // A quarter of the picture's size from its centre is the middle of a quadrant, far
            // from the borders where colours mix. Bit 0 of `q` chooses right, bit 1 the lower
            // half.
            const auto got = shot.at(int(cx + (q % 2 ? 0.25f : -0.25f) * pw), int(cy + (q / 2 ? 0.25f : -0.25f) * ph));
            // The margin of 4 covers the small colour shifts of JPEG compression and scaling.
            EXPECT_NEAR(got.r, colours[q][0], 4);
            EXPECT_NEAR(got.g, colours[q][1], 4);
            EXPECT_NEAR(got.b, colours[q][2], 4);
        }
    }
}

}  // namespace
}  // namespace vantorel::ui_test
